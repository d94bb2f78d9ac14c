// The track's edit interface (track_edit.h): each change applied, its undo record
// made from what it replaced, and the listeners told once.
#include "core/intern.h"
#include "track/track_edit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/vrak.h"
#include "track/shape.h"
#include "track/terrain_local.h"
#include "track/track_local.h"

// The registered listeners sit packed at the front of the table in the order they registered, and
// every notification walks them in that order; count is the number of places in use.
static struct {
    const TrackEditListener *listeners[TRACK_EDIT_LISTENERS];
    int count;
    // Written only when a registration is refused and not cleared by a later success, so it holds
    // the text of the most recent refusal; it is empty until the first one.
    char failure[200]; // why the last refused table was refused
} edits;

// A null listener is refused. Registering the same pointer again returns true without taking a
// second place, so no listener is told of a change twice.
bool track_edit_listen(const TrackEditListener *listener)
{
    if (!listener)
        return false;
    for (int i = 0; i < edits.count; i++) {
        if (edits.listeners[i] == listener)
            return true;
    }
    // When every place is taken, the reason goes into failure and the log, and the listener is not
    // added.
    if (edits.count == TRACK_EDIT_LISTENERS) {
        // Cutting the name at 60 characters leaves room in the 200-byte buffer for the rest of the
        // message.
        snprintf(edits.failure, sizeof edits.failure,
                 "Can't follow the track's changes for '%.60s': all %d listener places are taken",
                 listener->name ? listener->name : "(unnamed)", (int)TRACK_EDIT_LISTENERS);
        vrak_log("%s\n", edits.failure);
        return false;
    }
    edits.listeners[edits.count++] = listener;
    return true;
}

const char *track_edit_listen_failure()
{
    return edits.failure;
}

// Since listen refuses duplicates, the pointer appears at most once. The later places shift down
// one, so the remaining listeners keep their order. A pointer that was never registered changes
// nothing.
void track_edit_unlisten(const TrackEditListener *listener)
{
    for (int i = 0; i < edits.count; i++) {
        if (edits.listeners[i] != listener)
            continue;
        for (int k = i + 1; k < edits.count; k++)
            edits.listeners[k - 1] = edits.listeners[k];
        // The place freed at the end is nulled after count drops.
        edits.listeners[--edits.count] = nullptr;
        return;
    }
}

// The rectangle is inclusive and counted in samples. Listeners without a terrain_changed callback
// are skipped.
void track_edit_tell_terrain(Terrain *t, int first_column, int first_row, int last_column,
                             int last_row)
{
    for (int i = 0; i < edits.count; i++) {
        if (edits.listeners[i]->terrain_changed)
            edits.listeners[i]->terrain_changed(t, first_column, first_row, last_column, last_row);
    }
}

// Same walk for object changes, passing the object kind; listeners without objects_changed are
// skipped.
static void tell_objects(int kind)
{
    for (int i = 0; i < edits.count; i++) {
        if (edits.listeners[i]->objects_changed)
            edits.listeners[i]->objects_changed(kind);
    }
}

static void tell_gates()
{
    for (int i = 0; i < edits.count; i++) {
        if (edits.listeners[i]->gates_changed)
            edits.listeners[i]->gates_changed();
    }
}

// ---------------------------------------------------------------------------
// Heights and tiles

// The rectangle lies inside a side of `side` and the values fill it.
static bool rectangle_fits(const TrackEdit &e, int side, size_t values)
{
    // Both corners are inclusive and must lie within 0..side-1, with first not past last. For
    // example, columns 2..4 and rows 0..1 on a side of 8 need exactly 6 values; a rectangle
    // reaching column 8 is refused.
    if (e.first_column < 0 || e.first_row < 0 || e.last_column >= side || e.last_row >= side ||
        e.first_column > e.last_column || e.first_row > e.last_row)
        return false;
    size_t w = (size_t)(e.last_column - e.first_column + 1);
    size_t h = (size_t)(e.last_row - e.first_row + 1);
    return values == w * h;
}

// Every check runs before any sample is written, so a refused change leaves the terrain untouched.
// The undo record gets the old samples in the same order and the range from before the change.
static bool edit_heights(const TrackEdit &e, TrackEdit *undo)
{
    Terrain *t = track_terrain();
    if (!t || t->locked || !rectangle_fits(e, t->grid_size, e.heights.size()))
        return false;
    for (float h : e.heights) {
        if (!std::isfinite(h))
            return false;
    }
    undo->kind = TRACK_EDIT_HEIGHTS;
    undo->first_column = e.first_column, undo->first_row = e.first_row;
    undo->last_column = e.last_column, undo->last_row = e.last_row;
    // The range from before the change is saved, so applying the undo restores it exactly instead
    // of leaving it widened.
    undo->min_height = t->min_height;
    undo->max_height = t->max_height;
    undo->heights.clear();
    size_t k = 0;
    // Values run along a row first: sample (i, j) is at j * grid_size + i, and k walks the edit's
    // heights in that same order.
    for (int j = e.first_row; j <= e.last_row; j++) {
        for (int i = e.first_column; i <= e.last_column; i++) {
            float &h = t->heights[(size_t)j * t->grid_size + i];
            undo->heights.push_back(h);
            h = e.heights[k++];
            // While the samples are written the range only grows to take in each new height.
            t->min_height = std::min(t->min_height, h);
            t->max_height = std::max(t->max_height, h);
        }
    }
    // An undo gives the exact range back; a fresh change only widens it.
    if (!std::isnan(e.min_height) && !std::isnan(e.max_height) && e.min_height <= e.max_height) {
        // This line is reached by an undo record, whose range was saved above. rectangle_edit
        // gives new changes NaN in both fields, so they keep the widened range.
        t->min_height = e.min_height;
        t->max_height = e.max_height;
    }
    t->modified = true;
    t->modification_count++;
    // A sample's shading and normal come from its eight neighbours too.
    refresh_terrain_rect(t, e.first_column - 1, e.first_row - 1, e.last_column + 1, e.last_row + 1);
    return true;
}

static bool edit_tiles(const TrackEdit &e, TrackEdit *undo)
{
    Terrain *t = track_terrain();
    // Tiles need no lock check and no finite check, but every value must name an existing tile,
    // below tile_count.
    if (!t || !rectangle_fits(e, t->tile_map_size, e.tiles.size()))
        return false;
    for (uint8_t v : e.tiles) {
        if (v >= t->tile_count)
            return false;
    }
    undo->kind = TRACK_EDIT_TILES;
    undo->first_column = e.first_column, undo->first_row = e.first_row;
    undo->last_column = e.last_column, undo->last_row = e.last_row;
    undo->tiles.clear();
    size_t k = 0;
    for (int j = e.first_row; j <= e.last_row; j++) {
        for (int i = e.first_column; i <= e.last_column; i++) {
            uint8_t &v = t->tile_map[(size_t)j * t->tile_map_size + i];
            undo->tiles.push_back(v);
            v = e.tiles[k++];
        }
    }
    // Only the listeners are told here; no shading refresh runs. For example, tiles in columns
    // 1..2 of row 0 are reported as samples 2..6 by 0..2.
    t->modification_count++;
    // Tile (i, j) covers the samples 2i..2i + 2 and 2j..2j + 2.
    track_edit_tell_terrain(t, 2 * e.first_column, 2 * e.first_row, 2 * e.last_column + 2,
                            2 * e.last_row + 2);
    return true;
}

// ---------------------------------------------------------------------------
// Objects

// The first index that may be changed, and how many objects there are.
static bool object_range(int kind, int *first, int *count)
{
    // For billboards and statues, the first changeable index is where the file's objects begin.
    // The particle and flagger billboards before billboard_file_first, and the statues before
    // statue_file_first, cannot be changed. Every decal can be changed, but decals need a terrain.
    // An unknown kind is refused.
    Track &t = track_edit();
    switch (kind) {
    case TRACK_OBJECT_BILLBOARD:
        *first = t.billboard_file_first;
        *count = (int)t.billboards.size();
        return true;
    case TRACK_OBJECT_STATUE:
        *first = t.statue_file_first;
        *count = (int)t.statues.size();
        return true;
    case TRACK_OBJECT_DECAL:
        if (!t.terrain)
            return false;
        *first = 0;
        *count = (int)t.terrain->decals.size();
        return true;
    }
    return false;
}

static bool changeable(int kind, int index)
{
    // A change needs a loaded track, and the index must lie in the range from first up to, but not
    // including, count.
    int first = 0, count = 0;
    return track_directory() && object_range(kind, &first, &count) && index >= first &&
           index < count;
}

bool track_object_at(int kind, int index, TrackObject *out)
{
    // Reading accepts any index from 0 up, including objects below first that cannot be changed.
    // Fields that do not apply to a kind stay zero.
    int first = 0, count = 0;
    if (!object_range(kind, &first, &count) || index < 0 || index >= count)
        return false;
    const Track &t = track();
    TrackObject o{};
    o.kind = kind;
    if (kind == TRACK_OBJECT_BILLBOARD) {
        const Billboard &b = t.billboards[index];
        o.x = b.x, o.height = b.height, o.z = b.z;
        o.size_a = b.size_a, o.size_b = b.size_b;
        memcpy(o.tint, b.tint, sizeof o.tint);
        o.texture = b.texture_name;
    } else if (kind == TRACK_OBJECT_STATUE) {
        const Statue &s = t.statues[index];
        o.x = s.x, o.height = s.height, o.z = s.z, o.angle = s.angle;
        o.texture = s.texture_name;
        o.model = s.model_name;
        o.shape = s.shape_name;
    } else {
        const Decal &d = t.terrain->decals[index];
        o.x = d.x, o.z = d.z, o.angle = d.angle;
        // A decal's size and aspect travel in size_a and size_b; decals have no height.
        o.size_a = d.size, o.size_b = d.aspect;
        o.texture = d.texture;
    }
    *out = o;
    return true;
}

static const char *interned(const char *name)
{
    // Null and empty names become null. Other names are interned, so equal names share one
    // pointer.
    return name && name[0] ? intern_string(name) : nullptr;
}

static Decal make_decal(const TrackObject &o)
{
    // The sine and cosine are kept with the angle. The texture is interned even when null, as an
    // empty name.
    Decal d{};
    d.x = o.x, d.z = o.z, d.angle = o.angle;
    d.sine = sinf(o.angle);
    d.cosine = cosf(o.angle);
    d.size = o.size_a;
    d.aspect = o.size_b;
    d.texture = intern_string(o.texture ? o.texture : "");
    return d;
}

// Inserts the object at index (-1: at the end); its index, or -1.
static int insert_object(const TrackObject &o, int index)
{
    // An index of -1 appends. Any index from first to count inclusive is accepted, so count also
    // appends. For example, with statue_file_first 3 and 5 statues, indices 3..5 are accepted and
    // 2 is refused.
    Track &t = track_edit();
    int first = 0, count = 0;
    if (!track_directory() || !object_range(o.kind, &first, &count))
        return -1;
    if (index < 0)
        index = count;
    if (index < first || index > count)
        return -1;
    // Every number must be finite. Billboards and statues have a count cap; decals have none here.
    if (!std::isfinite(o.x) || !std::isfinite(o.height) || !std::isfinite(o.z) ||
        !std::isfinite(o.angle) || !std::isfinite(o.size_a) || !std::isfinite(o.size_b))
        return -1;
    if (o.kind == TRACK_OBJECT_BILLBOARD) {
        if (count >= TRACK_MAX_BILLBOARDS)
            return -1;
        // The billboard is built with no texture, then gets its interned name and tint.
        Billboard b = track_make_billboard(o.x, o.height, o.z, o.size_a, o.size_b, nullptr);
        b.texture_name = interned(o.texture);
        memcpy(b.tint, o.tint, sizeof b.tint);
        t.billboards.insert(t.billboards.begin() + index, b);
    } else if (o.kind == TRACK_OBJECT_STATUE) {
        if (count >= TRACK_MAX_STATUES)
            return -1;
        Statue s = track_make_statue(o.x, o.height, o.z, o.angle, o.model, o.texture, o.shape);
        t.statues.insert(t.statues.begin() + index, s);
    } else {
        t.terrain->decals.insert(t.terrain->decals.begin() + index, make_decal(o));
    }
    return index;
}

static void erase_object(int kind, int index)
{
    // Callers have already checked the index. A statue's shape is given back before its entry is
    // erased.
    Track &t = track_edit();
    if (kind == TRACK_OBJECT_BILLBOARD) {
        t.billboards.erase(t.billboards.begin() + index);
    } else if (kind == TRACK_OBJECT_STATUE) {
        shape_free(t.statues[index].shape);
        t.statues.erase(t.statues.begin() + index);
    } else {
        t.terrain->decals.erase(t.terrain->decals.begin() + index);
    }
}

static TrackPlacement placement_of(int kind, int index)
{
    // Callers pass an index that changeable accepted. A decal's height comes back as zero, the
    // value track_object_at leaves in it.
    TrackObject o{};
    track_object_at(kind, index, &o);
    return {o.x, o.height, o.z, o.angle};
}

static void place_object(int kind, int index, const TrackPlacement &p)
{
    Track &t = track_edit();
    // After the coordinates change, billboards and statues go through track_place_*, so the fields
    // derived from them follow. Decals refresh their cached sine and cosine.
    if (kind == TRACK_OBJECT_BILLBOARD) {
        Billboard &b = t.billboards[index];
        b.x = p.x, b.height = p.height, b.z = p.z;
        track_place_billboard(&b);
    } else if (kind == TRACK_OBJECT_STATUE) {
        Statue &s = t.statues[index];
        s.x = p.x, s.height = p.height, s.z = p.z, s.angle = p.angle;
        track_place_statue(&s);
    } else {
        Decal &d = t.terrain->decals[index];
        d.x = p.x, d.z = p.z, d.angle = p.angle;
        d.sine = sinf(p.angle);
        d.cosine = cosf(p.angle);
    }
}

static void objects_changed(int kind)
{
    // The grid is rebuilt before the listeners are told, so a listener that asks for nearby
    // statues sees the new table.
    if (kind == TRACK_OBJECT_STATUE)
        track_rebuild_collision_grid();
    tell_objects(kind);
}

static bool edit_add_object(const TrackEdit &e, TrackEdit *undo)
{
    TrackObject o = e.object;
    // The undo removes the object at the index actually used, so an append given as -1 is undone
    // at its real position.
    int index = insert_object(o, e.index);
    if (index < 0)
        return false;
    undo->kind = TRACK_EDIT_REMOVE_OBJECT;
    undo->object_kind = o.kind;
    undo->index = index;
    objects_changed(o.kind);
    return true;
}

static bool edit_remove_object(const TrackEdit &e, TrackEdit *undo)
{
    if (!changeable(e.object_kind, e.index))
        return false;
    undo->kind = TRACK_EDIT_ADD_OBJECT;
    undo->index = e.index;
    undo->object_kind = e.object_kind;
    // The object is copied into the undo record before it is erased. The undo adds it back at the
    // same index, which shifts the later objects back to their old indices.
    track_object_at(e.object_kind, e.index, &undo->object);
    erase_object(e.object_kind, e.index);
    objects_changed(e.object_kind);
    return true;
}

static bool edit_move_object(const TrackEdit &e, TrackEdit *undo)
{
    const TrackPlacement &p = e.placement;
    if (!changeable(e.object_kind, e.index) || !std::isfinite(p.x) || !std::isfinite(p.height) ||
        !std::isfinite(p.z) || !std::isfinite(p.angle))
        return false;
    undo->kind = TRACK_EDIT_MOVE_OBJECT;
    undo->object_kind = e.object_kind;
    undo->index = e.index;
    // The old placement is read before place_object overwrites it.
    undo->placement = placement_of(e.object_kind, e.index);
    place_object(e.object_kind, e.index, p);
    objects_changed(e.object_kind);
    return true;
}

// ---------------------------------------------------------------------------
// Gates

GateLayout track_gate_layout()
{
    // lap_entries holds the first-lap entries followed by the normal-lap entries. For example,
    // with first_lap_count 2 and normal_lap_count 3, entries 0..1 form the first lap and 2..4 the
    // normal lap.
    const TimingTables &t = timing_tables();
    GateLayout g;
    g.checkpoints.assign(t.checkpoints, t.checkpoints + t.checkpoint_count);
    g.first_lap.assign(t.lap_entries, t.lap_entries + t.first_lap_count);
    g.normal_lap.assign(t.lap_entries + t.first_lap_count,
                        t.lap_entries + t.first_lap_count + t.normal_lap_count);
    return g;
}

static bool edit_gates(const TrackEdit &e, TrackEdit *undo)
{
    if (!track_directory())
        return false;
    const GateLayout &g = e.gates;
    // Every gate edit replaces the whole layout. The old layout is taken before gates_set_layout,
    // so the undo is simply the previous layout; a refused layout records nothing.
    GateLayout old = track_gate_layout();
    if (!gates_set_layout(g.checkpoints.data(), (int)g.checkpoints.size(), g.first_lap.data(),
                          (int)g.first_lap.size(), g.normal_lap.data(), (int)g.normal_lap.size()))
        return false;
    undo->kind = TRACK_EDIT_GATES;
    undo->gates = old;
    tell_gates();
    return true;
}

// ---------------------------------------------------------------------------

bool track_edit_apply(const TrackEdit &edit, TrackEdit *undo)
{
    // Without a caller for the undo record it is made in storage kept between
    // calls: erosion's many small changes then allocate nothing once it has grown.
    static TrackEdit discarded;
    // With a caller, a fresh record is built and moved out only on success; on failure the caller
    // gets an empty TrackEdit. An unknown kind leaves ok false.
    TrackEdit fresh;
    TrackEdit &made = undo ? fresh : discarded;
    bool ok = false;
    switch (edit.kind) {
    case TRACK_EDIT_HEIGHTS:
        ok = edit_heights(edit, &made);
        break;
    case TRACK_EDIT_TILES:
        ok = edit_tiles(edit, &made);
        break;
    case TRACK_EDIT_ADD_OBJECT:
        ok = edit_add_object(edit, &made);
        break;
    case TRACK_EDIT_MOVE_OBJECT:
        ok = edit_move_object(edit, &made);
        break;
    case TRACK_EDIT_REMOVE_OBJECT:
        ok = edit_remove_object(edit, &made);
        break;
    case TRACK_EDIT_GATES:
        ok = edit_gates(edit, &made);
        break;
    }
    if (undo)
        *undo = ok ? std::move(made) : TrackEdit{};
    return ok;
}

static TrackEdit rectangle_edit(int kind, int c0, int r0, int c1, int r1)
{
    TrackEdit e;
    e.kind = kind;
    e.first_column = c0, e.first_row = r0, e.last_column = c1, e.last_row = r1;
    // NaN in both range fields marks a new change, so edit_heights keeps the range it widened
    // rather than setting one.
    e.min_height = e.max_height = NAN;
    return e;
}

// The number of values an inclusive rectangle holds; 0 when it is empty.
static size_t rectangle_size(int c0, int r0, int c1, int r1)
{
    if (c1 < c0 || r1 < r0)
        return 0;
    return (size_t)(c1 - c0 + 1) * (size_t)(r1 - r0 + 1);
}

bool track_edit_heights(int first_column, int first_row, int last_column, int last_row,
                        const float *heights, TrackEdit *undo)
{
    TrackEdit e =
        rectangle_edit(TRACK_EDIT_HEIGHTS, first_column, first_row, last_column, last_row);
    // heights must hold rectangle_size values. For example, columns 0..1 by rows 0..1 reads 4
    // floats. A null pointer leaves the list empty, which rectangle_fits then refuses.
    size_t n = rectangle_size(first_column, first_row, last_column, last_row);
    if (heights && n > 0)
        e.heights.assign(heights, heights + n);
    return track_edit_apply(e, undo);
}

bool track_edit_tiles(int first_column, int first_row, int last_column, int last_row,
                      const uint8_t *tiles, TrackEdit *undo)
{
    TrackEdit e = rectangle_edit(TRACK_EDIT_TILES, first_column, first_row, last_column, last_row);
    size_t n = rectangle_size(first_column, first_row, last_column, last_row);
    if (tiles && n > 0)
        e.tiles.assign(tiles, tiles + n);
    return track_edit_apply(e, undo);
}

int track_edit_add_object(const TrackObject &object, TrackEdit *undo)
{
    TrackEdit e;
    e.kind = TRACK_EDIT_ADD_OBJECT;
    e.object = object;
    e.index = -1;
    // The record is always built here, even when the caller wants no undo, because the new index
    // is read from it.
    TrackEdit made;
    if (!track_edit_apply(e, &made)) {
        if (undo)
            *undo = TrackEdit{};
        return -1;
    }
    int index = made.index;
    if (undo)
        *undo = std::move(made);
    return index;
}

bool track_edit_move_object(int kind, int index, const TrackPlacement &placement, TrackEdit *undo)
{
    TrackEdit e;
    e.kind = TRACK_EDIT_MOVE_OBJECT;
    e.object_kind = kind;
    e.index = index;
    e.placement = placement;
    return track_edit_apply(e, undo);
}

bool track_edit_remove_object(int kind, int index, TrackEdit *undo)
{
    TrackEdit e;
    e.kind = TRACK_EDIT_REMOVE_OBJECT;
    e.object_kind = kind;
    e.index = index;
    return track_edit_apply(e, undo);
}

int track_edit_add_gate(const TimingGate &gate, TrackEdit *undo)
{
    TrackEdit e;
    e.kind = TRACK_EDIT_GATES;
    e.gates = track_gate_layout();
    // The gate is appended as the last checkpoint, so its index is the old count; the lap lists
    // stay as they were.
    e.gates.checkpoints.push_back(gate);
    int index = (int)e.gates.checkpoints.size() - 1;
    return track_edit_apply(e, undo) ? index : -1;
}

bool track_edit_move_gate(int index, const TimingGate &gate, TrackEdit *undo)
{
    TrackEdit e;
    e.kind = TRACK_EDIT_GATES;
    e.gates = track_gate_layout();
    // An index out of range is refused before anything is applied. The checkpoint is replaced in
    // place, and the laps keep naming it.
    if (index < 0 || index >= (int)e.gates.checkpoints.size()) {
        if (undo)
            *undo = TrackEdit{};
        return false;
    }
    e.gates.checkpoints[index] = gate;
    return track_edit_apply(e, undo);
}

// Drops the checkpoint's entries from a lap list and renumbers the later ones.
static void drop_from_lap(std::vector<int32_t> *lap, int index)
{
    // Each entry is a checkpoint index, possibly plus TIMING_ONLY_FLAG; the flag is split off only
    // to compare. Subtracting one keeps any flag. For example, removing checkpoint 2 turns 1, 2,
    // 3+F into 1, 2+F.
    std::vector<int32_t> kept;
    for (int32_t v : *lap) {
        int32_t flag = v >= TIMING_ONLY_FLAG ? TIMING_ONLY_FLAG : 0;
        int32_t c = v - flag;
        if (c == index)
            continue;
        kept.push_back(c > index ? v - 1 : v);
    }
    lap->swap(kept);
}

bool track_edit_remove_gate(int index, TrackEdit *undo)
{
    TrackEdit e;
    e.kind = TRACK_EDIT_GATES;
    e.gates = track_gate_layout();
    if (index < 0 || index >= (int)e.gates.checkpoints.size()) {
        if (undo)
            *undo = TrackEdit{};
        return false;
    }
    // The checkpoint and every lap entry naming it go out together, and later entries are
    // renumbered to keep naming the same gates. All of this is applied as one edit, so one undo
    // restores everything.
    e.gates.checkpoints.erase(e.gates.checkpoints.begin() + index);
    drop_from_lap(&e.gates.first_lap, index);
    drop_from_lap(&e.gates.normal_lap, index);
    return track_edit_apply(e, undo);
}
