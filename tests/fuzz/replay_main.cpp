// Replays files through a fuzz harness without libFuzzer: every file named, and
// every file inside every folder named (sorted, not recursive), is read whole and
// handed to LLVMFuzzerTestOneInput once. A harness that crashes or trips a
// sanitizer ends the process, which fails the test that runs it; so does finding
// no input at all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        // A harness with no regression inputs yet has no folder for them.
        if (!std::filesystem::exists(argv[i], ec))
            continue;
        if (std::filesystem::is_directory(argv[i], ec)) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i], ec))
                if (entry.is_regular_file(ec))
                    files.push_back(entry.path().string());
        } else {
            files.push_back(argv[i]);
        }
    }
    // Nothing to replay checks nothing: a misnamed or emptied corpus folder would
    // otherwise pass for ever.
    if (files.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fprintf(stderr, "can't read %s\n", path.c_str());
            return 1;
        }
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string input = bytes.str();
        fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), input.size());
        LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}
