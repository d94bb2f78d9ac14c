// The tile types: the input holds a tileinfo file and (after a "%%" line) a
// texturelist; with an empty first piece only the texturelist is there.
#include "tests/fuzz/fuzz_support.h"
#include "track/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_files({"tileinfo", "texturelist"}, data, size);
    if (size == 0 || (size >= 3 && data[0] == '%' && data[1] == '%' && data[2] == '\n'))
        fuzz_remove("t/tileinfo");
    if (Terrain *t = load_terrain("t")) {
        tile_at(t, 40, 40);
        free_terrain(t);
    }
    return 0;
}
