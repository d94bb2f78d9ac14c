// The editor view's state and behaviour: the camera that flies over the track, the
// keys and the pointer that choose and use the tools, the undo and redo stacks, and
// what happens when a track is loaded (its "edinfo" read back) and when the view
// is left (the ground refreshed, the racers put back on it). Drawing is in
// editor_draw.cpp, the tools in editor_tools.cpp, the files in editor_files.cpp.
#include "editor/editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/messages.h"
#include "editor/editor_draw.h"
#include "editor/editor_local.h"
#include "editor/pov_export.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "render/terrain_render.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// Keys held to fly (set-1 scan codes on the platform's key base).
enum {
    SCAN_UP = VRAK_KEY_BASE + 0x148,
    SCAN_DOWN = VRAK_KEY_BASE + 0x150,
    SCAN_LEFT = VRAK_KEY_BASE + 0x14b,
    SCAN_RIGHT = VRAK_KEY_BASE + 0x14d,
    SCAN_PAGE_UP = VRAK_KEY_BASE + 0x149,
    SCAN_PAGE_DOWN = VRAK_KEY_BASE + 0x151,
    SCAN_HOME = VRAK_KEY_BASE + 0x147,
    SCAN_END = VRAK_KEY_BASE + 0x14f,
    SCAN_LEFT_SHIFT = VRAK_KEY_BASE + 0x2a,
    SCAN_RIGHT_SHIFT = VRAK_KEY_BASE + 0x36,
    SCAN_DELETE = VRAK_KEY_BASE + 0x153,
    SCAN_F1 = VRAK_KEY_BASE + 0x3b,
    SCAN_F2 = VRAK_KEY_BASE + 0x3c,
};

enum Held {
    HELD_FORWARD,
    HELD_BACK,
    HELD_LEFT,
    HELD_RIGHT,
    HELD_UP,
    HELD_DOWN,
    HELD_PITCH_UP,
    HELD_PITCH_DOWN,
    HELD_FAST,
    HELD_KEYS
};

static struct {
    EditorState state;
    std::vector<TrackEdit> undo, redo;
    bool held[HELD_KEYS];
    bool painting;       // the left button is held with a brush or paint tool
    bool dragging;       // the left button is held on a selected object or gate
    TrackEdit drag_undo; // what puts the dragged thing back where it was
    float grab[2];       // from the pointer's ground point to the dragged thing (x, z)
    float grab_from[2];  // the ground point where the drag began
    bool looking;        // the right button is held: the pointer turns the camera
    int look_x, look_y;  // the pointer where the look began
    bool help;
    // The heights changed since the view was entered, over these sample
    // rectangles (first column, first row, last column, last row).
    std::vector<std::array<int, 4>> ground_edits;
    std::string message;
    EditorPointer pointer;
} ed;

static void note_ground_edit(const TrackEdit &e)
{
    if (e.kind == TRACK_EDIT_HEIGHTS)
        ed.ground_edits.push_back({e.first_column, e.first_row, e.last_column, e.last_row});
}

EditorState &editor_state()
{
    return ed.state;
}

// ---------------------------------------------------------------------------
// Undo and redo

void editor_push_undo(TrackEdit undo)
{
    if (undo.kind == TRACK_EDIT_NOTHING)
        return;
    note_ground_edit(undo);
    ed.undo.push_back(std::move(undo));
    if (ed.undo.size() > EDITOR_UNDO_DEPTH)
        ed.undo.erase(ed.undo.begin());
    ed.redo.clear();
}

// Applies the top of one stack and puts what reverses it on the other.
static bool swap_step(std::vector<TrackEdit> *from, std::vector<TrackEdit> *to)
{
    if (from->empty())
        return false;
    TrackEdit back;
    bool ok = track_edit_apply(from->back(), &back);
    from->pop_back();
    if (!ok)
        return false;
    note_ground_edit(back);
    // An object put back (a redone placing, an undone deletion) is selected again.
    EditorState &s = ed.state;
    if (back.kind == TRACK_EDIT_REMOVE_OBJECT)
        s.selection_kind = back.object_kind, s.selection_index = back.index;
    to->push_back(std::move(back));
    // A selection may now name something that moved away or is gone.
    if (!editor_selection_exists(s.selection_kind, s.selection_index))
        s.selection_kind = EDITOR_NONE, s.selection_index = -1;
    return true;
}

bool editor_undo()
{
    return swap_step(&ed.undo, &ed.redo);
}

bool editor_redo()
{
    return swap_step(&ed.redo, &ed.undo);
}

int editor_undo_depth()
{
    return (int)ed.undo.size();
}

int editor_redo_depth()
{
    return (int)ed.redo.size();
}

void editor_clear_history()
{
    ed.undo.clear();
    ed.redo.clear();
}

// ---------------------------------------------------------------------------
// The camera

// Above the first starting gate, looking along the grid, or over the field's
// middle when the track has no gates.
static EditorCamera default_camera()
{
    EditorCamera c{};
    const Terrain *t = track_terrain();
    float mid = t ? t->extent / 2 : 0;
    c.x = mid, c.z = mid;
    c.yaw = 0;
    const TimingTables &g = timing_tables();
    if (g.starting_gate_count > 0) {
        const StartingGate &s = g.starting_gates[0];
        // Bikes face (-sin a, -cos a): stand behind them.
        c.x = s.x + sinf(s.angle) * 60;
        c.z = s.z + cosf(s.angle) * 60;
        c.yaw = s.angle;
    }
    c.y = (t ? terrain_height(t, c.x, c.z) : 0) + 40;
    c.pitch = -0.35f;
    return c;
}

static void camera_tick()
{
    EditorCamera &c = ed.state.camera;
    float speed = (ed.held[HELD_FAST] ? 160.0f : 40.0f) * (float)TICK;
    float turn = 1.5f * (float)TICK;
    float fx = -sinf(c.yaw), fz = -cosf(c.yaw);
    float move = (ed.held[HELD_FORWARD] ? 1.0f : 0.0f) - (ed.held[HELD_BACK] ? 1.0f : 0.0f);
    c.x += fx * move * speed;
    c.z += fz * move * speed;
    c.yaw += ((ed.held[HELD_LEFT] ? 1.0f : 0.0f) - (ed.held[HELD_RIGHT] ? 1.0f : 0.0f)) * turn;
    c.y += ((ed.held[HELD_UP] ? 1.0f : 0.0f) - (ed.held[HELD_DOWN] ? 1.0f : 0.0f)) * speed;
    c.pitch +=
        ((ed.held[HELD_PITCH_UP] ? 1.0f : 0.0f) - (ed.held[HELD_PITCH_DOWN] ? 1.0f : 0.0f)) * turn;
    if (ed.looking) {
        c.yaw -= (ed.pointer.x - ed.look_x) * 0.005f;
        c.pitch -= (ed.pointer.y - ed.look_y) * 0.005f;
        ed.look_x = ed.pointer.x, ed.look_y = ed.pointer.y;
    }
    c.pitch = std::clamp(c.pitch, -1.55f, 1.55f);
    c.yaw = std::remainder(c.yaw, 2 * (float)M_PI);
    // Never under the ground, never far outside the field.
    if (const Terrain *t = track_terrain()) {
        c.x = std::clamp(c.x, -500.0f, t->extent + 500);
        c.z = std::clamp(c.z, -500.0f, t->extent + 500);
        c.y = std::clamp(c.y, terrain_height(t, c.x, c.z) + 2, 2 * EDITOR_HEIGHT_LIMIT);
    }
}

// ---------------------------------------------------------------------------
// Tools at the pointer

static bool brush_tool(int tool)
{
    return tool <= TOOL_PAINT;
}

static int object_kind_of(int tool)
{
    switch (tool) {
    case TOOL_STATUE:
        return TRACK_OBJECT_STATUE;
    case TOOL_BILLBOARD:
        return TRACK_OBJECT_BILLBOARD;
    case TOOL_DECAL:
        return TRACK_OBJECT_DECAL;
    case TOOL_GATE:
        return EDITOR_GATE;
    }
    return EDITOR_NONE;
}

static const char *const tool_names[EDITOR_TOOLS] = {"raise",    "lower", "smooth", "flatten",
                                                     "gradient", "paint", "statue", "billboard",
                                                     "decal",    "gate"};

const char *editor_tool_name(int tool)
{
    return tool >= 0 && tool < EDITOR_TOOLS ? tool_names[tool] : "?";
}

const std::string &editor_message()
{
    return ed.message;
}

bool editor_help_shown()
{
    return ed.help;
}

static void say(const std::string &text)
{
    ed.message = text;
}

// How far one tick of a brush goes.
static float brush_amount(const EditorState &s)
{
    if (s.tool == TOOL_RAISE || s.tool == TOOL_LOWER)
        return s.strength * (float)TICK;
    return std::min(1.0f, s.strength * (float)TICK / 2);
}

static void press_left(const float ground[3], bool on_ground)
{
    EditorState &s = ed.state;
    if (!on_ground)
        return;
    if (brush_tool(s.tool)) {
        if (s.tool == TOOL_GRADIENT && s.gradient_points < 2) {
            say("Pick the gradient's two ends first (K)");
            return;
        }
        editor_stroke_begin();
        ed.painting = true;
        return;
    }
    int kind = object_kind_of(s.tool);
    // What stands under the pointer on the screen, else what is near the ground
    // point.
    int near = editor_pick_object(kind, ed.pointer);
    if (near < 0)
        near = editor_nearest(kind, ground[0], ground[2], 6);
    if (near >= 0) {
        s.selection_kind = kind, s.selection_index = near;
        ed.dragging = true;
        ed.drag_undo = TrackEdit{};
        float at[3];
        editor_selection_position(s, at);
        ed.grab[0] = at[0] - ground[0], ed.grab[1] = at[2] - ground[2];
        ed.grab_from[0] = ground[0], ed.grab_from[1] = ground[2];
        return;
    }
    TrackEdit undo;
    int index = -1;
    bool ok = kind == EDITOR_GATE
                  ? editor_add_gate(ground[0], ground[2], s.camera.yaw, &undo, &index)
                  : editor_place_object(kind, s, ground[0], ground[2], &undo, &index);
    if (!ok) {
        say(std::string("Can't place a ") + tool_names[s.tool] + " here");
        return;
    }
    editor_push_undo(std::move(undo));
    s.selection_kind = kind, s.selection_index = index;
    say(std::string("Placed a ") + tool_names[s.tool]);
}

static void release_left()
{
    if (ed.painting) {
        ed.painting = false;
        editor_push_undo(editor_stroke_end());
    }
    if (ed.dragging) {
        ed.dragging = false;
        editor_push_undo(std::move(ed.drag_undo));
        ed.drag_undo = TrackEdit{};
    }
}

static void drag_to(const float ground[3])
{
    // A click that does not move the pointer only selects.
    if (ed.drag_undo.kind == TRACK_EDIT_NOTHING &&
        std::hypot(ground[0] - ed.grab_from[0], ground[2] - ed.grab_from[1]) < 0.5f)
        return;
    TrackEdit undo;
    if (!editor_move_selected(ed.state, ground[0] + ed.grab[0], ground[2] + ed.grab[1], &undo))
        return;
    // The first move of a drag knows where it started: that is the one undo.
    if (ed.drag_undo.kind == TRACK_EDIT_NOTHING)
        ed.drag_undo = std::move(undo);
}

void editor_tick(const EditorPointer &pointer)
{
    ed.pointer = pointer;
    if (!track_terrain())
        return;
    camera_tick();
    float ground[3];
    bool on_ground = editor_pick(pointer, ground);
    if (ed.painting && on_ground)
        editor_stroke_step(ed.state, ground[0], ground[2], brush_amount(ed.state));
    if (ed.dragging && on_ground)
        drag_to(ground);
}

// ---------------------------------------------------------------------------
// Keys

static void step_item(int by)
{
    EditorState &s = ed.state;
    if (s.tool == TOOL_PAINT) {
        const Terrain *t = track_terrain();
        int n = t ? t->tile_count : 1;
        s.tile = ((s.tile + by) % n + n) % n;
        return;
    }
    int kind = object_kind_of(s.tool);
    if (kind < 0 || kind > TRACK_OBJECT_DECAL)
        return;
    const std::vector<std::string> &list = editor_item_list(kind);
    if (list.empty())
        return;
    int at = (int)(std::find(list.begin(), list.end(), s.item[kind]) - list.begin());
    int n = (int)list.size();
    at = at >= n ? (by > 0 ? 0 : n - 1) : ((at + by) % n + n) % n;
    s.item[kind] = list[at];
}

static void pick_point()
{
    EditorState &s = ed.state;
    float ground[3];
    if (!editor_pick(ed.pointer, ground))
        return;
    if (s.tool == TOOL_FLATTEN) {
        s.flatten_height = ground[1];
        char text[80];
        snprintf(text, sizeof text, "Flatten to %.2f ft", ground[1]);
        say(text);
    } else if (s.tool == TOOL_GRADIENT) {
        int k = s.gradient_points >= 2 ? 0 : s.gradient_points;
        for (int i = 0; i < 3; i++)
            s.gradient[k][i] = ground[i];
        s.gradient_points = k + 1;
        say(k == 0 ? "Gradient: first end picked" : "Gradient: both ends picked");
    }
}

// The record is taken by reference: it is filled by the call in the same argument
// list, which must have run before it is moved onto the stack.
static void change(bool ok, TrackEdit &undo, const char *what)
{
    if (!ok) {
        say(std::string("Can't ") + what);
        return;
    }
    editor_push_undo(std::move(undo));
    say(what);
}

static bool selection_key(int code)
{
    EditorState &s = ed.state;
    if (s.selection_kind == EDITOR_NONE)
        return false;
    TrackEdit undo;
    float ground[3];
    switch (code) {
    case 'q':
    case 'e':
        change(editor_turn_selected(s, code == 'q' ? (float)M_PI / 12 : -(float)M_PI / 12, &undo),
               undo, "turn");
        return true;
    case 'm':
        if (editor_pick(ed.pointer, ground))
            change(editor_move_selected(s, ground[0], ground[2], &undo), undo, "move");
        return true;
    case 'x':
    case SCAN_DELETE:
        change(editor_delete_selected(s, &undo), undo, "delete");
        s.selection_kind = EDITOR_NONE, s.selection_index = -1;
        return true;
    }
    if (s.selection_kind != EDITOR_GATE)
        return false;
    switch (code) {
    case 'w':
    case 'n':
        change(editor_widen_gate(s.selection_index, code == 'w' ? 2.0f : -2.0f, &undo), undo,
               code == 'w' ? "widen" : "narrow");
        return true;
    case '<':
    case '>': {
        int by = code == '>' ? 1 : -1;
        bool ok = editor_reorder_gate(s.selection_index, by, &undo);
        change(ok, undo, "reorder the gates");
        if (ok)
            s.selection_index += by;
        return true;
    }
    }
    return false;
}

static bool held_key(const VrakEvent &ev)
{
    static const struct {
        int code;
        Held held;
    } keys[] = {
        {SCAN_UP, HELD_FORWARD},       {SCAN_DOWN, HELD_BACK},      {SCAN_LEFT, HELD_LEFT},
        {SCAN_RIGHT, HELD_RIGHT},      {SCAN_PAGE_UP, HELD_UP},     {SCAN_PAGE_DOWN, HELD_DOWN},
        {SCAN_HOME, HELD_PITCH_UP},    {SCAN_END, HELD_PITCH_DOWN}, {SCAN_LEFT_SHIFT, HELD_FAST},
        {SCAN_RIGHT_SHIFT, HELD_FAST},
    };
    for (const auto &k : keys) {
        if (k.code == ev.code) {
            ed.held[k.held] = ev.pressed;
            return true;
        }
    }
    return false;
}

bool editor_key(const VrakEvent &ev, const EditorPointer &pointer)
{
    ed.pointer = pointer;
    if (!track_terrain())
        return false;
    if (held_key(ev))
        return true;
    if (ev.code == VRAK_MOUSE_LEFT) {
        float ground[3];
        bool on_ground = editor_pick(pointer, ground);
        if (ev.pressed)
            press_left(ground, on_ground);
        else
            release_left();
        return true;
    }
    if (ev.code == VRAK_MOUSE_RIGHT) {
        ed.looking = ev.pressed;
        ed.look_x = pointer.x, ed.look_y = pointer.y;
        return true;
    }
    if (!ev.pressed)
        return false;
    EditorState &s = ed.state;
    int code = ev.code;
    if (code >= '0' && code <= '9') {
        int tool = code == '0' ? TOOL_GATE : code - '1';
        release_left();
        s.tool = tool;
        say(std::string("Tool: ") + tool_names[tool]);
        return true;
    }
    if (selection_key(code))
        return true;
    switch (code) {
    case 'h':
    case '?':
    case SCAN_F1:
        ed.help = !ed.help;
        return true;
    case '[':
    case ']':
        s.radius = std::clamp(code == ']' ? s.radius * 1.25f : s.radius / 1.25f, EDITOR_BRUSH_MIN,
                              EDITOR_BRUSH_MAX);
        return true;
    case '-':
    case '=':
    case '+':
        s.strength = std::clamp(code == '-' ? s.strength / 1.25f : s.strength * 1.25f,
                                EDITOR_STRENGTH_MIN, EDITOR_STRENGTH_MAX);
        return true;
    case ',':
    case '.':
        step_item(code == '.' ? 1 : -1);
        return true;
    case 'k':
        pick_point();
        return true;
    case 'z':
        release_left();
        say(editor_undo() ? "Undone" : "Nothing to undo");
        return true;
    case 'y':
    case 'Z':
        release_left();
        say(editor_redo() ? "Redone" : "Nothing to redo");
        return true;
    case 'c':
        s.selection_kind = EDITOR_NONE, s.selection_index = -1;
        return true;
    case 'S':
    case SCAN_F2:
        release_left();
        editor_save();
        say(ed.message.empty() ? "Saved" : ed.message);
        return true;
    case 'P': {
        const char *dir = track_directory();
        std::string name = std::string("@") + (dir ? dir : "") + "/track.pov";
        PovView view{s.camera.x, s.camera.y, s.camera.z, s.camera.yaw, s.camera.pitch};
        bool ok = dir && pov_export_file(name.c_str(), &view);
        say(ok ? "Wrote " + name.substr(1) : "Can't write " + name.substr(1));
        return true;
    }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Entering and leaving, tracks coming and going

void editor_enter()
{
    if (!track_terrain())
        return;
    ed.ground_edits.clear();
    for (bool &h : ed.held)
        h = false;
    ed.looking = false;
    say("Track editor: H for help");
}

// Whether a changed rectangle of samples reaches the course: within a gate's
// width of the line from each checkpoint of the lap to the next.
static bool course_edited()
{
    const Terrain *t = track_terrain();
    const TimingTables &g = timing_tables();
    if (!t || g.normal_lap_count < 2)
        return !ed.ground_edits.empty();
    const int32_t *lap = g.lap_entries + g.first_lap_count;
    for (const auto &r : ed.ground_edits) {
        float x0 = r[0] * t->cell, z0 = r[1] * t->cell, x1 = r[2] * t->cell, z1 = r[3] * t->cell;
        for (int i = 0; i < g.normal_lap_count; i++) {
            const TimingGate &a = g.checkpoints[lap[i] % TIMING_ONLY_FLAG];
            const TimingGate &b =
                g.checkpoints[lap[(i + 1) % g.normal_lap_count] % TIMING_ONLY_FLAG];
            // Points along the leg, every few feet, against the rectangle grown by the
            // gate's half width.
            float len = std::hypot(b.x - a.x, b.z - a.z), reach = std::max(a.radius, b.radius);
            int steps = std::max(1, (int)(len / 4));
            for (int k = 0; k <= steps; k++) {
                float u = (float)k / steps;
                float x = a.x + (b.x - a.x) * u, z = a.z + (b.z - a.z) * u;
                if (x >= x0 - reach && x <= x1 + reach && z >= z0 - reach && z <= z1 + reach)
                    return true;
            }
        }
    }
    return false;
}

// How long "ruttmoor-sim seed" takes grows with the lap: Millbrook's, about 1700 ft,
// took 87 s of processor time (one core).
constexpr double SEED_SECONDS_PER_FOOT = 0.05;

static std::string relearn_advice()
{
    const TimingTables &g = timing_tables();
    double lap = 0;
    for (int i = 0; i < g.checkpoint_count; i++) {
        const TimingGate &a = g.checkpoints[i], &b = g.checkpoints[(i + 1) % g.checkpoint_count];
        lap += std::hypot(a.x - b.x, a.z - b.z);
    }
    int minutes = std::max(1, (int)std::lround(lap * SEED_SECONDS_PER_FOOT / 60));
    char text[300];
    snprintf(text, sizeof text,
             "The course's ground changed: to re-learn the computer riders' lines run "
             "'ruttmoor-sim seed %.100s' (about %d minute%s)",
             track_directory() ? track_directory() : "", minutes, minutes == 1 ? "" : "s");
    return text;
}

void editor_leave()
{
    release_left();
    ed.looking = false;
    Terrain *t = track_terrain();
    if (!t)
        return;
    // The whole ground drawn anew, then every bike stands on it again.
    mark_terrain_dirty(t, 0, 0, t->grid_size - 1, t->grid_size - 1);
    rebuild_split_radii(-1);
    race_settle_racers();
    if (course_edited())
        game_message(relearn_advice().c_str());
    ed.ground_edits.clear();
}

static void track_loaded()
{
    EditorState fresh;
    fresh.camera = default_camera();
    for (int k = 0; k < 3; k++) {
        const std::vector<std::string> &list = editor_item_list(k);
        if (!list.empty())
            fresh.item[k] = list[0];
    }
    // The first model a track's own statues use is the likeliest to be wanted.
    const Track &t = track();
    for (size_t i = t.statue_file_first; i < t.statues.size(); i++)
        if (t.statues[i].model_name) {
            fresh.item[TRACK_OBJECT_STATUE] = t.statues[i].model_name;
            break;
        }
    editor_load_edinfo(&fresh);
    ed.state = fresh;
    editor_clear_history();
    ed.painting = ed.dragging = false;
}

static void track_freed()
{
    release_left();
    editor_clear_history();
}

static const RaceObserver observer = {
    .name = "editor",
    .track_loaded = track_loaded,
    .track_freed = track_freed,
};

bool editor_start()
{
    return race_add_observer(&observer);
}
