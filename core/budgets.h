// What one file may make the game hold: the sizes, counts and depths that a reader
// checks before it allocates or recurses. Each limit is far above the largest file
// of its kind in the game data (given beside it) and far below what would take the
// machine down, so a damaged or hostile file is refused or cut short with a log
// line instead of costing gigabytes.
#pragma once

#include <cstddef>

// Textures and CPU-side images (the texture cache, animation frames): a side above
// this is refused before decoding. The largest real texture is the title image,
// 1024 × 512; a 4096 × 4096 RGBA chain is 89 MB.
constexpr int TEXTURE_MAX_SIDE = 4096;
// Font images: the largest real one is "font.png", 1024 × 256.
constexpr int FONT_MAX_SIDE = 2048;
// Links followed from one texture name to the picture ("LINK" files naming other
// links). The real ones take one step.
constexpr int TEXTURE_MAX_LINK_DEPTH = 16;
// Decoded pictures of one animation together (frames naming the same picture share
// it). No animation ships with the game; this holds 64 frames of 512 × 512 RGBA.
constexpr size_t ANIMATION_MAX_BYTES = (size_t)128 << 20;
// Decals of one track: the largest real set is Fernbottom's 3943.
constexpr int TERRAIN_MAX_DECALS = 65536;

// The most a gzip-compressed data file may inflate to, by the end of its name (after
// ".gz" and ".scram" are taken off); the first row that matches counts. Inflating
// stops there with a log line and the reader sees the file end. Beside each row:
// the largest real gzip member of the kind, inflated.
struct InflateBound {
    const char *suffix; // "" matches a name without a "." in its last component
    size_t bytes;
};
constexpr InflateBound INFLATE_BOUNDS[] = {
    // models: 98 kB (rear_wheel.vm)
    {".vm", (size_t)16 << 20},
    // texture side files and animations: none in the data
    {".info", (size_t)64 << 10},
    {".seq", (size_t)16 << 20},
    // pictures and height fields: 3.0 MB (fernbottom/shadingx2.ppm), 2.0 MB
    // (fernbottom/terrain.hf)
    {".png", (size_t)64 << 20},
    {".ppm", (size_t)64 << 20},
    {".pgm", (size_t)64 << 20},
    {".hf", (size_t)64 << 20},
    // engine sound tables: 41 kB
    {".raw", (size_t)4 << 20},
    // track files (decals, lines, tilemap, billboards, ...): 697 kB
    // (fernbottom/lines_novice)
    {"", (size_t)16 << 20},
};
// Any other kind of file.
constexpr size_t INFLATE_DEFAULT_BOUND = (size_t)64 << 20;
