// Animated textures: the input is a ".seq" file after its "ANIM1" magic, with a
// frame PNG cut from it after "%%" (named "@frame.png").
#include <string>

#include "core/datafile.h"
#include "render/texture_local.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = fuzz_split(data, size, 2);
    fuzz_write("anim.seq", parts[0]);
    fuzz_write("frame.png", parts[1]);
    std::string path = fuzz_data_dir() + "anim.seq";
    if (DataFile *file = data_open(path.c_str(), "rb")) {
        AnimationFile anim;
        if (read_animation(file, "@anim.seq", &anim)) {
            for (int entry : anim.sequence)
                if (entry < 0 || entry >= (int)anim.picture.size() || anim.picture[entry] < 0 ||
                    anim.picture[entry] >= (int)anim.images.size())
                    __builtin_trap();
        }
        data_close(file);
    }
    return 0;
}
