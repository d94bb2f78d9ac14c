// The ground's geometric level of detail: a quadtree over the height field whose
// nodes are switched on by the camera's horizontal distance against a split radius
// per node, drawn as triangle fans round each node's centre sample. The split radii
// are built so that neighbouring active nodes differ by at most one depth, and a
// fan leaves out an edge midpoint only where the node across that edge is not
// active, so the fans meet without cracks.
//
// Sizes: the tile map has 2^n entries a side and the height field 2^(n+1) + 1
// samples. A node at depth d (0 = the whole field, n = one tile-map entry of 2 × 2
// cells) is addressed by (d, x, z), 0 ≤ x, z < 2^d; its index in the per-node arrays
// is (4^d − 1)/3 + x + z·2^d.
//
// Nothing here touches GL: the fans come out as lists of sample indices, which the
// drawing turns into vertices.
#pragma once

#include <cstdint>
#include <vector>

struct Terrain;

enum { LOD_WINDOW_LEVELS = 6 }; // texture levels 0..5 keep a 4 × 4 window each

// One fan: a node and its vertices, samples[first] the centre and the rest in fan
// order. A sample index is i + j·N.
struct LodFan {
    int depth, x, z;
    int first, count;
};

struct LodFans {
    std::vector<LodFan> fans;
    std::vector<int32_t> samples;
    long perimeter_vertices; // the "Ground polygons" statistic
};

// Where an interrupted split-radius rebuild resumes.
struct LodRebuild {
    bool running;
    int started_for; // the modification count it started from
    int depth;
    int node;     // x + z·2^depth
    int triangle; // 0 or 1
    int row;      // sample row of that triangle still to compare
    float error;  // the largest error of the node so far
};

struct TerrainLod {
    const Terrain *terrain;
    int n;       // tile map log2
    int samples; // N
    float cell, extent;
    float tolerance;             // height error per unit of distance
    std::vector<float> split[2]; // squared radii; split[live] is in use
    int live;
    int built_for; // modification count of the live radii, -1 none
    LodRebuild rebuild;
    std::vector<uint64_t> active; // one bit per node
    float eye[3], view_dir[3];
    int camera_cell[2];
};

// Sizes, and split radii built to completion.
void lod_init(TerrainLod *lod, const Terrain *t, float tolerance);
void lod_free(TerrainLod *lod);
int lod_node_index(int depth, int x, int z);
int lod_node_count(int n);

// Continues (or starts, when the terrain changed since the live radii were built)
// the rebuild; each triangle started costs 10 units and each sample compared 1.
// True when the live radii are up to date. A budget below 0 means no limit.
bool lod_rebuild_split_radii(TerrainLod *lod, long budget);

// The first texture of the 4 × 4 window of level `level` (per axis) for a camera
// in cell p, on a tile map of 2^n entries.
int lod_window_origin(int p, int level, int n);

// The camera for the next active set and fans: eye and the direction it looks in;
// a zero direction culls nothing.
void lod_set_camera(TerrainLod *lod, const float eye[3], const float view_dir[3]);
// The active set for the camera.
void lod_build_active(TerrainLod *lod);
bool lod_is_active(const TerrainLod *lod, int depth, int x, int z);
// The fans of the active set, nodes behind the camera left out.
void lod_collect_fans(const TerrainLod *lod, LodFans *out);
