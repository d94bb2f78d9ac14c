// Deformation of the height field: a smooth bump raised or dug round a point. The
// loaded track's terrain changes through the track edit interface (track_edit.h),
// so its listeners hear of every bump as they hear of the editor's changes. Erosion
// makes up to eight bumps a racer and tick, all close together: it brackets them
// with terrain_bumps_begin and _end, and the shading, the normals and the
// listeners' "terrain changed" are then done once over the rectangle they share.
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "track/track.h"
#include "track/track_edit.h"

namespace
{

// The bump's square of samples, clipped to the field. The record keeps its
// storage between bumps, so erosion allocates nothing once it has grown.
struct BumpScratch {
    TrackEdit edit;
    // Between terrain_bumps_begin and terrain_bumps_end: the samples whose shading
    // and normals are stale, drawn again once at the end.
    Terrain *batch;
    int stale[4];
};

BumpScratch scratch;

void widen_stale(int c0, int r0, int c1, int r1)
{
    int *s = scratch.stale;
    if (s[0] > s[2]) {
        s[0] = c0, s[1] = r0, s[2] = c1, s[3] = r1;
        return;
    }
    s[0] = std::min(s[0], c0), s[1] = std::min(s[1], r0);
    s[2] = std::max(s[2], c1), s[3] = std::max(s[3], r1);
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
            widen_stale(i0, j0, i1, j1);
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
            float d = std::sqrt(di * di + dj * dj);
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
        widen_stale(c0 - 1, r0 - 1, c1 + 1, r1 + 1);
    else
        refresh_terrain_rect(t, c0 - 1, r0 - 1, c1 + 1, r1 + 1);
}

void terrain_bumps_begin(Terrain *t)
{
    scratch.batch = t;
    scratch.stale[0] = scratch.stale[1] = 0;
    scratch.stale[2] = scratch.stale[3] = -1;
}

void terrain_bumps_end(Terrain *t)
{
    if (!t || scratch.batch != t)
        return;
    scratch.batch = nullptr;
    const int *s = scratch.stale;
    if (s[0] <= s[2] && s[1] <= s[3])
        refresh_terrain_rect(t, s[0], s[1], s[2], s[3]);
}
