// The "Software" way of making a terrain texture: the ground textures, the decals
// and the baked shading composed on the processor into an RGB picture, which the
// caller uploads. It composes what the graphics-card ways draw, so the methods
// look alike: a ground texture shows its middle seven eighths on each tile-map
// entry, decals blend by their alpha, and the shading (kept at half intensity)
// doubles and multiplies.
#pragma once

#include <cstdint>
#include <vector>

struct Terrain;
struct DecalIndex;

// An RGBA mipmap chain as the image cache keeps it; null pixels for none.
struct SoftImage {
    const uint8_t *pixels;
    int width, height;
};

struct SoftGround {
    const Terrain *terrain;
    std::vector<SoftImage> tiles;  // per tile type
    std::vector<SoftImage> decals; // per decal of terrain->decals
    const DecalIndex *index;
};

// Composes the square of tile-map entries x0..x0+entries−1, z0..z0+entries−1 into
// rgb (dim × dim × 3 bytes, a map with north up: the first row is the square's
// south edge, as a terrain texture's).
void soft_compose(const SoftGround &g, int x0, int z0, int entries, int dim, uint8_t *rgb);
// The next level of an RGB picture: each pixel the mean of a 2 × 2 block.
void soft_halve(const uint8_t *rgb, int dim, uint8_t *half);
// The mip level a texture of `texels` shows when drawn over `pixels`, as the
// driver picks it for nearest-level filtering.
int soft_mip_level(double texels, double pixels, int levels);
