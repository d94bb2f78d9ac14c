// Deformation of the height field: a smooth bump raised or dug round a point. The
// loaded track's terrain changes through the track edit interface (track_edit.h),
// so its listeners hear of every bump as they hear of the editor's changes. Erosion
// makes up to eight bumps a racer and tick: it brackets them with
// terrain_bumps_begin and _end, which change the heights at once and mark the
// blocks of samples they touched stale; the shading, the normals and the
// listeners' "terrain changed" follow when terrain_refresh_stale reaches a block
// (the drawing calls it once a frame with a budget, a save first of all).
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "track/track.h"
#include "track/track_edit.h"

namespace
{

// The bump's square of samples, clipped to the field. The record keeps its
// storage between bumps, so erosion allocates nothing once it has grown.
struct BumpScratch {
    TrackEdit edit;
    // Between terrain_bumps_begin and terrain_bumps_end: the terrain whose bumps
    // mark their samples stale instead of refreshing them.
    Terrain *batch;
};

BumpScratch scratch;

int stale_side(const Terrain *t)
{
    return (t->grid_size + TERRAIN_STALE_BLOCK - 1) / TERRAIN_STALE_BLOCK;
}

} // namespace

void terrain_bump(Terrain *t, float x, float z, float radius, float amount)
{
    if (!t || amount == 0)
        return;
    int side = t->grid_size;
    bool usable = side > 0 && t->heights.size() == (size_t)side * side && t->cell > 0 &&
                  std::isfinite(x) && std::isfinite(z) && std::isfinite(radius) &&
                  std::isfinite(amount) && radius > 0;
    float rc = usable ? radius / t->cell : 0;
    // A bump wider than the field touches at most the whole field.
    int n = usable ? 2 * (int)std::min(std::ceil(rc), (float)side + 1) : 0;
    float fx = usable ? x / t->cell : 0, fz = usable ? z / t->cell : 0;
    // Far outside the field the square is empty; the casts below stay in range.
    usable = usable && std::fabs(fx) < 1e8f && std::fabs(fz) < 1e8f && n > 0;
    if (!usable) {
        t->modification_count++;
        return;
    }
    int ci = (int)std::floor(fx), cj = (int)std::floor(fz);
    int i0 = ci - n / 2 + 1, i1 = ci + n / 2;
    int j0 = cj - n / 2 + 1, j1 = cj + n / 2;
    int c0 = std::max(i0, 0), c1 = std::min(i1, side - 1);
    int r0 = std::max(j0, 0), r1 = std::min(j1, side - 1);
    if (c0 > c1 || r0 > r1) {
        t->modification_count++;
        return;
    }
    bool batched = scratch.batch == t;
    if (t->locked) {
        // A network race keeps its ground, but the drawing hears of the square all
        // the same and the count moves on.
        if (batched)
            terrain_mark_stale(t, i0, j0, i1, j1);
        else
            refresh_terrain_rect(t, i0, j0, i1, j1);
        t->modification_count++;
        return;
    }
    TrackEdit &e = scratch.edit;
    e.kind = TRACK_EDIT_HEIGHTS;
    e.first_column = c0, e.first_row = r0, e.last_column = c1, e.last_row = r1;
    e.min_height = e.max_height = NAN; // widened to the new heights
    e.heights.clear();
    for (int j = r0; j <= r1; j++) {
        for (int i = c0; i <= c1; i++) {
            float di = fx - (float)i, dj = fz - (float)j;
            float d2 = di * di + dj * dj;
            // Well outside the radius the weight is 0 without the root (the margin
            // keeps samples at the rim to the exact test).
            if (d2 > rc * rc * 1.001f + 1e-3f) {
                e.heights.push_back(t->heights[(size_t)j * side + i]);
                continue;
            }
            float d = std::sqrt(d2);
            float w = 0;
            if (d <= rc) {
                float u = d / rc;
                w = 1 - 3 * u * u + 2 * u * u * u;
            }
            e.heights.push_back(t->heights[(size_t)j * side + i] + amount * w);
        }
    }
    if (t == track_terrain() && !batched) {
        if (!track_edit_apply(e, nullptr))
            t->modification_count++;
        return;
    }
    // In a batch, or on a terrain outside the loaded track (a tool's, a test's), the
    // heights are changed in place.
    size_t k = 0;
    for (int j = r0; j <= r1; j++) {
        for (int i = c0; i <= c1; i++) {
            float h = e.heights[k++];
            t->heights[(size_t)j * side + i] = h;
            t->min_height = std::min(t->min_height, h);
            t->max_height = std::max(t->max_height, h);
        }
    }
    t->modified = true;
    t->modification_count++;
    // A sample's shading and normal come from its eight neighbours too.
    if (batched)
        terrain_mark_stale(t, c0 - 1, r0 - 1, c1 + 1, r1 + 1);
    else
        refresh_terrain_rect(t, c0 - 1, r0 - 1, c1 + 1, r1 + 1);
}

void terrain_bumps_begin(Terrain *t)
{
    scratch.batch = t;
}

void terrain_bumps_end(Terrain *t)
{
    if (scratch.batch == t)
        scratch.batch = nullptr;
}

void terrain_mark_stale(Terrain *t, int first_column, int first_row, int last_column, int last_row)
{
    if (!t || t->grid_size <= 0)
        return;
    int last = t->grid_size - 1;
    int c0 = std::max(first_column, 0), c1 = std::min(last_column, last);
    int r0 = std::max(first_row, 0), r1 = std::min(last_row, last);
    if (c0 > c1 || r0 > r1)
        return;
    int side = stale_side(t);
    if (t->stale_blocks.size() != (size_t)side * side) {
        t->stale_blocks.assign((size_t)side * side, 0);
        t->stale_count = 0;
        t->stale_cursor = 0;
    }
    const int b = TERRAIN_STALE_BLOCK;
    for (int bz = r0 / b; bz <= r1 / b; bz++) {
        for (int bx = c0 / b; bx <= c1 / b; bx++) {
            uint8_t &m = t->stale_blocks[(size_t)bz * side + bx];
            t->stale_count += m == 0;
            m = 1;
        }
    }
}

int terrain_refresh_stale(Terrain *t, int max_blocks)
{
    if (!t || t->stale_count <= 0)
        return 0;
    int side = stale_side(t), blocks = side * side;
    if (t->stale_blocks.size() != (size_t)blocks) {
        t->stale_count = 0;
        return 0;
    }
    const int b = TERRAIN_STALE_BLOCK;
    int done = 0;
    for (int k = 0; k < blocks && t->stale_count > 0; k++) {
        if (max_blocks >= 0 && done >= max_blocks)
            break;
        int index = (t->stale_cursor + k) % blocks;
        uint8_t &m = t->stale_blocks[(size_t)index];
        if (!m)
            continue;
        // Cleared first: a listener that bumps the ground again marks it anew.
        m = 0;
        t->stale_count--;
        done++;
        int bx = index % side, bz = index / side;
        refresh_terrain_rect(t, bx * b, bz * b, bx * b + b - 1, bz * b + b - 1);
        if (max_blocks >= 0 && done >= max_blocks)
            t->stale_cursor = (index + 1) % blocks;
    }
    return t->stale_count;
}
