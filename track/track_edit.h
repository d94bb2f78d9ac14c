// Changing a loaded track: the terrain's heights over a rectangle of samples, the
// tile map over a rectangle of tiles, the objects the track's files hold
// (billboards, statues, decals) added, moved or removed, and the timing gates
// (checkpoints) added, moved or removed. The editor and erosion change the track
// only through here.
//
// Every change is described by one TrackEdit record. Applying it changes the track,
// fills a record that undoes it, and tells each listener once: "terrain changed"
// with the rectangle of samples to draw again, "objects changed" with the kind, or
// "gates changed". The undo record is applied the same way and gives back the record
// that redoes the change, so an editor keeps two stacks of plain records.
//
// Only the objects read from the track's files (and those added after them) can be
// moved or removed: the flaggers, the roost particles and the starting gates before
// them are found by index elsewhere.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "track/gates.h"

struct Terrain;

enum TrackEditKind {
    TRACK_EDIT_NOTHING,
    TRACK_EDIT_HEIGHTS,       // heights over a rectangle of samples
    TRACK_EDIT_TILES,         // tile types over a rectangle of tiles
    TRACK_EDIT_ADD_OBJECT,    // the object inserted at index (-1: appended)
    TRACK_EDIT_MOVE_OBJECT,   // the object at index placed anew
    TRACK_EDIT_REMOVE_OBJECT, // the object at index taken out
    TRACK_EDIT_GATES,         // the checkpoints and lap lists replaced
};

enum TrackObjectKind {
    TRACK_OBJECT_BILLBOARD,
    TRACK_OBJECT_STATUE,
    TRACK_OBJECT_DECAL,
};

// One object as the track's files describe it. Billboards use size_a, size_b and
// the tint; statues the angle, model and shape; decals the angle, size_a (their size)
// and size_b (their aspect) and no height. Names are interned; null is none.
struct TrackObject {
    int kind; // TrackObjectKind
    float x, height, z;
    float angle; // radians
    float size_a, size_b;
    uint8_t tint[4]; // billboards: r, g, b, a (255 each is the picture as it is)
    const char *texture;
    const char *model;
    const char *shape;
};

// Where an object stands; what MOVE_OBJECT changes.
struct TrackPlacement {
    float x, height, z;
    float angle;
};

// The checkpoints and both lap lists, as the "timing_gates" file gives them.
struct GateLayout {
    std::vector<TimingGate> checkpoints;
    std::vector<int32_t> first_lap;  // checkpoint index, or TIMING_ONLY_FLAG + index
    std::vector<int32_t> normal_lap; // likewise
};

struct TrackEdit {
    int kind = TRACK_EDIT_NOTHING; // TrackEditKind
    // HEIGHTS (samples) and TILES (tiles): an inclusive rectangle and its values row by
    // row; HEIGHTS also carries the field's lowest and highest heights to restore (an
    // undo puts them back exactly; NaN widens them to the new heights).
    int first_column = 0, first_row = 0, last_column = -1, last_row = -1;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    float min_height = NAN, max_height = NAN;
    // Objects.
    int object_kind = TRACK_OBJECT_BILLBOARD; // TrackObjectKind
    int index = -1;
    TrackObject object{};       // ADD_OBJECT
    TrackPlacement placement{}; // MOVE_OBJECT
    // GATES.
    GateLayout gates;
};

// Applies the change and fills *undo with the record that reverses it; then the
// listeners hear of it once. False (the track unchanged, *undo of kind NOTHING) when
// no track is loaded, the rectangle is empty or outside the field, the values do not
// fill it, the index names no object that may be changed, a table is full, or the
// terrain is locked for a network race (heights only).
bool track_edit_apply(const TrackEdit &edit, TrackEdit *undo);

// Shorthands that build the record and apply it.
bool track_edit_heights(int first_column, int first_row, int last_column, int last_row,
                        const float *heights, TrackEdit *undo);
bool track_edit_tiles(int first_column, int first_row, int last_column, int last_row,
                      const uint8_t *tiles, TrackEdit *undo);
// The new object's index, or -1.
int track_edit_add_object(const TrackObject &object, TrackEdit *undo);
bool track_edit_move_object(int kind, int index, const TrackPlacement &placement, TrackEdit *undo);
bool track_edit_remove_object(int kind, int index, TrackEdit *undo);
// The new checkpoint's index (it is in no lap list yet), or -1 when the table is full.
int track_edit_add_gate(const TimingGate &gate, TrackEdit *undo);
bool track_edit_move_gate(int index, const TimingGate &gate, TrackEdit *undo);
// The checkpoint leaves both lap lists too; later checkpoints move down one.
bool track_edit_remove_gate(int index, TrackEdit *undo);

// The object at an index as a record (what a remove would give back); false when
// there is none.
bool track_object_at(int kind, int index, TrackObject *out);
// The loaded track's checkpoints and lap lists.
GateLayout track_gate_layout();

// What a consumer follows of the track's changes. Members left null hear nothing.
// The collision grid over the statues is the track's own and is up to date before
// any listener hears.
struct TrackEditListener {
    const char *name = nullptr; // the consumer, for messages
    // Heights or tiles changed: the inclusive rectangle of samples whose drawing is
    // stale (shading and normals are already refreshed).
    void (*terrain_changed)(Terrain *t, int first_column, int first_row, int last_column,
                            int last_row) = nullptr;
    // Objects of one kind were added, moved or removed; indices after a removed or
    // inserted one have moved.
    void (*objects_changed)(int kind) = nullptr;
    // The checkpoints or the lap lists changed.
    void (*gates_changed)() = nullptr;
};

enum { TRACK_EDIT_LISTENERS = 8 };

// Adds a consumer's table (a table already listening is kept once). The table is
// used, not copied: it must outlive its listening. False, with a log line naming the
// consumer, when every place is taken: the caller treats it as a start-up error.
bool track_edit_listen(const TrackEditListener *listener);
// Why the last table was refused ("" when none was), for the start-up's message.
const char *track_edit_listen_failure();
void track_edit_unlisten(const TrackEditListener *listener);
