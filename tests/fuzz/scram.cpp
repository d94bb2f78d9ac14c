// The deciphering layer, alone and under gzip: the input is enciphered as our
// tools do it and stored as ".scram" or (first byte odd) ".gz.scram", so the
// fuzzer works on the plain bytes behind the cipher.
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/scram.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    bool gzip = data[0] & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    scram_buffer(bytes.data(), bytes.size());
    fuzz_remove("secret.scram");
    fuzz_remove("secret.gz.scram");
    fuzz_write(gzip ? "secret.gz.scram" : "secret.scram", bytes.data(), bytes.size());
    std::string plain = fuzz_data_dir() + "secret";
    if (DataFile *file = data_open(plain.c_str(), "rb")) {
        char buffer[1000];
        while (data_read(file, buffer, sizeof buffer) > 0) {
        }
        data_seek(file, 0);
        data_close(file);
    }
    return 0;
}
