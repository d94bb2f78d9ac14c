// What the editor's files share: its state, the tools' operations on the loaded
// track (no drawing, so tests run them without a window), saving and "edinfo".
#pragma once

#include <string>
#include <vector>

#include "track/track_edit.h"

struct Terrain;

enum EditorTool {
    TOOL_RAISE,
    TOOL_LOWER,
    TOOL_SMOOTH,
    TOOL_FLATTEN,
    TOOL_GRADIENT,
    TOOL_PAINT,
    TOOL_STATUE,
    TOOL_BILLBOARD,
    TOOL_DECAL,
    TOOL_GATE,
    EDITOR_TOOLS,
};

// Heights are kept within this many feet of 0: the saved field spreads 65536
// steps over its range, so a wider one would lose the ground's detail.
constexpr float EDITOR_HEIGHT_LIMIT = 4096;
constexpr float EDITOR_BRUSH_MIN = 1, EDITOR_BRUSH_MAX = 200;         // radius, ft
constexpr float EDITOR_STRENGTH_MIN = 0.5f, EDITOR_STRENGTH_MAX = 64; // ft per second
enum { EDITOR_UNDO_DEPTH = 256 };

// No selection: kind -1. Kinds are TrackObjectKind, or EDITOR_GATE for a checkpoint.
enum { EDITOR_NONE = -1, EDITOR_GATE = 3 };

struct EditorCamera {
    float x, y, z;
    float yaw, pitch; // radians; yaw 0 looks north (-z), pitch up is positive
};

struct EditorState {
    EditorCamera camera{};
    int tool = TOOL_RAISE;
    float radius = 12;
    float strength = 4;
    int tile = 0;                     // tile type painted
    std::string item[3];              // statue model, billboard and decal texture
    float flatten_height = 0;         // the flatten tool's picked height
    float gradient[2][3] = {};        // the gradient's two picked points
    int gradient_points = 0;          // how many are picked (0..2)
    int selection_kind = EDITOR_NONE; // what is selected
    int selection_index = -1;
};

// ---------------------------------------------------------------------------
// Tools (editor_tools.cpp)

// The heights a brush gives over the samples within radius of (x, z), clipped to
// the field: an inclusive rectangle and its values row by row. amount is how far
// this step goes (ft for raise and lower, a 0..1 share for the others). False when
// the circle misses the field.
struct HeightPatch {
    int c0, r0, c1, r1;
    std::vector<float> heights;
};
bool editor_brush_patch(const Terrain &t, const EditorState &s, float x, float z, float amount,
                        HeightPatch *out);
// Paints the tiles whose centres lie within the brush.
bool editor_paint(const EditorState &s, float x, float z, TrackEdit *undo);

// A stroke: the track's changes from a press of the button to its release become
// one undo step. begin notes the ground, step applies one tick of the tool, end
// gives the step's undo record (kind NOTHING when nothing changed).
void editor_stroke_begin();
bool editor_stroke_step(const EditorState &s, float x, float z, float amount);
TrackEdit editor_stroke_end();

// Objects and gates at a point: each hands back its undo record.
bool editor_place_object(int kind, const EditorState &s, float x, float z, TrackEdit *undo,
                         int *index);
// The object of a kind (or the gate) nearest the point within reach; -1 when none.
int editor_nearest(int kind, float x, float z, float reach);
bool editor_move_selected(const EditorState &s, float x, float z, TrackEdit *undo);
bool editor_turn_selected(const EditorState &s, float radians, TrackEdit *undo);
bool editor_delete_selected(const EditorState &s, TrackEdit *undo);
// Gates: added where the pointer is, facing along the course the camera looks;
// widened; moved one place later in the lap order (the lap lists are laid out
// anew, keeping which checkpoints only time).
bool editor_add_gate(float x, float z, float facing, TrackEdit *undo, int *index);
bool editor_widen_gate(int index, float by, TrackEdit *undo);
bool editor_reorder_gate(int index, int by, TrackEdit *undo);

// The names offered for statues (models) and for billboards and decals (textures).
const std::vector<std::string> &editor_item_list(int kind);

// A data name without the ".gz" or ".scram" the reader adds on its own
// (editor_files.cpp).
std::string editor_plain_name(std::string name);
bool editor_ends_with(const std::string &s, const char *suffix);

// ---------------------------------------------------------------------------
// Undo (editor.cpp)

// A change made: onto the undo stack, the redo stack cleared.
void editor_push_undo(TrackEdit undo);
bool editor_undo();
bool editor_redo();
int editor_undo_depth();
int editor_redo_depth();
void editor_clear_history();
EditorState &editor_state();

// ---------------------------------------------------------------------------
// Files (editor_files.cpp)

// Writes the track's files (copying a shipped track to the home folder first) and
// "edinfo"; false after a message when anything could not be written.
bool editor_save();
// The directory a shipped track is copied to ("millbrook" -> "millbrook-edit").
std::string editor_copy_name(const std::string &directory);
// "edinfo" as text, and read back over a state: lines that make no sense are
// passed over with a log line, the rest kept. Camera positions outside the field
// and numbers out of range are refused.
std::string editor_format_edinfo(const EditorState &s);
void editor_parse_edinfo(const char *text, size_t size, EditorState *s);
// Whether a selection names something on the loaded track (kind -1: none, which does).
bool editor_selection_exists(int kind, int index);
// Reads "@<track>/edinfo" over the state when there is one.
void editor_load_edinfo(EditorState *s);
