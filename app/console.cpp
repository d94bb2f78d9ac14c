// The chat line's console: chat goes to net/chat.h, commands through the command
// table; "/help", and the commands for the displays and the settings that need no
// other module.
#include "app/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/mainloop.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/fingerprint.h"
#include "core/messages.h"
#include "core/settings.h"
#include "net/chat.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/race.h"
#include "render/render_stats.h"
#include "sound/engine_sound.h"

// Only the chat timing is reset. The command table is untouched.
void console_reset()
{
    net_chat_reset();
}

bool console_line_at(const char *text, double now)
{
    // A leading slash or backslash makes the rest a command. The line always counts as accepted,
    // even when the word names no command, so it never stays in the input line.
    if (text[0] == '/' || text[0] == '\\') {
        console_run(text + 1); // other words do nothing
        return true;
    }
    // Chat lines are accepted or refused by net_chat_line at the given time.
    return net_chat_line(text, now);
}

bool console_line(const char *text)
{
    // The platform clock is converted to seconds, so tests can call console_line_at with any time
    // instead.
    return console_line_at(text, vrak_time_to_seconds(vrak_clock()));
}

// ---------------------------------------------------------------------------
// Displays and settings

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted into a buffer one byte longer than a message. vsnprintf cuts longer text
// at that size.
static void say(const char *format, ...)
{
    char line[MESSAGE_LENGTH + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    game_message(line);
}

static void toggle(int *flag, const char *what)
{
    *flag = !*flag;
    // The flag is treated as a boolean: any nonzero value becomes 0, and 0 becomes 1. The label is
    // capped at 60 characters.
    say("%.60s %s", what, *flag ? "ON" : "OFF");
}

static void help_command(const char *)
{
    // Prints one message per registered command, in registration order. The space before the
    // arguments appears only when there are arguments, giving "/help - lists the commands" and
    // "/bbopt <window> - ...".
    for (int i = 0; i < console_command_count(); i++) {
        const ConsoleCommand *c = console_command(i);
        say("/%s%s%s - %s", c->name, c->args[0] ? " " : "", c->args, c->help);
    }
}

static void spy_command(const char *)
{
    toggle(&settings_edit().spy, "Spy mode");
}

static void fps_command(const char *)
{
    toggle(&settings_edit().draw_fps, "FPS display");
}

static void time_command(const char *)
{
    toggle(&settings_edit().draw_time, "Time display");
}

static void ping_command(const char *)
{
    toggle(&settings_edit().draw_ping, "Ping display");
}

static void render_stats_command(const char *)
{
    render_stats_console_command();
}

// The counts are clamped to where the game still works, as the configuration
// file clamps them.
static void billboard_command(const char *args)
{
    int n;
    if (!console_int_arg(args, &n)) {
        game_message("Usage: bbopt <window>");
        return;
    }
    // Example: "bbopt 500" stores 256, and "bbopt -3" stores 0.
    n = std::clamp(n, 0, 256);
    settings_edit().billboard_optimize_lookahead = n;
    say("Billboard optimization window is now %d", n);
}

static void message_lines_command(const char *args)
{
    int n;
    if (!console_int_arg(args, &n)) {
        game_message("Usage: messagelines <lines>");
        return;
    }
    n = std::clamp(n, 0, 100);
    settings_edit().message_lines = n;
    // The message log receives the new limit at once, not only the setting.
    message_log_set_max_visible(n);
    say("Maximum showing messages is now %d", n);
}

static void demo_backups_command(const char *args)
{
    int n;
    if (!console_int_arg(args, &n)) {
        game_message("Usage: demobackups <count>");
        return;
    }
    n = std::clamp(n, 0, 99);
    settings_edit().demo_backups = n;
    // The demo module receives the new count at once, as well as the setting.
    set_demo_backups(n);
    say("Now keeping %d demo backups", n);
}

static void map_scale_command(const char *args)
{
    float f;
    if (!console_float_args(args, &f, 1)) {
        game_message("Usage: mapscale <scale>");
        return;
    }
    // Example: "mapscale 20" stores 8, and "mapscale 0" stores 0.125.
    f = std::clamp(f, 0.125f, 8.0f);
    settings_edit().map_scale = f;
    say("Map scale set to %f", (double)f);
}

static void pipe_command(const char *args)
{
    float v[5];
    // Five numbers are needed, and the two tap numbers must be whole. For example, "pipe 2 1 0.5
    // 3.5 4" is rejected because 3.5 is not whole.
    if (!console_float_args(args, v, 5) || v[3] != (int)v[3] || v[4] != (int)v[4]) {
        game_message("Usage: pipe <length> <taper> <gain> <first tap> <last tap>");
        return;
    }
    // A pipe longer than its echo can reach, or a gain that feeds back more than
    // it takes, only makes noise: they are held to what the synthesis can play.
    double length = std::clamp((double)v[0], 0.0, 100.0);
    double taper = std::clamp((double)v[1], 0.0, 100.0);
    double gain = std::clamp((double)v[2], -1.0, 1.0);
    int slot = main_loop_followed_slot();
    // With no followed rider, or when engine_sound_set_pipe reports failure, nothing is changed.
    if (slot == NO_SLOT ||
        !engine_sound_set_pipe(slot, length, taper, gain, (int)v[3], (int)v[4])) {
        game_message("No engine to tune");
        return;
    }
    game_message("Pipe updated");
}

static void frame_histogram_command(const char *)
{
    std::string line;
    const FrameStats &stats = frame_stats();
    for (int i = 0; i < HISTOGRAM_BUCKETS; i++) {
        char pair[32];
        // Bucket i is labelled 128>>i, giving 128, 64, 32 and so on. The counts are shown and then
        // cleared.
        snprintf(pair, sizeof pair, "%d=%d ", 128 >> i, stats.histogram[i]);
        line += pair;
    }
    game_message(line.c_str());
    frame_stats_clear_histogram();
}

static void reload_command(const char *)
{
    // This only marks the track. The reload happens at the next restart.
    race_force_reload();
    game_message("Track will be reloaded on next restart");
}

static void fingerprint_command(const char *)
{
    char hex[FINGERPRINT_SIZE * 2 + 1];
    const uint8_t *f = build_fingerprint();
    // Each step writes two hex digits and a terminator. The next step writes over that terminator,
    // and the last one ends the string inside the buffer of FINGERPRINT_SIZE*2+1 bytes.
    for (int i = 0; i < FINGERPRINT_SIZE; i++)
        snprintf(hex + 2 * i, 3, "%02x", f[i]);
    say("Build %s", hex);
}

// The order here is the order /help lists these commands.
static const ConsoleCommand display_commands[] = {
    {"help", "", help_command, "lists the commands"},
    {"togglespy", "", spy_command, "lets the cameras leave the rider's own view in a race"},
    {"togglefps", "", fps_command, "shows or hides the frame rate"},
    {"toggletime", "", time_command, "shows or hides the race time"},
    {"toggleping", "", ping_command, "shows or hides the ping to the server"},
    {"renderstats", "", render_stats_command, "shows the render statistics, maxima from now"},
    {"fpshist", "", frame_histogram_command, "shows and clears the frame-time histogram"},
    {"bbopt", "<window>", billboard_command, "billboard regrouping look-ahead (0..256)"},
    {"messagelines", "<lines>", message_lines_command, "message lines shown at once (0..100)"},
    {"demobackups", "<count>", demo_backups_command, "backups of the default demo kept (0..99)"},
    {"mapscale", "<scale>", map_scale_command, "size of the track map (0.125..8)"},
    {"pipe", "<length> <taper> <gain> <first> <last>", pipe_command,
     "exhaust of the followed rider's engine"},
    {"forcereload", "", reload_command, "reads the track again at the next start"},
    {"randdump", "", fingerprint_command, "shows this build's fingerprint"},
};

void console_register_display_commands()
{
    // The count comes from the array size, so adding a row needs no other change.
    console_register(display_commands, (int)(sizeof display_commands / sizeof display_commands[0]));
}

void console_init()
{
    // Registers the display, camera and file tables, in that order.
    console_register_display_commands();
    console_register_camera_commands();
    console_register_file_commands();
}
