// The editor's tools on the loaded track: the terrain brushes and their strokes,
// tile painting, objects placed, moved, turned and deleted, and the timing gates.
// Every change goes through the track's edit interface and hands back its undo
// record; nothing here draws.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/intern.h"
#include "editor/editor_local.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_edit.h"

// ---------------------------------------------------------------------------
// Brushes

// Full weight at the centre, none at the rim, smooth at both.
static float falloff(float d, float radius)
{
    if (d >= radius)
        return 0;
    // The weight is the square of 1 - (d/r)^2, so it falls from 1 at the centre to 0 at the rim
    // with a flat slope at both ends. For example, d = r/2 gives q = 0.75 and a weight of 0.5625.
    float q = 1 - (d * d) / (radius * radius);
    return q * q;
}

// Indices outside the field are clamped to the nearest edge sample. This lets the smooth brush's 3
// x 3 neighbourhood read past the border without going out of range.
static float height_at(const Terrain &t, int i, int j)
{
    i = std::clamp(i, 0, t.grid_size - 1);
    j = std::clamp(j, 0, t.grid_size - 1);
    return t.heights[(size_t)j * t.grid_size + i];
}

// Where the gradient puts a point: along the line between the two picked points,
// level beyond either end.
static float gradient_height(const EditorState &s, float x, float z)
{
    const float *a = s.gradient[0], *b = s.gradient[1];
    float dx = b[0] - a[0], dz = b[2] - a[2];
    float len2 = dx * dx + dz * dz;
    // u is where (x, z) projects onto the segment from a to b, as a fraction of its length. If
    // both points sit at the same spot, u is 0 and a's height is used.
    float u = len2 > 0 ? ((x - a[0]) * dx + (z - a[2]) * dz) / len2 : 0;
    u = std::clamp(u, 0.0f, 1.0f);
    // For example, with a = (0, 10, 0) and b = (100, 30, 0): x = 25 gives u = 0.25 and a height of
    // 15, and x = -50 clamps to u = 0 and gives 10.
    return a[1] + (b[1] - a[1]) * u;
}

// Computes the heights the current brush would leave, without touching the terrain. The results go
// row by row from r0 to r1, each row from c0 to c1, over the clipped rectangle. It returns false
// when there is nothing to write.
bool editor_brush_patch(const Terrain &t, const EditorState &s, float x, float z, float amount,
                        HeightPatch *out)
{
    // A missing field, a cell size that is not positive (or NaN), or a non-finite position or
    // amount gives no patch.
    if (t.heights.empty() || !(t.cell > 0) || !std::isfinite(x) || !std::isfinite(z) ||
        !std::isfinite(amount))
        return false;
    if (s.tool == TOOL_GRADIENT && s.gradient_points < 2)
        return false;
    // Any tool past TOOL_GRADIENT in the enumeration is not a height brush here.
    if (s.tool > TOOL_GRADIENT)
        return false;
    float r = std::clamp(s.radius, EDITOR_BRUSH_MIN, EDITOR_BRUSH_MAX);
    // The circle's bounding box in samples, clipped to the field: a brush at an edge
    // or a corner only ever names samples that exist.
    float last = (float)(t.grid_size - 1);
    // For example, with cell = 2, x = 5 and r = 3, this gives c0 = ceil(1) = 1 and c1 = floor(4) =
    // 4. That covers samples 1 to 4, at x = 2, 4, 6 and 8.
    float c0 = std::ceil((x - r) / t.cell), c1 = std::floor((x + r) / t.cell);
    float r0 = std::ceil((z - r) / t.cell), r1 = std::floor((z + r) / t.cell);
    c0 = std::max(c0, 0.0f), r0 = std::max(r0, 0.0f);
    c1 = std::min(c1, last), r1 = std::min(r1, last);
    // The rectangle is empty when the brush lies wholly off the field.
    if (c0 > c1 || r0 > r1)
        return false;
    out->c0 = (int)c0, out->r0 = (int)r0, out->c1 = (int)c1, out->r1 = (int)r1;
    out->heights.clear();
    out->heights.reserve((size_t)(out->c1 - out->c0 + 1) * (out->r1 - out->r0 + 1));
    // The blending tools use amount clamped to [0, 1], so they never go past their target height.
    // Raise and lower use the raw amount, so a negative amount reverses them.
    float share = std::clamp(amount, 0.0f, 1.0f);
    for (int j = out->r0; j <= out->r1; j++) {
        for (int i = out->c0; i <= out->c1; i++) {
            float h = height_at(t, i, j);
            float w = falloff(std::hypot(i * t.cell - x, j * t.cell - z), r);
            float v = h;
            switch (s.tool) {
            case TOOL_RAISE:
                v = h + amount * w;
                break;
            case TOOL_LOWER:
                v = h - amount * w;
                break;
            case TOOL_SMOOTH: {
                float sum = 0;
                for (int dj = -1; dj <= 1; dj++)
                    for (int di = -1; di <= 1; di++)
                        sum += height_at(t, i + di, j + dj);
                // The 3 x 3 mean is read from the terrain, not from this patch, so the order in
                // which samples are visited does not change the result.
                v = h + (sum / 9 - h) * share * w;
                break;
            }
            case TOOL_FLATTEN:
                v = h + (s.flatten_height - h) * share * w;
                break;
            case TOOL_GRADIENT:
                v = h + (gradient_height(s, i * t.cell, j * t.cell) - h) * share * w;
                break;
            }
            // Every result is clamped to plus or minus EDITOR_HEIGHT_LIMIT, whatever the tool.
            out->heights.push_back(std::clamp(v, -EDITOR_HEIGHT_LIMIT, EDITOR_HEIGHT_LIMIT));
        }
    }
    return true;
}

// Sets every tile whose centre lies within the brush radius to s.tile. The new values go row by
// row over the rectangle to track_edit_tiles, which fills undo.
bool editor_paint(const EditorState &s, float x, float z, TrackEdit *undo)
{
    const Terrain *t = track_terrain();
    if (!t || s.tile < 0 || s.tile >= t->tile_count || !std::isfinite(x) || !std::isfinite(z))
        return false;
    float size = 2 * t->cell; // a tile covers 2 x 2 cells
    float r = std::clamp(s.radius, EDITOR_BRUSH_MIN, EDITOR_BRUSH_MAX);
    int m = t->tile_map_size;
    // Tile (i, j) has its centre at ((i + 0.5) size, (j + 0.5) size).
    int c0 = std::max(0, (int)std::ceil((x - r) / size - 0.5f));
    int c1 = std::min(m - 1, (int)std::floor((x + r) / size - 0.5f));
    int r0 = std::max(0, (int)std::ceil((z - r) / size - 0.5f));
    int r1 = std::min(m - 1, (int)std::floor((z + r) / size - 0.5f));
    if (c0 > c1 || r0 > r1) {
        // A brush smaller than a tile paints the tile under it.
        c0 = c1 = (int)std::floor(x / size);
        r0 = r1 = (int)std::floor(z / size);
        if (c0 < 0 || r0 < 0 || c0 >= m || r0 >= m)
            return false;
    }
    std::vector<uint8_t> tiles;
    bool changes = false;
    for (int j = r0; j <= r1; j++) {
        for (int i = c0; i <= c1; i++) {
            uint8_t old = t->tile_map[(size_t)j * m + i];
            float d = std::hypot((i + 0.5f) * size - x, (j + 0.5f) * size - z);
            // A rectangle of one tile is painted whole, whether it came from the fallback or from
            // the range above.
            bool inside = d <= r || (c0 == c1 && r0 == r1);
            uint8_t v = inside ? (uint8_t)s.tile : old;
            changes = changes || v != old;
            tiles.push_back(v);
        }
    }
    // When no tile changes value, nothing is sent, so a stroke over tiles that already match makes
    // no edit.
    return changes && track_edit_tiles(c0, r0, c1, r1, tiles.data(), undo);
}

// ---------------------------------------------------------------------------
// Strokes

static struct {
    // A copy of the terrain as it stood at editor_stroke_begin. editor_stroke_end compares the
    // terrain against it to build one undo record for the whole stroke.
    bool active;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    float min_height, max_height;
} stroke;

// Must be called before any editor_stroke_step, since steps are refused while the stroke is not
// active. It copies the whole height field and tile map.
void editor_stroke_begin()
{
    const Terrain *t = track_terrain();
    stroke.active = t != nullptr;
    if (!t)
        return;
    stroke.heights = t->heights;
    stroke.tiles = t->tile_map;
    stroke.min_height = t->min_height;
    stroke.max_height = t->max_height;
}

// Each step's own undo record is thrown away in ignored. The stroke's single undo comes from
// editor_stroke_end instead.
bool editor_stroke_step(const EditorState &s, float x, float z, float amount)
{
    const Terrain *t = track_terrain();
    if (!stroke.active || !t)
        return false;
    TrackEdit ignored;
    if (s.tool == TOOL_PAINT)
        return editor_paint(s, x, z, &ignored);
    HeightPatch p;
    if (!editor_brush_patch(*t, s, x, z, amount, &p))
        return false;
    return track_edit_heights(p.c0, p.r0, p.c1, p.r1, p.heights.data(), &ignored);
}

// The smallest rectangle holding every value that differs, over a side of n.
template <typename T>
static bool changed_rectangle(const std::vector<T> &before, const std::vector<T> &now, int n,
                              int rect[4])
{
    // The rectangle starts inverted (n, n, -1, -1), so the first differing value sets all four
    // sides. rect[2] stays -1 when nothing differs.
    rect[0] = rect[1] = n, rect[2] = rect[3] = -1;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            size_t k = (size_t)j * n + i;
            if (before[k] == now[k])
                continue;
            rect[0] = std::min(rect[0], i), rect[1] = std::min(rect[1], j);
            rect[2] = std::max(rect[2], i), rect[3] = std::max(rect[3], j);
        }
    }
    return rect[2] >= 0;
}

template <typename T>
static std::vector<T> cut(const std::vector<T> &values, int n, const int rect[4])
{
    // Copies the rectangle's values row by row, in the same order the edit functions take them.
    std::vector<T> out;
    for (int j = rect[1]; j <= rect[3]; j++)
        for (int i = rect[0]; i <= rect[2]; i++)
            out.push_back(values[(size_t)j * n + i]);
    return out;
}

// Heights are compared first. Tiles are compared only when no height differs, and the record
// covers one kind or the other.
TrackEdit editor_stroke_end()
{
    TrackEdit undo;
    const Terrain *t = track_terrain();
    // If there is no active stroke, no terrain, or a size changed since begin, it returns an empty
    // record and resets the stroke.
    if (!stroke.active || !t || stroke.heights.size() != t->heights.size() ||
        stroke.tiles.size() != t->tile_map.size()) {
        stroke = {};
        return undo;
    }
    int rect[4];
    if (changed_rectangle(stroke.heights, t->heights, t->grid_size, rect)) {
        undo.kind = TRACK_EDIT_HEIGHTS;
        undo.heights = cut(stroke.heights, t->grid_size, rect);
        undo.min_height = stroke.min_height;
        undo.max_height = stroke.max_height;
    } else if (changed_rectangle(stroke.tiles, t->tile_map, t->tile_map_size, rect)) {
        undo.kind = TRACK_EDIT_TILES;
        undo.tiles = cut(stroke.tiles, t->tile_map_size, rect);
    }
    // When nothing changed at all, this copies the inverted rectangle (n, n, -1, -1).
    undo.first_column = rect[0], undo.first_row = rect[1];
    undo.last_column = rect[2], undo.last_row = rect[3];
    // The stroke is cleared, so later steps are refused until the next begin.
    stroke = {};
    return undo;
}

// ---------------------------------------------------------------------------
// Objects

static int object_count(int kind)
{
    // Kinds not listed here count as zero, so loops over them run no times.
    const Track &t = track();
    if (kind == TRACK_OBJECT_BILLBOARD)
        return (int)t.billboards.size();
    if (kind == TRACK_OBJECT_STATUE)
        return (int)t.statues.size();
    if (kind == TRACK_OBJECT_DECAL)
        return t.terrain ? (int)t.terrain->decals.size() : 0;
    if (kind == EDITOR_GATE)
        return timing_tables().checkpoint_count;
    return 0;
}

static int first_changeable(int kind)
{
    // Objects with indices below these firsts are never offered by editor_nearest.
    const Track &t = track();
    if (kind == TRACK_OBJECT_BILLBOARD)
        return t.billboard_file_first;
    if (kind == TRACK_OBJECT_STATUE)
        return t.statue_file_first;
    return 0;
}

// Returns the index of the closest object of this kind within reach, or -1 if there is none.
// Because the test is <=, an equal distance goes to the later index.
int editor_nearest(int kind, float x, float z, float reach)
{
    int best = -1;
    float best_d = reach;
    for (int i = first_changeable(kind); i < object_count(kind); i++) {
        float ox, oz;
        if (kind == EDITOR_GATE) {
            const TimingGate &g = timing_tables().checkpoints[i];
            ox = g.x, oz = g.z;
        } else {
            TrackObject o;
            if (!track_object_at(kind, i, &o))
                continue;
            ox = o.x, oz = o.z;
        }
        float d = std::hypot(ox - x, oz - z);
        if (d <= best_d)
            best = i, best_d = d;
    }
    return best;
}

static bool listed(const std::string &name)
{
    // Names are compared after editor_plain_name, as the item lists are.
    const std::vector<std::string> &files = data_list_files();
    for (const std::string &f : files)
        if (editor_plain_name(f) == name)
            return true;
    return false;
}

const std::vector<std::string> &editor_item_list(int kind)
{
    // The lists are built once, on the first call, from the data files listed at that time. They
    // are indexed by kind, 0 to 2.
    static std::vector<std::string> lists[3];
    static bool made = false;
    if (!made) {
        made = true;
        for (const std::string &f : data_list_files()) {
            std::string name = editor_plain_name(f);
            // Models become statue items with a leading '@'. Names containing "_lod" are left out.
            if (editor_ends_with(name, ".vm") && name.find("_lod") == std::string::npos)
                lists[TRACK_OBJECT_STATUE].push_back("@" + name);
            else if (editor_ends_with(name, ".png") || editor_ends_with(name, ".ppm")) {
                // Pictures of a track's own folder (sky, map) are not objects.
                if (name.find('/') != std::string::npos)
                    continue;
                lists[TRACK_OBJECT_BILLBOARD].push_back(name);
                lists[TRACK_OBJECT_DECAL].push_back(name);
            }
        }
        for (auto &l : lists) {
            std::sort(l.begin(), l.end());
            // Sorting and then unique drops any name that appears twice.
            l.erase(std::unique(l.begin(), l.end()), l.end());
        }
    }
    static const std::vector<std::string> none;
    // A kind outside 0 to 2 gets the shared empty list.
    return kind >= 0 && kind < 3 ? lists[kind] : none;
}

// A new object looks like the last one of its kind with the same picture or
// model on the track (size, texture and collision shape), else it takes defaults.
static TrackObject object_like(int kind, const std::string &item)
{
    TrackObject o{};
    o.kind = kind;
    memset(o.tint, 255, sizeof o.tint);
    // An empty item leaves name null. The search below is then skipped and the defaults stand.
    const char *name = item.empty() ? nullptr : intern_string(item.c_str());
    if (kind == TRACK_OBJECT_STATUE) {
        o.model = name;
    } else {
        o.texture = name;
        // Decals: size and aspect; billboards: height and width per height.
        o.size_a = 8;
        o.size_b = kind == TRACK_OBJECT_DECAL ? 1 : 0.5f;
    }
    // The search runs from the last object back, so the most recently listed match is copied.
    for (int i = object_count(kind) - 1; i >= 0 && name; i--) {
        TrackObject like;
        if (!track_object_at(kind, i, &like))
            continue;
        const char *same = kind == TRACK_OBJECT_STATUE ? like.model : like.texture;
        if (same && strcmp(same, name) == 0) {
            // Only appearance is copied. The caller sets the position, and the angle keeps its
            // zero from o{}.
            o.texture = like.texture, o.model = like.model, o.shape = like.shape;
            o.size_a = like.size_a, o.size_b = like.size_b;
            memcpy(o.tint, like.tint, sizeof o.tint);
            o.height = like.height;
            return o;
        }
    }
    if (kind == TRACK_OBJECT_STATUE && name) {
        // A model's picture and collision shape are named after it.
        std::string base = item.substr(item[0] == '@' ? 1 : 0);
        base.resize(base.size() - 3);
        if (listed(base + ".png"))
            o.texture = intern_string(("@" + base + ".png").c_str());
        if (listed(base + ".shp"))
            o.shape = intern_string(("@" + base + ".shp").c_str());
    }
    return o;
}

bool editor_place_object(int kind, const EditorState &s, float x, float z, TrackEdit *undo,
                         int *index)
{
    if (kind < TRACK_OBJECT_BILLBOARD || kind > TRACK_OBJECT_DECAL)
        return false;
    TrackObject o = object_like(kind, s.item[kind]);
    o.x = x, o.z = z;
    // A negative index from the add means it failed.
    int i = track_edit_add_object(o, undo);
    if (index)
        *index = i;
    return i >= 0;
}

static bool gate_at(int index, TimingGate *out)
{
    const TimingTables &t = timing_tables();
    if (index < 0 || index >= t.checkpoint_count)
        return false;
    *out = t.checkpoints[index];
    return true;
}

bool editor_move_selected(const EditorState &s, float x, float z, TrackEdit *undo)
{
    // A gate takes the terrain height at its new spot. An object keeps its height and angle.
    if (s.selection_kind == EDITOR_GATE) {
        TimingGate g;
        if (!gate_at(s.selection_index, &g))
            return false;
        g.x = x, g.z = z;
        if (const Terrain *t = track_terrain())
            g.y = terrain_height(t, x, z);
        return track_edit_move_gate(s.selection_index, g, undo);
    }
    TrackObject o;
    if (!track_object_at(s.selection_kind, s.selection_index, &o))
        return false;
    TrackPlacement p{x, o.height, z, o.angle};
    return track_edit_move_object(s.selection_kind, s.selection_index, p, undo);
}

bool editor_turn_selected(const EditorState &s, float radians, TrackEdit *undo)
{
    if (s.selection_kind == EDITOR_GATE) {
        TimingGate g;
        if (!gate_at(s.selection_index, &g))
            return false;
        // Rotates the direction (dx, dz) by radians. For example, (1, 0) turned by pi/2 becomes
        // (0, 1).
        float c = cosf(radians), sn = sinf(radians);
        float dx = g.dx * c - g.dz * sn, dz = g.dx * sn + g.dz * c;
        g.dx = dx, g.dz = dz;
        return track_edit_move_gate(s.selection_index, g, undo);
    }
    TrackObject o;
    // Billboards always face the viewer.
    if (s.selection_kind == TRACK_OBJECT_BILLBOARD ||
        !track_object_at(s.selection_kind, s.selection_index, &o))
        return false;
    // Angles from 3.25 up mean "face the viewer"; turning keeps within a turn.
    float a = std::remainder(o.angle + radians, 2 * (float)M_PI);
    // remainder wraps the sum into [-pi, pi]. For example, 3 + 1 = 4 becomes 4 - 2 pi, about
    // -2.28.
    TrackPlacement p{o.x, o.height, o.z, a};
    return track_edit_move_object(s.selection_kind, s.selection_index, p, undo);
}

bool editor_delete_selected(const EditorState &s, TrackEdit *undo)
{
    if (s.selection_kind == EDITOR_GATE)
        return track_edit_remove_gate(s.selection_index, undo);
    return track_edit_remove_object(s.selection_kind, s.selection_index, undo);
}

// ---------------------------------------------------------------------------
// Gates

// Where a checkpoint goes into a lap list: between the two neighbours it adds the
// least way to (a list of one or none takes it at the end).
static void insert_into_lap(std::vector<int32_t> *lap, const GateLayout &g, int index)
{
    // Lap entries may carry TIMING_ONLY_FLAG, which the modulo below strips to find the
    // checkpoint.
    size_t n = lap->size();
    if (n < 2) {
        lap->push_back(index);
        return;
    }
    const TimingGate &add = g.checkpoints[index];
    auto at = [&](size_t k) -> const TimingGate & {
        // k % n wraps the last entry round to the first, so the lap is treated as a closed loop.
        return g.checkpoints[(*lap)[k % n] % TIMING_ONLY_FLAG];
    };
    auto dist = [](const TimingGate &a, const TimingGate &b) {
        return std::hypot(a.x - b.x, a.z - b.z);
    };
    size_t best = n;
    float best_cost = INFINITY;
    for (size_t k = 0; k < n; k++) {
        // The cost is the extra distance from going through the new gate between k and k + 1. k =
        // n - 1 means placing it at the end, between the last and first entries.
        float cost = dist(at(k), add) + dist(add, at(k + 1)) - dist(at(k), at(k + 1));
        if (cost < best_cost)
            best_cost = cost, best = k + 1;
    }
    lap->insert(lap->begin() + (long)best, index);
}

bool editor_add_gate(float x, float z, float facing, TrackEdit *undo, int *index)
{
    const Terrain *t = track_terrain();
    if (!t)
        return false;
    // The whole layout is copied, changed, and applied as one gates edit, so a single undo removes
    // the gate from both laps.
    GateLayout g = track_gate_layout();
    if ((int)g.checkpoints.size() >= MAX_TIMING_GATES)
        return false;
    TimingGate gate{};
    gate.x = x, gate.z = z, gate.y = terrain_height(t, x, z);
    // With facing 0, the direction is (0, -1), pointing down z.
    gate.dx = -sinf(facing), gate.dz = -cosf(facing);
    // A new gate copies the last checkpoint's radius, or 20 when there is none.
    gate.radius = g.checkpoints.empty() ? 20 : g.checkpoints.back().radius;
    g.checkpoints.push_back(gate);
    int i = (int)g.checkpoints.size() - 1;
    insert_into_lap(&g.first_lap, g, i);
    insert_into_lap(&g.normal_lap, g, i);
    TrackEdit e;
    e.kind = TRACK_EDIT_GATES;
    e.gates = g;
    if (!track_edit_apply(e, undo))
        return false;
    // index is written only after the edit has been applied.
    if (index)
        *index = i;
    return true;
}

bool editor_widen_gate(int index, float by, TrackEdit *undo)
{
    TimingGate g;
    if (!gate_at(index, &g))
        return false;
    // The radius is kept between 2 and 200. For example, 198 widened by 5 stops at 200.
    g.radius = std::clamp(g.radius + by, 2.0f, 200.0f);
    return track_edit_move_gate(index, g, undo);
}

bool editor_reorder_gate(int index, int by, TrackEdit *undo)
{
    GateLayout g = track_gate_layout();
    int other = index + by;
    int n = (int)g.checkpoints.size();
    // by must move to a different checkpoint that exists, so by = 0 or a step off either end is
    // refused.
    if (index < 0 || index >= n || other < 0 || other >= n || other == index)
        return false;
    // Swapping two checkpoints' records swaps their places in every lap, while the
    // lists (and which entries only time) stay as they are.
    std::swap(g.checkpoints[index], g.checkpoints[other]);
    TrackEdit e;
    e.kind = TRACK_EDIT_GATES;
    e.gates = g;
    return track_edit_apply(e, undo);
}
