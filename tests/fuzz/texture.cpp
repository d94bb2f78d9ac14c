// The texture cache by name, as the game asks for textures: the input is cut at
// lines "%%" into "tex.png" (any kind: PNG, PPM, V6/V7, an "ANIM1" animation or a
// "LINK"), "a.png", its side file "a.png.info" and "b.seq", so links lead to the
// other files and animations name them as frames. Without a GL context nothing is
// uploaded; what is exercised is the reading, the link chains with their aliases,
// the frame sharing and the size and memory limits.
#include "core/datafile.h"
#include "render/texture_cache.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_data_dir();
    fuzz_data_files({"tex.png", "a.png", "a.png.info", "b.seq"}, data, size);
    load_texture("@tex.png");
    load_texture("@tex.png"); // a second time through whatever aliases the first made
    load_texture("!@b.seq");
    const uint8_t *pixels;
    int width, height;
    load_image("@a.png", &pixels, &width, &height);
    load_image("@tex.png", &pixels, &width, &height);
    free_texture_lists();
    return 0;
}
