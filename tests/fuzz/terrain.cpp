// The terrain's files: the input holds terrain.hf, shadingx2.ppm, shadows.pgm, the
// tile map and decals (cut at "%%" lines) of a small track, which is then loaded.
#include "tests/fuzz/fuzz_support.h"
#include "track/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_files({"terrain.hf", "shadingx2.ppm", "shadows.pgm", "tilemap", "decals"}, data,
                     size);
    if (Terrain *t = load_terrain("t")) {
        terrain_height(t, 40, 40);
        free_terrain(t);
    }
    return 0;
}
