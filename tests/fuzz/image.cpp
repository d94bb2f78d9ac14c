// The image readers: the first byte picks the PPM, PGM or 16-bit grey PNG reader,
// the rest is the file.
#include <string>

#include "core/datafile.h"
#include "core/image.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_write("image", data + 1, size - 1);
    std::string path = fuzz_data_dir() + "image";
    switch (data[0] % 3) {
    case 0:
        if (DataFile *file = data_open(path.c_str(), "rb")) {
            char magic[16];
            ImageChain image;
            if (read_image_magic(file, magic))
                read_ppm(file, magic, &image);
            data_close(file);
        }
        break;
    case 1:
        if (DataFile *file = data_open(path.c_str(), "rb")) {
            GreyImage image;
            read_pgm(file, &image);
            data_close(file);
        }
        break;
    case 2: {
        HeightImage image;
        read_png_grey16(path.c_str(), &image);
        break;
    }
    }
    return 0;
}
