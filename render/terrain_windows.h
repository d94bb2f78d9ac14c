// Which terrain textures exist and which need rendering: six levels of 4 × 4
// windows round the camera (a level-L texture covers 2^L × 2^L tile-map entries)
// and the low-detail layer, a fixed grid of textures of 64 × 64 entries over the
// whole field. Window slots are addressed toroidally by (x mod 4, z mod 4), so a
// window that slides keeps the textures it still covers where they are. This is
// bookkeeping only: the textures' names are held here, their pictures are made
// elsewhere.
#pragma once

#include <vector>

enum {
    GROUND_LEVELS = 6,    // window levels 0..5
    GROUND_LOW_LEVEL = 6, // the low-detail layer
    GROUND_LOW_ENTRIES = 64,
    GROUND_MAPS = 3, // colour, normal and specular textures
};

struct GroundTexture {
    unsigned tex[GROUND_MAPS]; // 0 where not made
    bool ready;                // window slots: holds the texture its place stands for
    int dirty;                 // 0 clean, else the modification number of its first change;
                               // low-detail: -1 never rendered
};

struct GroundLevel {
    bool used;
    bool placed;             // origin is set
    int origin[2];           // first texture of the window, x and z
    int span;                // textures a side in the window (4, fewer on small fields)
    GroundTexture slots[16]; // [(z mod 4) × 4 + x mod 4]
};

struct GroundWindows {
    int n;           // tile map log2
    int low_entries; // entries a side of a low-detail texture
    int low_side;    // low-detail textures a side
    GroundLevel levels[GROUND_LEVELS];
    std::vector<GroundTexture> low; // [z × low_side + x]
};

// A texture to render: its level (GROUND_LOW_LEVEL for the low-detail layer), its
// place and the square of entries it covers.
struct GroundJob {
    int level, tx, tz;
    int x0, z0, entries;
};

// Levels below first_level are never used (the ground texture skip).
void windows_init(GroundWindows *w, int n, int first_level);
GroundTexture *windows_texture(GroundWindows *w, const GroundJob &job);
GroundJob windows_job(const GroundWindows *w, int level, int tx, int tz);

// Slides the windows so the camera cell sits in their middle textures; slots that
// come into a window are not ready.
void windows_follow(GroundWindows *w, int camera_x, int camera_z);
// Low-detail textures never rendered, all of them.
void windows_unrendered_low(const GroundWindows *w, std::vector<GroundJob> *out);
// The coarsest missing window texture (levels 5 down, rows then columns).
bool windows_next_missing(const GroundWindows *w, GroundJob *job);
// The texture that has waited longest since its ground changed.
bool windows_next_dirty(const GroundWindows *w, GroundJob *job);
// After rendering: ready and clean.
void windows_done(GroundWindows *w, const GroundJob &job);
// Gives every texture over the inclusive cell rectangle the modification number,
// unless it has one already.
void windows_mark_dirty(GroundWindows *w, int c0, int r0, int c1, int r1, int number);
// The texture a quadtree node is drawn with: the finest ready window texture at or
// above `first_level` that holds it, else its low-detail texture.
GroundJob windows_texture_for(const GroundWindows *w, int depth, int x, int z, int first_level);
// Nothing missing and nothing dirty.
bool windows_complete(const GroundWindows *w);
