// The views' table and the view shown. Each row's drawing, tick and keys are put
// together here from the cameras (app/camera.h), the HUD (render/hud.h), the title
// screen and the keys the main loop shares between views (app/mainloop.h).
#include "app/views.h"

#include "app/camera.h"
#include "app/mainloop.h"
#include "app/title.h"
#include "core/options.h"
#include "editor/editor.h"
#include "net/client.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "render/hud.h"
#include "render/scene.h"
#include "sim/racer.h"

static struct {
    ViewMode current = RiderView;
} views;

static const Racer *followed_racer()
{
    int slot = main_loop_followed_slot();
    return slot == NO_SLOT ? nullptr : race_state().racers[slot];
}

static void draw_instruments_unless_hidden()
{
    if (!startup_options().hidden_hud)
        draw_instruments(main_loop_followed_slot());
}

// ---------------------------------------------------------------------------
// The race views

// Down in a crash, the rider's eyes would tumble with the body: the camera draws
// back to watch the fallen rider until the rider is on the bike again.
static void draw_rider()
{
    const Racer *racer = followed_racer();
    if (racer && racer->crash_countdown > 0) {
        draw_fallen_rider_view(racer);
    } else {
        camera_rider_seated();
        if (racer) {
            const LoopState &loop = main_loop_state();
            first_person_view(main_loop_followed_slot(), loop.frame_width, loop.frame_height);
        }
    }
    draw_instruments_unless_hidden();
}

static void draw_chase()
{
    draw_chase_view(followed_racer(), main_loop_riding());
    draw_instruments_unless_hidden();
}

static void draw_free()
{
    draw_free_view();
    // Whom the camera follows, when it is a replayed rider with a name.
    const Racer *followed = followed_racer();
    if (camera_following() && followed &&
        race_state().kind[main_loop_followed_slot()] == Replayed && followed->rider_name[0])
        draw_status_line(28, followed->rider_name);
}

// The controls ride the bike when the followed racer is ridden from here, else they
// move the view's camera (the rider's eyes have none).
static bool rider_tick(bool menu_open)
{
    if (!menu_open && main_loop_riding())
        apply_rider_controls();
    return true;
}

static bool chase_tick(bool menu_open)
{
    if (menu_open)
        return true;
    if (main_loop_riding())
        apply_rider_controls();
    else
        orbit_controls(input_state().channels);
    return true;
}

static bool free_tick(bool menu_open)
{
    if (menu_open)
        return true;
    if (main_loop_riding())
        apply_rider_controls();
    else
        free_camera_tick(input_state().channels, followed_racer(), main_loop_state().paused);
    return true;
}

static bool race_view_key(const VrakEvent &ev)
{
    return console_key(ev) || race_view_keys(ev) || screenshot_key(ev) || camera_digit_key(ev);
}

// ---------------------------------------------------------------------------
// The track editor's row (editor/editor.h). Of the loop's view keys it keeps only
// Tab: the letters it types would otherwise also reach the race's key bindings.

static EditorPointer editor_pointer()
{
    const InputState &in = input_state();
    const LoopState &loop = main_loop_state();
    return {in.cursor_x, in.cursor_y, loop.frame_width, loop.frame_height};
}

static void draw_editor()
{
    editor_draw(editor_pointer());
}

static bool editor_view_tick(bool)
{
    editor_tick(editor_pointer());
    // Offline the race stands still while the track is edited; a network race
    // cannot wait.
    return net_connected();
}

static bool editor_view_key(const VrakEvent &ev)
{
    return editor_key(ev, editor_pointer()) || (ev.code == '\t' && race_view_keys(ev));
}

static bool editor_available()
{
    return startup_options().editor;
}

// ---------------------------------------------------------------------------
// The title screen: no race, and only the console opens.

static void draw_title()
{
    draw_title_screen("");
}

static bool title_tick(bool)
{
    return true;
}

// ---------------------------------------------------------------------------

// In the order of ViewMode, which is the order Tab goes round.
static constexpr ViewRow rows[VIEW_MODES] = {
    {
        .mode = RiderView,
        .name = "rider",
        .draw = draw_rider,
        .tick = rider_tick,
        .key = race_view_key,
        .cycled = true,
        .race = true,
        .rideable = true,
        .engines = true,
    },
    {
        .mode = EditorView,
        .name = "editor",
        .draw = draw_editor,
        .tick = editor_view_tick,
        .key = editor_view_key,
        .enter = editor_enter,
        .leave = editor_leave,
        .available = editor_available,
        .cycled = true,
        .race = true,
        .rideable = true,
    },
    {
        .mode = ChaseView,
        .name = "chase",
        .draw = draw_chase,
        .tick = chase_tick,
        .key = race_view_key,
        .cycled = true,
        .race = true,
        .rideable = true,
        .camera_ear = true,
        .engines = true,
    },
    {
        .mode = FreeView,
        .name = "free",
        .draw = draw_free,
        .tick = free_tick,
        .key = race_view_key,
        .cycled = true,
        .race = true,
        .camera_ear = true,
        .engines = true,
    },
    {
        .mode = TitleView,
        .name = "title",
        .draw = draw_title,
        .tick = title_tick,
        .key = console_key,
        .engines = true,
    },
};

static constexpr bool rows_in_order()
{
    for (int i = 0; i < VIEW_MODES; i++)
        if (rows[i].mode != i)
            return false;
    return true;
}
static_assert(rows_in_order(), "the views' rows follow ViewMode");

ViewMode view_current()
{
    return views.current;
}

const ViewRow &view()
{
    return rows[views.current];
}

void view_reset()
{
    views.current = RiderView;
}

void view_switch(ViewMode mode)
{
    if (mode == views.current)
        return;
    if (rows[views.current].leave)
        rows[views.current].leave();
    views.current = mode;
    if (rows[mode].enter)
        rows[mode].enter();
}

void view_cycle()
{
    if (!rows[views.current].cycled)
        return;
    int next = views.current;
    do
        next = (next + 1) % VIEW_MODES;
    while (!rows[next].cycled || (rows[next].available && !rows[next].available()));
    view_switch((ViewMode)next);
}

void view_adjust()
{
    bool loaded = race_track_loaded();
    ViewMode mode = views.current;
    if (loaded && mode == TitleView)
        mode = RiderView;
    if (main_loop_riding() && !rows[mode].rideable)
        mode = RiderView;
    if (!followed_racer())
        mode = FreeView;
    if (!loaded)
        mode = TitleView;
    view_switch(mode);
}

void view_title_without_track()
{
    if (!race_track_loaded())
        view_switch(TitleView);
}
