// The main loop: one pass per frame. It adjusts the view, draws the frame, sets the
// engine-sound levels, paces the frame against the clock (at least one tick, at most
// 0.125 s of game time), keeps the frame statistics, and runs the ticks that came
// due. Per-event dispatch and the control bindings live in app/mainloop_input.cpp.
#include "app/mainloop.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "app/camera.h"
#include "app/capture.h"
#include "app/help_screens.h"
#include "app/hosting.h"
#include "app/menus.h"
#include "app/pad_feedback.h"
#include "app/views.h"
#include "core/constants.h"
#include "core/datafile.h"
#include "core/game_clock.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/client.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "track/gates.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/render_stats.h"
#include "render/scene.h"
#include "render/terrain_render.h"
#include "sim/racer.h"
#include "sound/engine_feed.h"

static LoopState loop;
static FrameStats stats;

// Written from signal handlers: nothing but this flag may be touched there.
static volatile sig_atomic_t quit_requested;

static struct {
    GameWindow *window;
    VrakAudio *audio;
    DataFile *record_audio;
    VrakAxis *cursor_x_axis;
    VrakAxis *cursor_y_axis;
    bool lineup_ready; // warp restarts rotate this lineup
    int lineup[RACER_SLOTS];
} env;

static double clock_now()
{
    return vrak_time_to_seconds(vrak_clock());
}

int main_loop_followed_slot()
{
    const RaceState &race = race_state();
    int slot = loop.followed_slot;
    if (slot >= 0 && slot < RACER_SLOTS && race.racers[slot])
        return slot;
    slot = race.local_slot;
    return slot >= 0 && slot < RACER_SLOTS ? slot : NO_SLOT;
}

static int followed_slot()
{
    return main_loop_followed_slot();
}

static const Racer *followed_racer()
{
    int slot = followed_slot();
    return slot == NO_SLOT ? nullptr : race_state().racers[slot];
}

bool main_loop_riding()
{
    const RaceState &race = race_state();
    int slot = followed_slot();
    return slot != NO_SLOT && slot == race.local_slot && race.kind[slot] == LocalRider;
}

static bool riding()
{
    return main_loop_riding();
}

// A new race: the cameras go back to the slot driven here.
static void race_started()
{
    loop.followed_slot = race_state().local_slot;
    camera_new_race(followed_racer());
    finish_screen_race_started();
}

bool main_loop_observe_races()
{
    static const RaceObserver observer = {
        .name = "main loop",
        .race_started = race_started,
    };
    return race_add_observer(&observer);
}

const LoopState &main_loop_state()
{
    return loop;
}

LoopState &main_loop_state_edit()
{
    return loop;
}

const FrameStats &frame_stats()
{
    return stats;
}

void frame_stats_clear_histogram()
{
    for (int &count : stats.histogram)
        count = 0;
}

void main_loop_request_quit()
{
    quit_requested = 1;
}

bool main_loop_quit_requested()
{
    return quit_requested != 0;
}

void main_loop_shutdown()
{
    if (env.cursor_x_axis)
        vrak_axis_close(env.cursor_x_axis);
    if (env.cursor_y_axis)
        vrak_axis_close(env.cursor_y_axis);
    env.cursor_x_axis = nullptr;
    env.cursor_y_axis = nullptr;
    menu_hold_close();
}

void main_loop_init(GameWindow *window, VrakAudio *audio, DataFile *record_audio_file)
{
    main_loop_shutdown();
    env.window = window;
    menu_set_window(window);
    env.audio = audio;
    env.record_audio = record_audio_file;
    env.cursor_x_axis = vrak_axis_open(window, "cursor-x");
    env.cursor_y_axis = vrak_axis_open(window, "cursor-y");
    env.lineup_ready = false;

    loop = LoopState{};
    view_reset();
    loop.followed_slot = race_state().local_slot;
    orbit_camera_reset(startup_options().chase_center);
    loop.last_time = clock_now();
    loop.pacing_now = loop.last_time;
    input_reset();

    stats = FrameStats{};
    stats.shortest_advance = HUGE_VAL;
    stats.longest_advance = 0;
    controls_reset();
    quit_requested = 0;
}

// ---------------------------------------------------------------------------
// Timing

int histogram_bucket(double duration)
{
    for (int k = 0; k < HISTOGRAM_BUCKETS - 1; k++)
        if (duration < TICK * (1 << k))
            return k;
    return HISTOGRAM_BUCKETS - 1;
}

static void sleep_seconds(double s)
{
    // Rounded up so that the clock has surely reached the target afterwards.
    long micros = (long)std::ceil(s * 1e6);
    if (micros > 0)
        vrak_sleep(micros / 1000000, micros % 1000000);
}

Pacing frame_pacing(double last_time, double lock_fps, bool warp)
{
    Pacing p{};
    double now = clock_now();
    double d = now - last_time;
    p.first_duration = d;
    for (;;) {
        if (lock_fps > 0) {
            double frame = 1 / lock_fps;
            if (d < frame) {
                sleep_seconds(frame - d);
                now = clock_now();
            }
            p.advance = frame;
            break;
        }
        if (warp) {
            p.advance = 100 * TICK;
            break;
        }
        if (d >= TICK) {
            p.advance = std::min(d, 0.125);
            break;
        }
        sleep_seconds(TICK - d);
        now = clock_now();
        d = now - last_time;
    }
    p.now = now;
    return p;
}

static double clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

double sync_scale(double a, int server_ticks, int local_tick, int catch_up_tick)
{
    double g = ((double)server_ticks - local_tick - 1) * TICK;
    if (g < 0)
        return a * (0.5 + 0.5 * clamp01(1 + g));
    if (local_tick < catch_up_tick)
        return a * (1 + 3 * clamp01(g));
    return a * (1 + 0.125 * clamp01(8 * g));
}

// ---------------------------------------------------------------------------
// One pass

// Results, counters and messages, drawn in every view but the title.
static void draw_hud_overlay()
{
    HudFrame frame = {};
    frame.dab_latched = input_state().dab_latch;
    frame.online = net_ping(&frame.ping_ms, &frame.ping_offset_ms);
    frame.frame_histogram = stats.histogram;
    frame.shortest_advance = stats.shortest_advance;
    frame.longest_advance = stats.longest_advance;
    draw_overlay_text(followed_slot(), frame);
}

// False when the frame could not be ended.
static bool draw_frame()
{
    int width, height;
    if (!vrak_begin_frame(env.window, &width, &height))
        return true;
    const StartupOptions &opt = startup_options();
    loop.frame_width = width;
    loop.frame_height = height;
    if (!vrak_is_full_screen(env.window)) {
        // The configuration remembers the last window size.
        settings_edit().xres = width;
        settings_edit().yres = height;
    }
    set_projection(width, height, settings().fov.value);

    const ViewRow &shown = view();
    shown.draw();
    if (shown.race && !opt.hidden_hud)
        draw_hud_overlay();
    if (finish_screen_showing())
        finish_screen_draw(followed_slot());

    if (opt.record_video && !loop.paused && shown.race)
        capture_video_frame(width, height);
    if (loop.paused && !opt.hidden_pause)
        draw_status_line(1, "Paused");
    if (riding() && net_connected() && net_warmup())
        draw_status_line(28, "Warmup mode - collisions disabled");
    draw_menus();
    if (key_help_showing())
        key_help_draw();
    render_stats_end_frame();
    if (opt.glfinish)
        gl_finish();
    return vrak_end_frame(env.window);
}

// The sound is heard where the picture is seen from: the outside camera drawn in
// the chase and free views, else the followed racer's first-person eye.
static void set_listener(const Racer *racer)
{
    if (view().camera_ear) {
        const CameraEar &ear = camera_ear();
        SoundListener l;
        for (int k = 0; k < 3; k++) {
            l.position[k] = ear.eye[k];
            l.right[k] = ear.right[k];
            l.velocity[k] = ear.velocity[k];
        }
        engine_sound_set_listener(l);
    } else if (racer) {
        engine_sound_set_listener(rider_listener(racer, settings().first_person_height.value));
    }
}

static void set_engine_sound_levels()
{
    if (!env.audio)
        return;
    float master;
    if (loop.paused || !view().engines)
        master = 0;
    else if (menu_current() == MENU_NONE)
        master = 1;
    else
        master = riding() ? 0 : 0.25f;
    master *= (float)(settings().volume.value * 0.1);
    int followed = followed_slot();
    set_listener(followed_racer());
    for (int slot = 0; slot < RACER_SLOTS; slot++) {
        const Racer *racer = race_state().racers[slot];
        if (!racer)
            continue;
        EngineFeed feed = engine_feed(racer);
        // A replayed rider with no recorded state near this moment is not on the track.
        feed.volume = is_ghost(slot) ? 0 : master;
        if (slot != followed)
            feed.volume *= settings().comp_volume.value * 0.1;
        update_engine_sound(slot, feed);
    }
    vrak_audio_update(env.audio);
}

static void record_advance(double a)
{
    stats.shortest_advance = std::min(stats.shortest_advance, a);
    stats.longest_advance = std::max(stats.longest_advance, a);
}

static void run_tick()
{
    double deadline = loop.pacing_now - (loop.game_time - loop.sim_time);
    input_clear_channels();
    dispatch_tick_events(env.window, deadline, loop.pacing_now);
    menu_hold_tick(env.window, binding_capture_active());
    binding_capture_axes();
    build_control_channels();
    if (loop.paused_by_menu && menu_current() == MENU_NONE) {
        loop.paused = false;
        loop.paused_by_menu = false;
    }

    bool connected = net_connected();
    bool menu_open = menu_current() != MENU_NONE;
    // Offline, the race stands still behind an open menu.
    if (menu_open && riding() && !connected)
        return;
    if (!view().tick(menu_open))
        return;
    if (connected)
        loop.paused = false;

    net_hold_rider_update(menu_current() == MENU_CHOOSER || menu_current() == MENU_BIKE_SETUP);
    network_step();
    if (net_take_ended()) {
        // The server ended the connection (or went silent): back to the menus, where
        // the player sees why and can connect again or race offline.
        ::menu_open(MENU_MULTIPLAYER);
        menu_reply(net_client_reply());
    }
    view_title_without_track();

    bool no_server_tick = connected && net_server_ticks() <= net_local_tick();
    if (loop.paused || !view().race || no_server_tick)
        return;
    game_step();
    pad_feedback_tick(env.window, riding() ? followed_racer() : nullptr);
    if (env.record_audio && env.audio) {
        int bytes = 0;
        const unsigned char *block = vrak_audio_read_back(env.audio, &bytes);
        if (block && bytes > 0)
            data_write(env.record_audio, block, (size_t)bytes);
    }
}

static void init_lineup()
{
    // The grid as the New Race menu holds it; slots past the gates are empty.
    for (int i = 0; i < RACER_SLOTS; i++)
        env.lineup[i] = i < GATE_SLOTS ? settings().slots[i].selected : 0;
    env.lineup_ready = true;
}

static void warp_restart()
{
    if (!startup_options().warp || !view().race)
        return;
    const RaceState &race = race_state();
    if (timing_tables().checkpoint_count == 0 || race.order_count <= 0 ||
        laps_for_gates(race.order[0].gates_passed) < race.total_laps)
        return;
    if (!env.lineup_ready)
        init_lineup();
    int rotated[RACER_SLOTS];
    for (int i = 0; i < RACER_SLOTS; i++)
        rotated[(i + 1) % RACER_SLOTS] = env.lineup[i];
    memcpy(env.lineup, rotated, sizeof rotated);
    const Settings &s = settings();
    RaceConfig c;
    c.track = s.track;
    c.lineup = env.lineup;
    c.laps = (int)s.laps.value;
    c.duration_frames = (int)(s.minutes.value * 60 / TICK);
    c.skill = s.skill.selected;
    c.record_demo = s.record.selected != 0;
    c.roost_limit = startup_options().roost_limit;
    new_race(c);
}

// The pointer shows while a menu is open, and hides while riding; in full screen
// it stays inside the window then.
static void place_pointer()
{
    bool wanted = menu_current() != MENU_NONE;
    vrak_show_cursor(env.window, wanted);
    vrak_clip_cursor(env.window, !wanted && vrak_is_full_screen(env.window));
}

bool main_loop_pass()
{
    host_race_tick();
    view_adjust();
    if (!draw_frame())
        return false;
    place_pointer();
    set_engine_sound_levels();

    const StartupOptions &opt = startup_options();
    bool connected = net_connected();
    Pacing p = frame_pacing(loop.last_time, connected ? 0 : opt.lock_fps, !connected && opt.warp);
    loop.last_time = p.now;
    loop.pacing_now = p.now;
    stats.histogram[histogram_bucket(p.first_duration)]++;
    double a = p.advance;
    record_advance(a);
    if (connected)
        a = sync_scale(a, net_server_ticks(), net_local_tick(), net_catch_up_tick());
    loop.game_time += a;
    game_clock_advance(a);

    track_cursor(env.cursor_x_axis, env.cursor_y_axis);
    // A menu switch blocks keys only within the frame in which it happened.
    menu_set_changed(false);
    while (loop.sim_time < loop.game_time) {
        loop.sim_time += TICK;
        run_tick();
    }
    warp_restart();
    if (!view().race)
        return true;
    terrain_frame_refresh();
    message_log_expire(game_clock());
    return true;
}

void main_loop_run()
{
    while (!main_loop_quit_requested())
        if (!main_loop_pass())
            break;
}
