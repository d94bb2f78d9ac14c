// The ground's quadtree: split radii (built in slices that a frame can afford),
// the active set for a camera and the fans that cover the field.
#include "render/terrain_lod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "track/terrain.h"

int lod_node_index(int depth, int x, int z)
{
    return ((1 << (2 * depth)) - 1) / 3 + x + (z << depth);
}

int lod_node_count(int n)
{
    return ((1 << (2 * (n + 1))) - 1) / 3;
}

static float height_at(const TerrainLod *lod, int i, int j)
{
    return lod->terrain->heights[(size_t)j * lod->samples + i];
}

// ---------------------------------------------------------------------------
// Split radii

// A node's square of samples and the plane of one of its two triangles, as
// h = p0 + pu·(i − x0) + pv·(j − z0). Nodes whose x and z indices have the same
// parity split along the diagonal from (x1, z0) to (x0, z1), the others from
// (x0, z0) to (x1, z1).
struct NodeTriangle {
    int x0, z0, side;
    bool same_parity;
    int triangle;
    float p0, pu, pv;
};

static NodeTriangle node_triangle(const TerrainLod *lod, int depth, int x, int z, int triangle)
{
    NodeTriangle t;
    t.side = 2 << (lod->n - depth);
    t.x0 = x * t.side;
    t.z0 = z * t.side;
    t.same_parity = (x & 1) == (z & 1);
    t.triangle = triangle;
    float s = (float)t.side;
    float a = height_at(lod, t.x0, t.z0), b = height_at(lod, t.x0 + t.side, t.z0);
    float c = height_at(lod, t.x0, t.z0 + t.side), d = height_at(lod, t.x0 + t.side, t.z0 + t.side);
    if (t.same_parity && triangle == 0) { // a, b, c
        t.p0 = a, t.pu = (b - a) / s, t.pv = (c - a) / s;
    } else if (t.same_parity) { // b, d, c
        t.p0 = b + c - d, t.pu = (d - c) / s, t.pv = (d - b) / s;
    } else if (triangle == 0) { // a, b, d
        t.p0 = a, t.pu = (b - a) / s, t.pv = (d - b) / s;
    } else { // a, d, c
        t.p0 = a, t.pu = (d - c) / s, t.pv = (c - a) / s;
    }
    return t;
}

// The columns (relative to x0) of row r (relative to z0) inside the triangle,
// edges included.
static void triangle_row(const NodeTriangle &t, int r, int *u0, int *u1)
{
    int s = t.side;
    if (t.same_parity) {
        *u0 = t.triangle == 0 ? 0 : s - r;
        *u1 = t.triangle == 0 ? s - r : s;
    } else {
        *u0 = t.triangle == 0 ? r : 0;
        *u1 = t.triangle == 0 ? s : r;
    }
}

static float row_error(const TerrainLod *lod, const NodeTriangle &t, int r, int *compared)
{
    int u0, u1;
    triangle_row(t, r, &u0, &u1);
    const float *row = &lod->terrain->heights[(size_t)(t.z0 + r) * lod->samples + t.x0];
    float base = t.p0 + t.pv * (float)r, error = 0;
    for (int u = u0; u <= u1; u++)
        error = std::max(error, fabsf(row[u] - (base + t.pu * (float)u)));
    *compared = u1 - u0 + 1;
    return error;
}

static float squared(float v)
{
    return v * v;
}

// The value of a finished node: its own radius, raised so that the node is active
// wherever a node of the next depth that borders its children is.
static float node_value(const TerrainLod *lod, const float *values, int depth, int x, int z,
                        float error)
{
    float own = error / lod->tolerance + lod->extent * 0.70710678f * ldexpf(1.0f, -depth);
    float value = own * own;
    if (depth == lod->n)
        return value;
    static const int border[8][2] = {{0, -1}, {1, -1}, {2, 0},  {2, 1},
                                     {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
    int cx = 2 * x, cz = 2 * z, count = 2 << depth;
    float bordering = 0;
    for (const auto &o : border) {
        int bx = cx + o[0], bz = cz + o[1];
        if (bx >= 0 && bz >= 0 && bx < count && bz < count)
            bordering = std::max(bordering, values[lod_node_index(depth + 1, bx, bz)]);
    }
    float child_size = lod->extent * ldexpf(1.0f, -(depth + 1));
    value = std::max(value, squared(sqrtf(bordering) + child_size * 3.16227766f * 0.50048828125f));
    for (int k = 0; k < 4; k++)
        value = std::max(value, values[lod_node_index(depth + 1, cx + (k & 1), cz + (k >> 1))]);
    return value;
}

static void start_rebuild(TerrainLod *lod)
{
    lod->rebuild = LodRebuild{true, lod->terrain->modification_count, lod->n, 0, 0, -1, 0.0f};
}

bool lod_rebuild_split_radii(TerrainLod *lod, long budget)
{
    LodRebuild &r = lod->rebuild;
    int modified = lod->terrain->modification_count;
    // A rebuild runs to its end even when the ground changes under it (erosion
    // changes it every tick: starting over each time, none would ever finish); the
    // next call then starts another from the newer ground.
    if (!r.running) {
        if (lod->built_for == modified)
            return true;
        start_rebuild(lod);
    }
    float *values = lod->split[1 - lod->live].data();
    long spent = 0;
    for (;;) {
        int x = r.node & ((1 << r.depth) - 1), z = r.node >> r.depth;
        while (r.triangle < 2) {
            NodeTriangle t = node_triangle(lod, r.depth, x, z, r.triangle);
            if (r.row < 0) {
                spent += 10;
                r.row = 0;
            }
            while (r.row <= t.side) {
                int compared;
                r.error = std::max(r.error, row_error(lod, t, r.row, &compared));
                spent += compared;
                r.row++;
                if (budget >= 0 && spent >= budget)
                    return false;
            }
            r.triangle++;
            r.row = -1;
        }
        values[lod_node_index(r.depth, x, z)] = node_value(lod, values, r.depth, x, z, r.error);
        r.triangle = 0;
        r.row = -1;
        r.error = 0;
        if (++r.node == 1 << (2 * r.depth)) {
            r.node = 0;
            if (--r.depth < 0)
                break;
        }
    }
    lod->live = 1 - lod->live;
    lod->built_for = r.started_for;
    r.running = false;
    return lod->built_for == modified;
}

void lod_init(TerrainLod *lod, const Terrain *t, float tolerance)
{
    lod_free(lod);
    lod->terrain = t;
    lod->n = t->size_log2;
    lod->samples = t->grid_size;
    lod->cell = t->cell;
    lod->extent = t->extent;
    // A tolerance of 0 or less would divide the errors into infinities.
    lod->tolerance = tolerance > 0 ? tolerance : 1e-6f;
    int count = lod_node_count(lod->n);
    lod->split[0].assign(count, 0.0f);
    lod->split[1].assign(count, 0.0f);
    lod->live = 0;
    lod->built_for = -1;
    lod->rebuild = LodRebuild{};
    lod->active.assign((size_t)(count + 63) / 64, 0);
    lod_rebuild_split_radii(lod, -1);
    float none[3] = {0, 0, 0};
    lod_set_camera(lod, none, none);
}

void lod_free(TerrainLod *lod)
{
    *lod = TerrainLod{};
}

// ---------------------------------------------------------------------------
// Active set

int lod_window_origin(int p, int level, int n)
{
    int o = ((p - (1 << level)) >> (level + 1)) - 1;
    int last = (1 << std::max(n - level, 0)) - 4;
    return std::clamp(o, 0, std::max(last, 0));
}

// The cell of a world coordinate, limited to a little beyond the field so that a
// camera far away (or not a number) cannot overflow.
static int camera_cell_of(float v, float cell, int samples)
{
    float c = v / cell;
    if (!(c >= -4.0f * (float)samples))
        c = -4.0f * (float)samples;
    c = std::min(c, 4.0f * (float)samples);
    return (int)floorf(c);
}

void lod_set_camera(TerrainLod *lod, const float eye[3], const float view_dir[3])
{
    for (int k = 0; k < 3; k++) {
        lod->eye[k] = std::isfinite(eye[k]) ? eye[k] : 0.0f;
        lod->view_dir[k] = std::isfinite(view_dir[k]) ? view_dir[k] : 0.0f;
    }
    lod->camera_cell[0] = camera_cell_of(lod->eye[0], lod->cell, lod->samples);
    lod->camera_cell[1] = camera_cell_of(lod->eye[2], lod->cell, lod->samples);
}

static void set_bit(std::vector<uint64_t> &bits, int index)
{
    bits[(size_t)index >> 6] |= (uint64_t)1 << (index & 63);
}

static bool get_bit(const std::vector<uint64_t> &bits, int index)
{
    return (bits[(size_t)index >> 6] >> (index & 63)) & 1;
}

bool lod_is_active(const TerrainLod *lod, int depth, int x, int z)
{
    int count = 1 << depth;
    if (depth < 0 || depth > lod->n || x < 0 || z < 0 || x >= count || z >= count)
        return false;
    return get_bit(lod->active, lod_node_index(depth, x, z));
}

static void distance_test(TerrainLod *lod, int depth, int x, int z)
{
    int index = lod_node_index(depth, x, z);
    if (!get_bit(lod->active, index)) {
        float size = lod->extent * ldexpf(1.0f, -depth);
        float dx = ((float)x + 0.5f) * size - lod->eye[0];
        float dz = ((float)z + 0.5f) * size - lod->eye[2];
        if (!(lod->split[lod->live][index] > dx * dx + dz * dz))
            return;
        set_bit(lod->active, index);
    }
    if (depth == lod->n)
        return;
    for (int k = 0; k < 4; k++)
        distance_test(lod, depth + 1, 2 * x + (k & 1), 2 * z + (k >> 1));
}

void lod_build_active(TerrainLod *lod)
{
    int n = lod->n;
    std::fill(lod->active.begin(), lod->active.end(), 0);
    // Nodes larger than a level-5 texture are always active, and so is the root of
    // a field too small to have any.
    for (int index = 0; index < lod_node_index(std::max(n - 5, 1), 0, 0); index++)
        set_bit(lod->active, index);

    // Round the camera, the nodes of each texture window are active, widened
    // where the finer window below reaches the edge of its own, so that every
    // active node's coarser neighbours are active too.
    int finer[4] = {0, -1, 0, -1}; // x0, x1, z0, z1 of the depth below
    bool have_finer = false;
    for (int d = n; d >= std::max(1, n - 5); d--) {
        int count = 1 << d, range[4];
        for (int axis = 0; axis < 2; axis++) {
            int lo = 0, hi = count - 1;
            if (count > 4) {
                lo = lod_window_origin(lod->camera_cell[axis], n - d, n);
                hi = lo + 3;
            }
            if (have_finer) {
                lo = std::min(lo, (finer[2 * axis] - 1) >> 1);
                hi = std::max(hi, (finer[2 * axis + 1] + 1) >> 1);
            }
            range[2 * axis] = std::max(lo, 0);
            range[2 * axis + 1] = std::min(hi, count - 1);
        }
        for (int z = range[2]; z <= range[3]; z++)
            for (int x = range[0]; x <= range[1]; x++)
                set_bit(lod->active, lod_node_index(d, x, z));
        memcpy(finer, range, sizeof range);
        have_finer = true;
    }
    distance_test(lod, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Fans

// Perimeter positions in half-node units, round the centre.
static const int perimeter[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                                    {0, 1},  {1, 1},   {1, 0},  {1, -1}};

// Emits a fan: the centre, then `count` perimeter positions from `start`. A corner
// always goes in, an edge midpoint only where the node across that edge is active
// or outside the field.
static void emit_fan(const TerrainLod *lod, int depth, int x, int z, int start, int count,
                     LodFans *out)
{
    int half = 1 << (lod->n - depth), nodes = 1 << depth;
    int ci = (2 * x + 1) * half, cj = (2 * z + 1) * half;
    int first = (int)out->samples.size();
    out->samples.push_back(ci + cj * lod->samples);
    int emitted = 0;
    for (int k = 0; k < count; k++) {
        const int *p = perimeter[(start + k) & 7];
        if (((start + k) & 1) == 0) {
            int nx = x + p[0], nz = z + p[1];
            bool outside = nx < 0 || nz < 0 || nx >= nodes || nz >= nodes;
            if (!outside && !get_bit(lod->active, lod_node_index(depth, nx, nz)))
                continue;
        }
        out->samples.push_back(ci + p[0] * half + (cj + p[1] * half) * lod->samples);
        emitted++;
    }
    out->perimeter_vertices += emitted;
    out->fans.push_back(LodFan{depth, x, z, first, emitted + 1});
}

// Children by quadrant of the camera (bit 0: the camera on the node centre's +x
// side, bit 1: on its +z side), nearest first, and the turn of the sector table
// for each quadrant.
static const int child_order[4][4][2] = {
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
    {{1, 0}, {1, 1}, {0, 0}, {0, 1}},
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
    {{1, 1}, {0, 1}, {1, 0}, {0, 0}},
};
static const int rotation[4] = {0, 6, 2, 4};

// The fan sectors (start, count) that cover the quadrants of the inactive children,
// by the mask of active children (bit k: the k-th nearest), for quadrant 0.
static const int sectors[16][2][2] = {
    {{1, 9}, {0, 0}}, {{2, 7}, {0, 0}}, {{3, 4}, {0, 4}}, {{2, 5}, {0, 0}},
    {{4, 4}, {7, 4}}, {{4, 5}, {0, 0}}, {{4, 3}, {0, 3}}, {{4, 3}, {0, 0}},
    {{6, 7}, {0, 0}}, {{6, 3}, {2, 3}}, {{0, 5}, {0, 0}}, {{2, 3}, {0, 0}},
    {{6, 5}, {0, 0}}, {{6, 3}, {0, 0}}, {{0, 3}, {0, 0}}, {{0, 0}, {0, 0}},
};

static bool behind_camera(const TerrainLod *lod, int depth, int x, int z)
{
    const float *v = lod->view_dir;
    if (v[0] == 0 && v[1] == 0 && v[2] == 0)
        return false;
    float size = lod->extent * ldexpf(1.0f, -depth);
    float corner[3] = {
        ((float)x + (v[0] > 0 ? 1.0f : 0.0f)) * size,
        v[1] > 0 ? lod->terrain->max_height : lod->terrain->min_height,
        ((float)z + (v[2] > 0 ? 1.0f : 0.0f)) * size,
    };
    float along = 0;
    for (int k = 0; k < 3; k++)
        along += (corner[k] - lod->eye[k]) * v[k];
    return along < 0;
}

static void collect(const TerrainLod *lod, int depth, int x, int z, LodFans *out)
{
    if (behind_camera(lod, depth, x, z))
        return;
    if (depth == lod->n) {
        emit_fan(lod, depth, x, z, 1, 9, out);
        return;
    }
    float size = lod->extent * ldexpf(1.0f, -depth);
    int q = (((float)x + 0.5f) * size <= lod->eye[0] ? 1 : 0) |
            (((float)z + 0.5f) * size <= lod->eye[2] ? 2 : 0);
    int mask = 0;
    for (int k = 0; k < 4; k++) {
        const int *c = child_order[q][k];
        if (get_bit(lod->active, lod_node_index(depth + 1, 2 * x + c[0], 2 * z + c[1])))
            mask |= 1 << k;
    }
    for (const auto &s : sectors[mask]) {
        if (s[1] > 0)
            emit_fan(lod, depth, x, z, mask == 0 ? s[0] : (s[0] + rotation[q]) & 7, s[1], out);
    }
    for (int k = 3; k >= 0; k--) {
        const int *c = child_order[q][k];
        if (mask & (1 << k))
            collect(lod, depth + 1, 2 * x + c[0], 2 * z + c[1], out);
    }
}

void lod_collect_fans(const TerrainLod *lod, LodFans *out)
{
    out->fans.clear();
    out->samples.clear();
    out->perimeter_vertices = 0;
    if (lod->terrain && get_bit(lod->active, 0))
        collect(lod, 0, 0, 0, out);
}
