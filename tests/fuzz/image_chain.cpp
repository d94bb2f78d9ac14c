// The colour image readers: the first byte picks the V6/V7 reader (3 or 4 channels),
// the PNG chain reader (with a ".info" side file cut from the input after "%%"), or
// the magic dispatcher; the rest is the file.
#include <string>

#include "core/datafile.h"
#include "core/image.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::string> parts = fuzz_split(data + 1, size - 1, 2);
    fuzz_write("image.png", parts[0]);
    if (parts[1].empty())
        fuzz_remove("image.png.info");
    else
        fuzz_write("image.png.info", parts[1]);
    std::string path = fuzz_data_dir() + "image.png";
    ImageChain image;
    switch (data[0] % 4) {
    case 0:
    case 1:
        if (DataFile *file = data_open(path.c_str(), "rb")) {
            char magic[16];
            if (read_image_magic(file, magic))
                read_v6v7(file, magic, data[0] % 4 == 0 ? 3 : 4, &image);
            data_close(file);
        }
        break;
    case 2:
        read_png_chain(path.c_str(), &image);
        break;
    case 3:
        read_image_file(path.c_str(), 4, &image);
        break;
    }
    // A chain, when there is one, is as long as its sizes say.
    if (!image.pixels.empty() &&
        image.pixels.size() != chain_bytes(image.width, image.height, image.channels))
        __builtin_trap();
    return 0;
}
