// The tile types: the input holds a tileinfo file and (after a "%%" line) a
// texturelist; with an empty first piece only the texturelist is there. Each tile's
// erosion radius and depth then dig and pile the ground as a rut would, in the
// middle and at a corner of the field, once alone and once in a batch whose stale
// blocks are then lit again.
#include "tests/fuzz/fuzz_support.h"
#include "track/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_files({"tileinfo", "texturelist"}, data, size);
    if (size == 0 || (size >= 3 && data[0] == '%' && data[1] == '%' && data[2] == '\n'))
        fuzz_remove("t/tileinfo");
    if (Terrain *t = load_terrain("t")) {
        tile_at(t, 40, 40);
        for (const TileType &tile : t->tiles) {
            const ErosionParams &e = tile.erosion;
            terrain_bump(t, 40, 40, e.radius, -e.depth);
            terrain_bump(t, 0, 0, e.radius, e.depth);
        }
        terrain_bumps_begin(t);
        for (const TileType &tile : t->tiles) {
            const ErosionParams &e = tile.erosion;
            terrain_bump(t, 40, 40, e.radius, -e.depth);
            terrain_bump(t, t->extent, 0, e.radius, e.depth);
        }
        terrain_bumps_end(t);
        terrain_refresh_stale(t, -1);
        free_terrain(t);
    }
    return 0;
}
