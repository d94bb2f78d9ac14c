// Start-up and shutdown. The order of the steps matters: the log must be pointed at
// the home directory before anything is logged, the configuration is read before
// the command line overrides it, the window exists before anything touches GL, and
// shutdown undoes it all in reverse, writing the configuration last.
#include "app/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/console.h"
#include "core/discovery.h"
#include "app/help_screens.h"
#include "app/hosting.h"
#include "app/mainloop.h"
#include "app/menus.h"
#include "core/fingerprint.h"
#include "core/intern.h"
#include "core/memory.h"
#include "core/messages.h"
#include "render/text.h"
#include "autopilot/lines.h"
#include "autopilot/pilot.h"
#include "core/bike_setup.h"
#include "core/config.h"
#include "core/datafile.h"
#include "core/options.h"
#include "core/settings.h"
#include "data_digests.h"
#include "net/client.h"
#include "net/fake_network.h"
#include "net/transport.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/race.h"
#include "editor/editor.h"
#include "race/race_observer.h"
#include "race/series.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/model.h"
#include "render/racer_graphics.h"
#include "render/render_stats.h"
#include "render/render_values.h"
#include "render/scene.h"
#include "render/scene_objects.h"
#include "render/texture_cache.h"
#include "sim/world.h"
#include "sound/engine_sound.h"
#include "track/track.h"
#include "track/track_edit.h"
#include "version.h"

// What start-up opened, so shutdown (and the out-of-memory exit) can close it.
static struct {
    GameWindow *window;
    VrakAudio *audio;
    DataFile *audio_file;
} up;

// The fixed menu keys, resolved once the window exists.
static const char *const menu_key_names[] = {
    "up",  "down",  "left",        "right",        "enter",   "keypad enter",
    "esc", "pause", "cursor-left", "cursor-right", "page up", "page down",
};
static int menu_key_codes[sizeof menu_key_names / sizeof menu_key_names[0]];

// A start-up problem goes to standard error, where the person who started the game
// looks first, and to the log.
static void report_startup_problem(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void report_startup_problem(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s", text);
    fflush(stderr);
    vrak_log("%s", text);
}

static void close_audio()
{
    if (up.audio)
        vrak_audio_close(up.audio);
    up.audio = nullptr;
}

static void close_window()
{
    if (up.window)
        vrak_close_gl_window(up.window);
    up.window = nullptr;
}

static void close_window_and_audio()
{
    close_audio();
    close_window();
}

// "Default Fullscreen", "Windowed", then one entry per distinct size among the
// modes of the desktop's colour depth.
static void build_video_mode_choices()
{
    ChoiceSetting &c = settings_edit().video_mode;
    c.choices = {"Default Fullscreen", "Windowed"};
    const VrakVideoMode *modes = vrak_video_modes();
    if (!modes || modes[0].width == 0)
        return;
    int desktop_bits = modes[0].bits;
    for (const VrakVideoMode *m = modes; m->width; m++) {
        if (m->bits != desktop_bits)
            continue;
        std::string name = std::to_string(m->width) + "x" + std::to_string(m->height);
        if (std::find(c.choices.begin(), c.choices.end(), name) == c.choices.end())
            c.choices.push_back(name);
    }
}

static void select_start_track()
{
    Settings &s = settings_edit();
    const std::vector<TrackEntry> &tracks = track_list();
    s.track_choice.choices.clear();
    for (const TrackEntry &t : tracks)
        s.track_choice.choices.push_back(t.display_name);
    const std::string &wanted = startup_options().track;
    const char *name = wanted.empty() ? s.track : wanted.c_str();
    bool found = false;
    for (size_t i = 0; i < tracks.size(); i++) {
        if (tracks[i].directory == name) {
            s.track_choice.selected = (int)i;
            found = true;
        }
    }
    if (!found && !wanted.empty()) {
        std::string known;
        for (const TrackEntry &t : tracks)
            known += (known.empty() ? "" : ", ") + t.directory;
        report_startup_problem("There is no track '%.200s' (the tracks are: %.700s)\n",
                               wanted.c_str(), known.c_str());
    }
}

static GameWindow *open_game_window()
{
    const Settings &s = settings();
    const StartupOptions &o = startup_options();
    int width = 0, height = 0, flags = o.depth & 0xff;
    if (s.video_mode.selected == 1 || o.windowed) {
        width = s.xres;
        height = s.yres;
    } else {
        flags |= VRAK_FULL_SCREEN;
        if (s.video_mode.selected > 1)
            sscanf(s.video_mode.text(), "%dx%d", &width, &height);
    }
    return vrak_open_gl_window("Ruttmoor", width, height, flags, 0, o.zdepth, 0, 0);
}

static void open_audio()
{
    const StartupOptions &o = startup_options();
    if (!o.record_audio.empty()) {
        up.audio_file = data_open(o.record_audio.c_str(), "wb");
        if (up.audio_file)
            up.audio = vrak_audio_open_readback(up.window, RECORD_AUDIO_RATE, RECORD_AUDIO_BLOCK);
    } else if (o.nosound) {
        up.audio = vrak_audio_open_silent("--nosound");
    } else {
        up.audio = vrak_audio_open(up.window);
    }
}

// The window may not be drawable at once (still mapping, minimised): wait about
// ten seconds for it.
static bool wait_until_drawable()
{
    for (int failures = 0;;) {
        int w, h;
        if (vrak_begin_frame(up.window, &w, &h))
            return true;
        if (++failures >= 162 || main_loop_quit_requested())
            return false;
        vrak_sleep(0, 62500);
    }
}

static bool key_name_exists(const char *name)
{
    return vrak_key_code(up.window, name) != 0 || vrak_names_device_button(name);
}

static void resolve_fixed_keys()
{
    // A key name from the configuration that names no key gets its default back;
    // axis and button names may belong to a pad that is plugged in later and stay
    // (the main loop resolves them when a pad arrives).
    config_check_binding_keys(key_name_exists);
    // The cursor axes belong to the main loop, which opens them when it starts.
    resolve_bindings(up.window);
    for (size_t i = 0; i < sizeof menu_key_names / sizeof menu_key_names[0]; i++)
        menu_key_codes[i] = vrak_key_code(up.window, menu_key_names[i]);
}

static void close_bindings()
{
    for (int i = 0; i < settings_binding_count(); i++) {
        KeyBinding *b = settings_binding(i);
        if (b->axis)
            vrak_axis_close(b->axis);
        b->axis = nullptr;
    }
    main_loop_shutdown();
}

static bool track_listed(const std::string &directory)
{
    for (const TrackEntry &t : track_list())
        if (t.directory == directory)
            return true;
    return false;
}

// The demo named on the command line; the race runs without it when it cannot be
// played.
static const char *open_command_line_demo(const char *name)
{
    const char *track = nullptr;
    if (open_demo_file(name, &track))
        return track;
    DataFile *f = data_open(name, "rb");
    if (f)
        data_close(f);
    report_startup_problem("Can't play the demo '%.900s': %s\n", name,
                           f ? "it is not a demo file" : "it can't be opened");
    return nullptr;
}

static void start_background_race(const char *demo_track)
{
    const StartupOptions &o = startup_options();
    bool playing = demo_track != nullptr;
    if (o.track.empty() && !playing)
        return;
    static int lineup[RACER_SLOTS];
    for (int &code : lineup)
        code = 0;
    if (!playing)
        lineup[0] = 2;
    if (!o.track.empty())
        settings_edit().track = intern_string(o.track.c_str());
    // A demo names the track it was recorded on.
    std::string track = playing ? demo_track : o.track;
    RaceConfig c;
    c.track = settings().track;
    c.lineup = lineup;
    c.laps = 1000;
    c.skill = settings().skill.selected;
    c.play_demo = playing;
    c.roost_limit = o.roost_limit;
    if (!new_race(c)) {
        vrak_log("Can't start the background race\n");
        // An unknown --track name has been reported already.
        if (playing || track_listed(track))
            report_startup_problem("Can't load the track '%.200s'\n", track.c_str());
    }
}

bool startup_observe_races()
{
    if (pilot_install() && scene_observe_races() && race_add_observer(engine_sound_observer()) &&
        main_loop_observe_races() && (!startup_options().editor || editor_start()))
        return true;
    // The refused table is the race's or the track's: each keeps its own reason.
    const char *why =
        race_observer_failure()[0] ? race_observer_failure() : track_edit_listen_failure();
    report_startup_problem("Can't start the game: %.900s\n", why);
    return false;
}

static void shutdown()
{
    host_race_stop();
    net_disconnect();
    stop_demo_files();
    lines_free();
    track_free_objects();
    vrak_log("Deallocating bikes\n");
    free_racers();
    vrak_log("Finished deallocating bikes\n");
    close_demo_file();
    free_demo_data();
    race_free_track();
    destroy_physics_world();
    close_bindings();
    close_audio();
    if (up.audio_file)
        data_close(up.audio_file);
    up.audio_file = nullptr;
    free_all_models(); // their display lists go with the context
    close_window();
    free_texture_lists();
    write_config();
    vrak_log(nullptr);
}

static void quit_signal()
{
    main_loop_request_quit();
}

static void print_version()
{
    printf("Ruttmoor %s\nbuild fingerprint ", RUTTMOOR_VERSION_LABEL);
    const uint8_t *fingerprint = build_fingerprint();
    for (int i = 0; i < 32; i++)
        printf("%02x", fingerprint[i]);
    printf("\n");
}

int game_main(int argc, char **argv)
{
    install_new_handler();
    set_fatal_cleanup(close_window_and_audio);
    vrak_on_quit_signal(quit_signal);

    build_fingerprint_compute(RUTTMOOR_VERSION_LABEL);
    switch (command_line_request(argc, argv)) {
    case REQUEST_HELP:
        print_command_line_help(stdout);
        return 0;
    case REQUEST_VERSION:
        print_version();
        return 0;
    case REQUEST_NONE:
        break;
    }
    message_log_clear();
    // Standard output carries raw video frames; on this platform it is already binary.

    if (!data_check_game_data(GAME_DATA_DIGEST)) {
        // The box also shows its text on standard error.
        vrak_log("Can't find game data\n");
        vrak_message_box("Problem starting Ruttmoor", "Can't find game data\n");
        // A game that cannot start has failed: a launcher or script must see it.
        return 1;
    }
    data_check_fixed_files(FIXED_FILE_DIGEST);

    settings_reset();
    bike_setup_reset();
    build_video_mode_choices();
    StartupOptions &o = startup_options_edit();
    o.mmx = vrak_cpu_has_mmx();
    if (!o.mmx)
        vrak_log("This CPU does not have MMX!\n");
    apply_stability_preset(bike_setup().stability.value);
    apply_graphics_preset(PRESET_COMPATIBILITY);
    build_graphics_choice_lists();
    config_set_bike_changed_hook(rebuild_bike_graphics_choices);
    read_config();
    derive_render_values();
    derive_roost_limit();

    int status = parse_command_line(argc, argv);
    if (status != CMDLINE_CONTINUE)
        return status;
    if (!o.connect.empty())
        o.track.clear();
    message_log_set_max_visible(settings().message_lines);
    console_init();
    render_stats_show(o.draw_render_stats != 0);

    if (!discover_tracks_and_demos()) {
        report_startup_problem("No tracks found\n");
        return 1;
    }
    load_series();
    select_start_track();
    if (!startup_observe_races()) {
        vrak_log(nullptr);
        return 1;
    }

    up.window = open_game_window();
    if (!up.window) {
        report_startup_problem("Can't open the game window: %.900s\n", vrak_window_failure());
        vrak_log(nullptr);
        return 1;
    }
    open_audio();

    if (!wait_until_drawable()) {
        if (!main_loop_quit_requested())
            report_startup_problem("The game window never became ready to draw into\n");
    } else {
        probe_gl_capabilities();
        init_render_flags();
        set_start_gl_state(o.fugly);
        // A quit signal during start-up skips the slow steps: the player wants out.
        if (!main_loop_quit_requested()) {
            load_fonts();
            load_hud_images();
        }
        set_model_display_lists(true);
        if (!vrak_end_frame(up.window)) {
            report_startup_problem("Can't show the first frame in the game window\n");
        } else {
            resolve_fixed_keys();
            create_physics_world();
            const char *demo_track = nullptr;
            if (!o.demo_file.empty())
                demo_track = open_command_line_demo(o.demo_file.c_str());
            race_clear_slots();
            engine_sound_init(up.audio);
            // "--fake-lag" and "--fake-loss" try the game on a bad network.
            if (o.fake_lag > 0 || o.fake_loss > 0)
                net_client_start(net_fake_network(net_udp_transport(), o.fake_lag, o.fake_loss));
            else
                net_client_start(net_udp_transport());
            if (!main_loop_quit_requested())
                start_background_race(demo_track);
            // A server named on the command line is tried at once; the main menu
            // opens when there is none or it cannot be tried.
            if (o.connect.empty() || !net_connect(o.connect.c_str()))
                menu_open(0);
            // A quit signal during the loading above must not be forgotten.
            bool quit_early = main_loop_quit_requested();
            main_loop_init(up.window, up.audio, up.audio_file);
            key_help_first_start();
            if (quit_early)
                main_loop_request_quit();
            main_loop_run();
        }
    }
    shutdown();
    return 0;
}
