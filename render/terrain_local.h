// The ground renderer's state, shared by its files: set-up and drawing
// (terrain_render.cpp) and the making of terrain textures (terrain_compose.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "render/terrain_decals.h"
#include "render/terrain_lod.h"
#include "render/terrain_render.h"
#include "render/terrain_soft.h"
#include "render/terrain_windows.h"

// A ground or decal picture in the forms the methods use: textures for the
// graphics card, the image cache's pixels for the processor.
struct GroundArt {
    unsigned colour, normal, specular; // 0 = none
    SoftImage image;
};

// The baked shading and normals as a grid of 512-pixel textures, each holding 384
// samples and 64 more on every side, so any terrain texture's square lies inside
// one of them with room for filtering.
constexpr int BAKED_SIZE = 512, BAKED_CORE = 384, BAKED_BORDER = 64;

struct BakedGrid {
    int side;                               // textures a side
    std::vector<unsigned> shading, normals; // [z × side + x]; normals only with shaders
    bool pending;                           // samples changed since the last upload
    // Per texture, the inclusive sample rectangle c0, r0, c1, r1 changed since its
    // last upload (c0 > c1: none), so ruts far apart upload only their own rows.
    std::vector<int> changed;
};

struct GroundRenderer {
    Terrain *terrain;
    TerrainRenderChoice choice;
    int method;   // in use: 1, 2 or 3; 0 none
    bool shaders; // terrain shaders in use
    bool mipmaps; // terrain textures have mip levels
    int tile_dim;
    TerrainLod lod;
    LodFans fans;
    GroundWindows windows;
    BakedGrid baked;
    std::vector<GroundArt> tiles;  // per tile type
    std::vector<GroundArt> decals; // per decal; colour 0 / no pixels: not drawn
    std::vector<bool> decal_drawn;
    DecalIndex index;
    SoftGround soft;
    std::vector<unsigned> owned; // textures made here (not the cache's)
    unsigned fbo;
    bool x1270_checked, x1270; // the driver that needs big decals cut up
    std::vector<uint8_t> scratch;
    TerrainRenderStats stats;
};

GroundRenderer &ground_renderer();

// terrain_compose.cpp: the baked textures, and one terrain texture rendered by the
// renderer's method into the job's textures.
void baked_create(GroundRenderer *r);
// Notes an inclusive sample rectangle whose shading or normals changed, in every
// baked texture that shows it; the next upload sends those rows.
void baked_mark_changed(GroundRenderer *r, int c0, int r0, int c1, int r1);
void baked_upload_changes(GroundRenderer *r);
void baked_free(GroundRenderer *r);
void compose_terrain_texture(GroundRenderer *r, const GroundJob &job, GroundTexture *target);
