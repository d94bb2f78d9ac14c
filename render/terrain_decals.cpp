// The decal index: buckets over the field and the overlap test of a decal's turned
// rectangle (separating axes: the two world axes and the decal's own two).
#include "render/terrain_decals.h"

#include <algorithm>
#include <cmath>

#include "track/terrain.h"

// Corners go round the rectangle in the decal's own frame as (−x, −z), (+x, −z), (+x, +z), (−x,
// +z), so each corner shares an edge with the next. fabsf gives a negative size or aspect the same
// rectangle.
void decal_corners(const Decal &d, float corners[4][2])
{
    float hx = fabsf(d.size * d.aspect) * 0.5f, hz = fabsf(d.size) * 0.5f;
    float ax[2] = {d.cosine * hx, -d.sine * hx}; // half of the decal's x side
    float az[2] = {d.sine * hz, d.cosine * hz};  // half of its z side
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; k++) {
        corners[k][0] = d.x + signs[k][0] * ax[0] + signs[k][1] * az[0];
        corners[k][1] = d.z + signs[k][0] * ax[1] + signs[k][1] * az[1];
    }
}

// For two rectangles it is enough to test four separating axes. The world axes are covered by the
// bounding-box test, since a rectangle's shadow on a world axis is its box. The decal's own two
// axes are tested below.
bool decal_overlaps(const Decal &d, float x0, float z0, float x1, float z1)
{
    float c[4][2];
    decal_corners(d, c);
    float lo[2] = {c[0][0], c[0][1]}, hi[2] = {c[0][0], c[0][1]};
    for (int k = 1; k < 4; k++) {
        for (int a = 0; a < 2; a++) {
            lo[a] = std::min(lo[a], c[k][a]);
            hi[a] = std::max(hi[a], c[k][a]);
        }
    }
    // Also false for a decal whose corners are not numbers.
    if (!(hi[0] >= x0 && lo[0] <= x1 && hi[1] >= z0 && lo[1] <= z1))
        return false;
    // The decal's own axes: project the rectangle's corners onto each.
    float hx = fabsf(d.size * d.aspect) * 0.5f, hz = fabsf(d.size) * 0.5f;
    // Each row holds a unit axis and the decal's half extent along it.
    const float axes[2][3] = {{d.cosine, -d.sine, hx}, {d.sine, d.cosine, hz}};
    const float rect[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    for (const auto &axis : axes) {
        float centre = d.x * axis[0] + d.z * axis[1];
        float pmin = INFINITY, pmax = -INFINITY;
        for (const auto &p : rect) {
            float v = p[0] * axis[0] + p[1] * axis[1];
            pmin = std::min(pmin, v);
            pmax = std::max(pmax, v);
        }
        // The field rectangle's shadow lies wholly outside centre ± half extent, so that axis
        // separates them.
        if (pmax < centre - axis[2] || pmin > centre + axis[2])
            return false;
    }
    return true;
}

// An extent of 0 gives a size of 0, which decal_index_query turns away.
static float bucket_size(const DecalIndex *index)
{
    return index->extent / (float)DECAL_BUCKETS;
}

// Tests all 64 buckets. Binary search keeps each bucket sorted, and a number already present is
// skipped, so inserting twice changes nothing.
void decal_index_insert(DecalIndex *index, const Decal &d, int number)
{
    float size = bucket_size(index);
    for (int bz = 0; bz < DECAL_BUCKETS; bz++) {
        for (int bx = 0; bx < DECAL_BUCKETS; bx++) {
            if (!decal_overlaps(d, bx * size, bz * size, (bx + 1) * size, (bz + 1) * size))
                continue;
            std::vector<int> &b = index->buckets[bz * DECAL_BUCKETS + bx];
            auto at = std::lower_bound(b.begin(), b.end(), number);
            if (at == b.end() || *at != number)
                b.insert(at, number);
        }
    }
}

// The binary search relies on the buckets staying sorted.
void decal_index_remove(DecalIndex *index, int number)
{
    for (std::vector<int> &b : index->buckets) {
        auto at = std::lower_bound(b.begin(), b.end(), number);
        if (at != b.end() && *at == number)
            b.erase(at);
    }
}

// Each number above `removed` drops by one, so order holds. `removed` must already be gone from
// the buckets, or its entries would equal the next decal's new number.
void decal_index_renumber(DecalIndex *index, int removed)
{
    for (std::vector<int> &b : index->buckets) {
        for (int &number : b) {
            if (number > removed)
                number--;
        }
    }
}

void decal_index_rebuild(DecalIndex *index, const std::vector<Decal> &decals,
                         const std::vector<bool> &drawn, float extent)
{
    index->extent = extent;
    for (std::vector<int> &b : index->buckets)
        b.clear();
    // Decals past the end of `drawn` count as not drawn.
    for (size_t i = 0; i < decals.size(); i++) {
        if (i < drawn.size() && drawn[i])
            decal_index_insert(index, decals[i], (int)i);
    }
}

void decal_index_query(const DecalIndex *index, float x0, float z0, float x1, float z1,
                       std::vector<int> *out)
{
    out->clear();
    float size = bucket_size(index);
    // Also true for a size that is not a number.
    if (!(size > 0))
        return;
    // Clamped so coordinates past either edge fall in the edge buckets. For example, with extent
    // 800 the size is 100, and v = 850 gives 8, clamped to 7.
    auto bucket_of = [&](float v) {
        float b = floorf(v / size);
        return (int)std::clamp(b, 0.0f, (float)(DECAL_BUCKETS - 1));
    };
    // A rectangle wholly off the field returns nothing.
    if (!(x1 >= 0 && z1 >= 0 && x0 <= index->extent && z0 <= index->extent))
        return;
    for (int bz = bucket_of(z0); bz <= bucket_of(z1); bz++) {
        for (int bx = bucket_of(x0); bx <= bucket_of(x1); bx++) {
            const std::vector<int> &b = index->buckets[bz * DECAL_BUCKETS + bx];
            out->insert(out->end(), b.begin(), b.end());
        }
    }
    // A decal spanning several buckets was collected once per bucket, so it is deduplicated here.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}
