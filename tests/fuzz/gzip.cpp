// The gzip layer: the input is a loose ".gz" file read through the plain name's
// fallback, once in blocks and once a byte and a line at a time.
#include <string>

#include "core/datafile.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("blob.gz", data, size);
    std::string plain = fuzz_data_dir() + "blob";
    if (DataFile *file = data_open(plain.c_str(), "rb")) {
        char buffer[3000];
        while (data_read(file, buffer, sizeof buffer) > 0) {
        }
        data_close(file);
    }
    if (DataFile *file = data_open(plain.c_str(), "rb")) {
        char line[100];
        while (data_peekc(file) != DATA_EOF && data_getc(file) != DATA_EOF &&
               data_gets(file, line, sizeof line)) {
        }
        data_seek(file, 1);
        data_close(file);
    }
    return 0;
}
