// The ".saf" archive reader: the input is an archive in the game-data folder; every
// member it lists is opened by name and read to its end, as the game would.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("fuzz.saf", data, size);
    data_reset();
    std::vector<std::string> names = data_list_files();
    for (const std::string &name : names) {
        // A listed name must stay inside the data folders wherever it is used.
        if (name.empty() || name[0] == '/' || name == ".." || name.compare(0, 3, "../") == 0 ||
            name.find("/../") != std::string::npos ||
            (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
            abort();
        DataFile *file = data_open(("@" + name).c_str(), "rb");
        if (!file)
            continue;
        char buffer[4096];
        while (data_read(file, buffer, sizeof buffer) > 0) {
        }
        data_seek(file, 0);
        data_close(file);
    }
    data_reset();
    return 0;
}
