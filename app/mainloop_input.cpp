// Input of one tick: the events due by the tick's deadline go to the control
// bindings, the binding capture, the menus and the view and function keys in a fixed
// order; then the bindings become the nine control channels and the channels are
// applied to the bike ridden from this machine.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/camera.h"
#include "app/capture.h"
#include "app/help_screens.h"
#include "app/mainloop.h"
#include "app/menus.h"
#include "app/views.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/client.h"
#include "platform/vrak.h"
#include "race/back_to_track.h"
#include "race/demo.h"
#include "race/race.h"
#include "sim/racer.h"
#include "sim/setup.h"
#include "track/track.h"

enum {
    KEY_LEFT_ALT = VRAK_KEY_BASE + 0x38,
    KEY_RIGHT_ALT = VRAK_KEY_BASE + 0x138,
    ENTER_CHAR = 13,
    TAB_CHAR = 9,
    CURSOR_LEFT = VRAK_MOUSE_LEFT,
};

// A control binding feeds one channel with a scale; value is the key's held state
// (0 or 1) or the axis reading mapped onto 0..1.
struct ControlBinding {
    KeyBinding Settings::*binding;
    ControlChannel channel;
    float scale;
};

static const ControlBinding control_bindings[] = {
    {&Settings::left_key, CH_STEER, 1},
    {&Settings::right_key, CH_STEER, -1},
    {&Settings::throttle_key, CH_THROTTLE, 1},
    {&Settings::front_brake_key, CH_FRONT_BRAKE, 1},
    {&Settings::rear_brake_key, CH_REAR_BRAKE, 1},
    {&Settings::upshift_key, CH_SHIFT, 1},
    {&Settings::downshift_key, CH_SHIFT, -1},
    {&Settings::clutch_key, CH_CLUTCH, 1},
    {&Settings::dab_key, CH_DAB, 1},
    {&Settings::back_up_key, CH_BACK_UP, 1},
    {&Settings::lean_forward_key, CH_LEAN, -1},
    {&Settings::lean_backward_key, CH_LEAN, 1},
};

enum { CONTROL_BINDINGS = sizeof control_bindings / sizeof control_bindings[0] };

static struct {
    InputState state;
    float binding_values[CONTROL_BINDINGS];
    bool alt_held[2]; // left, right
} input;

static bool is_yes(const ChoiceSetting &choice)
{
    return strcmp(choice.text(), "Yes") == 0;
}

static bool key_pressed(const KeyBinding &binding, const VrakEvent &ev)
{
    return ev.pressed && binding.key_code != 0 && binding.key_code == ev.code;
}

void controls_reset()
{
    for (float &v : input.binding_values)
        v = 0;
}

const InputState &input_state()
{
    return input.state;
}

void input_reset()
{
    input.state = InputState{};
    input_menu_seen();
}

void input_menu_seen()
{
    input.state.last_menu = menu_current();
}

void input_clear_channels()
{
    for (float &v : input.state.channels.value)
        v = 0;
}

void input_set_cursor(int x, int y)
{
    input.state.cursor_x = x;
    input.state.cursor_y = y;
}

void track_cursor(VrakAxis *x_axis, VrakAxis *y_axis)
{
    InputState &in = input.state;
    int x = x_axis ? vrak_axis_read(x_axis) : in.cursor_x;
    int y = y_axis ? vrak_axis_read(y_axis) : in.cursor_y;
    bool moved = x != in.cursor_x || y != in.cursor_y;
    in.cursor_x = x;
    in.cursor_y = y;
    if (menu_current() == MENU_NONE)
        return;
    if (in.mouse_drag) {
        if (moved)
            menu_key(MENU_DRAG);
    } else if (!binding_capture_active() && (x != in.hover_x || y != in.hover_y)) {
        in.hover_x = x;
        in.hover_y = y;
        int item = menu_item_at(x, y);
        if (item >= 0)
            menu_select(item);
    }
}

float axis_control_value(int reading, float low, float high)
{
    if (high == low)
        return 0;
    float v = (reading / 32768.0f - low) / (high - low);
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

int camera_choice_for_digit(int digit, int track_cameras)
{
    return std::min(digit, track_cameras) - 1;
}

// Follows the racer before (step -1) or after (+1) the followed one in the running
// order, stopping at either end. Only the cameras move: the slot driven here stays.
static void follow_neighbour(LoopState &loop, int step)
{
    bool may_spy = settings().spy || (net_connected() && net_warmup());
    if (main_loop_riding() && !may_spy)
        return;
    const RaceState &race = race_state();
    if (race.order_count <= 0)
        return;
    int count = std::min(race.order_count, (int)RACER_SLOTS);
    int followed = main_loop_followed_slot();
    int at = -1;
    for (int i = 0; i < count; i++)
        if (race.order[i].slot == followed)
            at = i;
    int next = at < 0 ? 0 : std::clamp(at + step, 0, count - 1);
    int slot = race.order[next].slot;
    if (slot >= 0 && slot < RACER_SLOTS)
        loop.followed_slot = slot;
}

bool console_key(const VrakEvent &ev)
{
    if (!key_pressed(settings().console_key, ev))
        return false;
    menu_open(MENU_CHAT);
    menu_select(0);
    return true;
}

bool race_view_keys(const VrakEvent &ev)
{
    const Settings &s = settings();
    LoopState &loop = main_loop_state_edit();
    if (key_pressed(s.pause_key, ev) && !net_connected()) {
        loop.paused = !loop.paused;
        return true;
    }
    if (key_pressed(s.step_key, ev) && loop.paused) {
        game_step();
        return true;
    }
    if (ev.code == TAB_CHAR && ev.pressed) {
        view_cycle();
        return true;
    }
    if (key_pressed(s.rewind_key, ev)) {
        seek_demo(-1);
        return true;
    }
    if (key_pressed(s.skip_key, ev)) {
        seek_demo(1);
        return true;
    }
    if (key_pressed(s.prev_key, ev)) {
        follow_neighbour(loop, -1);
        return true;
    }
    if (key_pressed(s.next_key, ev)) {
        follow_neighbour(loop, 1);
        return true;
    }
    // Only the rider ridden from here is ever moved; in a replay the key does nothing.
    if (key_pressed(s.back_to_track_key, ev)) {
        back_to_track(race_state().local_slot);
        return true;
    }
    return false;
}

bool screenshot_key(const VrakEvent &ev)
{
    if (!key_pressed(settings().screenshot_key, ev))
        return false;
    const LoopState &loop = main_loop_state();
    capture_screenshot(loop.frame_width, loop.frame_height);
    return true;
}

bool camera_digit_key(const VrakEvent &ev)
{
    if (!ev.pressed || ev.code < '0' || ev.code > '9')
        return false;
    camera_set_choice(camera_choice_for_digit(ev.code - '0', track_camera_count()));
    return true;
}

void toggle_full_screen(GameWindow *window)
{
    if (!window)
        return;
    Settings &s = settings_edit();
    if (vrak_is_full_screen(window)) {
        s.video_mode.selected = 1; // "Windowed"
        vrak_set_display(window, s.xres, s.yres, false);
        return;
    }
    // Back to the full-screen mode chosen before, or the desktop's.
    if (s.video_mode.selected == 1)
        s.video_mode.selected = 0;
    int width = 0, height = 0;
    if (s.video_mode.selected > 1)
        sscanf(s.video_mode.text(), "%dx%d", &width, &height);
    vrak_set_display(window, width, height, true);
}

// Alt+Enter switches between full screen and a window, as in most games; the Enter
// (and the character it types) goes no further.
static bool full_screen_key(GameWindow *window, const VrakEvent &ev)
{
    if (ev.code == KEY_LEFT_ALT || ev.code == KEY_RIGHT_ALT)
        input.alt_held[ev.code == KEY_RIGHT_ALT] = ev.pressed;
    if (!input.alt_held[0] && !input.alt_held[1])
        return false;
    if (ev.code == KEY_ENTER && ev.pressed)
        toggle_full_screen(window);
    return ev.code == KEY_ENTER || ev.code == ENTER_CHAR;
}

static void dispatch_event(GameWindow *window, const VrakEvent &ev)
{
    if (full_screen_key(window, ev))
        return;
    // The window's close button (or the window manager's close request) ends the
    // game from any view, through the normal shutdown, as players expect of a window.
    if (ev.code == VRAK_CLOSE && ev.pressed) {
        main_loop_request_quit();
        return;
    }
    InputState &in = input.state;
    if (menu_current() != in.last_menu) {
        in.last_menu = menu_current();
        menu_set_changed(true);
    }
    const Settings &s = settings();
    for (int i = 0; i < CONTROL_BINDINGS; i++) {
        const KeyBinding &b = s.*control_bindings[i].binding;
        if (b.key_code != 0 && b.key_code == ev.code)
            input.binding_values[i] = ev.pressed ? 1 : 0;
    }
    if (ev.code == CURSOR_LEFT)
        in.mouse_drag = ev.pressed;
    menu_hold_event(menu_pad_code(ev.code), ev.pressed);
    if (binding_capture_active() && ev.pressed) {
        binding_capture_key(window, ev.code);
        return;
    }
    if (!binding_capture_active() && help_screens_key(ev))
        return;
    // A pad works the menus too: its d-pad, "a", "b" and "start" become menu keys.
    int code = ev.pressed ? menu_pad_code(ev.code) : ev.code;
    if (code == ESC_KEY && ev.pressed) {
        int open = menu_current();
        if (open == MENU_NONE) {
            menu_open(MENU_MAIN);
            menu_select(0);
            // Offline, the rider's race waits, paused, until the menus close again.
            LoopState &loop = main_loop_state_edit();
            if (main_loop_riding() && !net_connected() && !loop.paused) {
                loop.paused = true;
                loop.paused_by_menu = true;
            }
        } else if (open == MENU_MAIN || open == MENU_QUIT || open == MENU_CHAT) {
            menu_close();
            menu_select(0);
        } else {
            // In a sub-menu Escape goes back one menu, as the pad's "back" does.
            code = MENU_BACK;
        }
    }
    if (menu_current() == MENU_NONE) {
        view().key(ev);
        return;
    }
    if (ev.pressed) {
        menu_key(code);
        view_title_without_track();
    }
}

void resolve_bindings(GameWindow *window)
{
    for (int i = 0; i < settings_binding_count(); i++) {
        KeyBinding *b = settings_binding(i);
        if (b->key_name && !b->key_code)
            b->key_code = vrak_key_code(window, b->key_name);
        else if (b->axis_name && !b->axis)
            b->axis = vrak_axis_open(window, b->axis_name);
    }
}

// A pad plugged in mid-race: bindings that named it work at once. A pad pulled out
// has released its buttons (events already queued) and its axes read as at rest.
// Either way the player is told.
static void notice_device_changes(GameWindow *window)
{
    static int seen_generation;
    int generation = vrak_device_generation();
    if (generation == seen_generation)
        return;
    seen_generation = generation;
    resolve_bindings(window);
    char line[256];
    while (vrak_device_notice(line, sizeof line))
        game_message(line);
}

void dispatch_tick_events(GameWindow *window, double deadline, double now)
{
    // Earlier ticks of a frame take only what happened before their moment; the
    // frame's last tick takes everything that is waiting.
    bool limited = deadline < now;
    VrakTime limit = vrak_seconds_to_time(deadline);
    VrakEvent ev;
    // Bounded by a queue's worth, so that a device that never stops sending (each
    // take pumps the window system again) cannot hold the game in one tick.
    for (int taken = 0; taken < VRAK_EVENT_QUEUE_SIZE; taken++) {
        if (!(limited ? vrak_next_event(window, limit, &ev) : vrak_poll_event(window, &ev)))
            break;
        dispatch_event(window, ev);
    }
    notice_device_changes(window);
}

void build_control_channels()
{
    const Settings &s = settings();
    ControlChannels &channels = input.state.channels;
    for (float &v : channels.value)
        v = 0;
    for (int i = 0; i < CONTROL_BINDINGS; i++) {
        const KeyBinding &b = s.*control_bindings[i].binding;
        // An axis of a pad that was pulled out leaves its control at rest, whatever
        // range the binding maps.
        if (b.axis)
            input.binding_values[i] =
                vrak_axis_connected(b.axis)
                    ? axis_control_value(vrak_axis_read(b.axis), b.axis_low, b.axis_high)
                    : 0;
        channels.value[control_bindings[i].channel] +=
            control_bindings[i].scale * input.binding_values[i];
    }
}

void apply_rider_controls()
{
    InputState &state = input.state;
    const float *ch = state.channels.value;
    const Settings &s = settings();
    if (race_state().time_trial && ch[CH_BACK_UP] > 0.5f && is_yes(s.time_trial_abort))
        time_trial_start();

    if (state.last_dab < 0.5f && ch[CH_DAB] >= 0.5f)
        state.dab_latch = !state.dab_latch;
    state.last_dab = ch[CH_DAB];

    // The inputs of this machine always go to the slot driven here.
    const RaceState &race = race_state();
    int slot = race.local_slot;
    const Racer *racer = slot >= 0 && slot < RACER_SLOTS ? race.racers[slot] : nullptr;
    if (!racer)
        return;
    RacerInput in;
    in.steer = is_yes(bike_setup().reverse_steering) ? -ch[CH_STEER] : ch[CH_STEER];
    in.front_brake = ch[CH_FRONT_BRAKE];
    in.rear_brake = ch[CH_REAR_BRAKE];
    in.throttle = ch[CH_THROTTLE];
    in.dab = is_yes(bike_setup().sticky_dab) ? (state.dab_latch ? 1.0f : 0.0f) : ch[CH_DAB];
    in.back_up = ch[CH_BACK_UP];
    in.lean = ch[CH_LEAN];
    in.clutch = clutch_from_lever(racer->clutch, ch[CH_CLUTCH]);
    in.shift = ch[CH_SHIFT] > 0.5f ? 1 : ch[CH_SHIFT] < -0.5f ? -1 : 0;
    race_set_input(slot, in);
}
