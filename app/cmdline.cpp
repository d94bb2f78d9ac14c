// The command line. Options are tried in table order for each argument; the first
// match wins. Flag options match only their exact text; value options match their
// exact text (the value is the next argument) or "name=value". "--" ends the
// options, and the one argument left over is the demo file to play.
#include "app/cmdline.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "core/options.h"
#include "render/render_values.h"
#include "core/settings.h"
#include "platform/vrak.h"

// The exact match is tried first, so a value option written alone always takes the next argument
// as its value, even one that starts with "-". For example, "--track --nosound" makes "--nosound"
// the track. The "name=value" form is tried only for value options, so a flag written as
// "--debug=1" matches nothing.
bool take_option(ArgCursor *cursor, const char *name, bool takes_value, const char **value)
{
    *value = nullptr;
    // Past the end, nothing matches, and *value is left null.
    if (cursor->index >= cursor->argc)
        return false;
    const char *arg = cursor->argv[cursor->index];
    size_t n = strlen(name);
    if (strcmp(arg, name) == 0) {
        cursor->index++;
        // A value option that is the last argument still matches, with a null value. apply_option
        // then decides, by kind, whether that is an error, ignored, or checked per case.
        if (takes_value && cursor->index < cursor->argc)
            *value = cursor->argv[cursor->index++];
        return true;
    }
    // The '=' test after n equal bytes keeps a longer name from matching a shorter one. For
    // example, "--depthx=3" does not match "--depth", while "--width=800" gives the value "800".
    if (takes_value && strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        cursor->index++;
        return true;
    }
    return false;
}

// Leading blanks, an optional sign, then the leading decimal digits; 0 when there
// are none. Never fails.
static int lenient_int(const char *text)
{
    while (*text && isspace((unsigned char)*text))
        text++;
    long sign = 1;
    if (*text == '+' || *text == '-')
        sign = *text++ == '-' ? -1 : 1;
    long v = 0;
    while (isdigit((unsigned char)*text)) {
        v = v * 10 + (*text++ - '0');
        // Once past INT_MAX, v is held at INT_MAX+1, so the sign can still be applied. For
        // "99999999999", v ends at 2147483648 and is clamped to INT_MAX. For "-99999999999", v
        // becomes -2147483648, which is exactly INT_MIN.
        if (v > INT_MAX)
            v = (long)INT_MAX + 1;
    }
    // Examples: " +12abc" gives 12, "-7" gives -7, and "abc" gives 0.
    v *= sign;
    return (int)std::clamp(v, (long)INT_MIN, (long)INT_MAX);
}

static bool read_int(const char *text, int *out)
{
    // A null text fails. sscanf skips leading blanks and ignores anything after the number, so
    // "800x" reads as 800.
    return text && sscanf(text, "%d", out) == 1;
}

static bool read_real(const char *text, double *out)
{
    float f;
    // The value passes through a float, so it has float precision. For example, "0.1" is stored as
    // the float nearest 0.1, widened to double.
    if (!text || sscanf(text, "%f", &f) != 1)
        return false;
    *out = f;
    return true;
}

// The kind decides what apply_option does with a null value. INT and REAL stop the program with
// "Bad arg". LENIENT and UNCHECKED ignore the option. Each TEXT case checks for null itself. FLAG
// rows never receive a value.
enum OptionKind {
    FLAG,      // no argument
    INT,       // "%d"; a value that can't be read is an error
    REAL,      // "%f"; likewise
    LENIENT,   // leading digits, anything accepted
    UNCHECKED, // "%d" when readable, otherwise left alone
    TEXT,      // any text
};

// There is one id per table row, and the switch in apply_option has a case for each.
enum OptionId {
    OPT_FUGLY,
    OPT_NOSOUND,
    OPT_NOVERTEXARRAYS,
    OPT_LEARN,
    OPT_NOLEARN,
    OPT_NOMMX,
    OPT_DEBUG,
    OPT_SUPER_DEBUG,
    OPT_PRACTICE,
    OPT_WARP,
    OPT_TEXTURE_DETAIL,
    OPT_GROUND_TEXTURE_DETAIL,
    OPT_ROOSTFREQUENCY,
    OPT_ERODE,
    OPT_DETAIL,
    OPT_MAX_DETAIL_DISTANCE,
    OPT_LOD_SCALE,
    OPT_LOD_BIAS,
    OPT_LOCK_FPS,
    OPT_FAKE_LAG,
    OPT_FAKE_LOSS,
    OPT_RECORD_AUDIO,
    OPT_RECORD_VIDEO,
    OPT_ROTATE_LINEUP,
    OPT_EDITOR,
    OPT_HIDDEN_PAUSE,
    OPT_HIDDEN_HUD,
    OPT_BIKES,
    OPT_WIDTH,
    OPT_HEIGHT,
    OPT_DEPTH,
    OPT_ZDEPTH,
    OPT_DRAW_FPS,
    OPT_DRAW_TIME,
    OPT_DRAW_PING,
    OPT_DRAW_RENDER_STATS,
    OPT_ACCURATE_SKIP,
    OPT_TRACK,
    OPT_CONNECT,
    OPT_PASSWORD,
    OPT_CHASE_CENTER,
    OPT_OPEN_HOME,
    OPT_GLFINISH,
    OPT_PRINT_ORIENTATION,
    OPT_WINDOWED,
    OPT_HELP,
    OPT_VERSION,
};

// argument is the empty string for options that take no value. print_command_line_help tests its
// first byte to decide whether to print a placeholder.
struct OptionRow {
    const char *name;
    OptionKind kind;
    OptionId id;
    const char *argument; // the value's placeholder in --help
    const char *help;     // one line for --help
};

// Rows are tried in this order and the first match wins. Since a match needs the exact name or
// "name=", order only matters for duplicates, where a later row with the same name could never be
// reached. Help lists the rows in this same order.
static const OptionRow option_table[] = {
    {"--fugly", FLAG, OPT_FUGLY, "", "flat shading for the whole run"},
    {"--nosound", FLAG, OPT_NOSOUND, "", "do not open the audio device"},
    {"--novertexarrays", FLAG, OPT_NOVERTEXARRAYS, "", "draw without vertex arrays"},
    {"--learn", FLAG, OPT_LEARN, "", "computer riders learn lines from the laps ridden"},
    {"--nolearn", FLAG, OPT_NOLEARN, "", "no line learning"},
    {"--nommx", FLAG, OPT_NOMMX, "", "do not use the processor's MMX paths"},
    {"--debug", FLAG, OPT_DEBUG, "", "extra lines in the log"},
    {"--super-debug", FLAG, OPT_SUPER_DEBUG, "", "even more lines in the log"},
    {"--practice", FLAG, OPT_PRACTICE, "", "practice races"},
    {"--warp", FLAG, OPT_WARP, "", "100 ticks a frame; a finished race starts again"},
    {"--texture-detail", INT, OPT_TEXTURE_DETAIL, "N",
     "texture levels skipped (models, ground), 0..4"},
    {"--ground-texture-detail", INT, OPT_GROUND_TEXTURE_DETAIL, "N",
     "ground texture levels to skip, 0..4"},
    {"--roostfrequency", INT, OPT_ROOSTFREQUENCY, "N", "roost particles, 0..1000"},
    {"--erode", REAL, OPT_ERODE, "X", "terrain erosion, 0..100"},
    {"--detail", REAL, OPT_DETAIL, "X", "ground geometric detail factor"},
    {"--max-detail-distance", REAL, OPT_MAX_DETAIL_DISTANCE, "X", "maximum detail distance (ft)"},
    {"--lod-scale", REAL, OPT_LOD_SCALE, "X", "model level-of-detail scale"},
    {"--lod-bias", REAL, OPT_LOD_BIAS, "X", "model level-of-detail bias"},
    {"--lock-fps", REAL, OPT_LOCK_FPS, "F", "fixed frame rate: each frame is 1/F s of game"},
    {"--fake-lag", REAL, OPT_FAKE_LAG, "MS", "simulated network delay in milliseconds"},
    {"--fake-loss", INT, OPT_FAKE_LOSS, "PERCENT", "simulated packet loss"},
    {"--record-audio", TEXT, OPT_RECORD_AUDIO, "FILE",
     "write the sound to FILE (raw 8-bit stereo)"},
    {"--record-video", FLAG, OPT_RECORD_VIDEO, "", "write each frame to standard output (PPM)"},
    {"--rotate-lineup", UNCHECKED, OPT_ROTATE_LINEUP, "N", "lineup rotation for online game modes"},
    {"--editor", FLAG, OPT_EDITOR, "", "enable the track editor view"},
    {"--hidden-pause", FLAG, OPT_HIDDEN_PAUSE, "", "do not show \"Paused\""},
    {"--hidden-hud", FLAG, OPT_HIDDEN_HUD, "", "do not draw the HUD"},
    {"--bikes", TEXT, OPT_BIKES, "X", "no longer does anything"},
    {"--width", UNCHECKED, OPT_WIDTH, "N", "window width (Windowed mode, --windowed)"},
    {"--height", UNCHECKED, OPT_HEIGHT, "N", "window height (Windowed mode, --windowed)"},
    {"--depth", LENIENT, OPT_DEPTH, "N", "colour buffer bits (default 16)"},
    {"--zdepth", LENIENT, OPT_ZDEPTH, "N", "depth buffer bits (default 16)"},
    {"--draw-fps", LENIENT, OPT_DRAW_FPS, "N", "HUD frame-rate display"},
    {"--draw-time", LENIENT, OPT_DRAW_TIME, "N", "HUD clock display"},
    {"--draw-ping", LENIENT, OPT_DRAW_PING, "N", "HUD ping display"},
    {"--draw-render-stats", LENIENT, OPT_DRAW_RENDER_STATS, "N", "HUD render statistics"},
    {"--accurate-skip", FLAG, OPT_ACCURATE_SKIP, "",
     "demo seeking re-simulates instead of jumping"},
    {"--track", TEXT, OPT_TRACK, "DIR", "start on this track (fernbottom, millbrook)"},
    {"--connect", TEXT, OPT_CONNECT, "ADDRESS", "connect to a game server"},
    {"--password", TEXT, OPT_PASSWORD, "TEXT", "password sent when connecting"},
    {"--chase-center", TEXT, OPT_CHASE_CENTER, "X,Y,Z",
     "the point of the bike the chase camera looks at"},
    {"--open-home", FLAG, OPT_OPEN_HOME, "", "show the home folder in the file browser and exit"},
    {"--glfinish", FLAG, OPT_GLFINISH, "", "call glFinish after each frame"},
    {"--print-orientation", FLAG, OPT_PRINT_ORIENTATION, "",
     "log the camera orientation each frame"},
    // Beyond the traditional options: a window of --width x --height for this run
    // whatever the configured video mode, and the two every Linux program has.
    {"--windowed", FLAG, OPT_WINDOWED, "", "play in a window (--width x --height) this time"},
    {"--help", FLAG, OPT_HELP, "", "print these options and exit"},
    {"--version", FLAG, OPT_VERSION, "", "print the version and build fingerprint and exit"},
};

// The 1 returned becomes the program's exit status through parse_command_line.
static int bad_arg(const char *name)
{
    fprintf(stderr, "Bad arg for %s\n", name);
    return 1;
}

// Applies one matched option. value is null when a value option came last.
// Returns CMDLINE_CONTINUE or an exit status.
static int apply_option(const OptionRow &row, const char *value)
{
    // Edits go straight into the shared startup options, render values and settings. A later
    // option on the line therefore overwrites an earlier one: "--learn --nolearn" leaves learn
    // false, and "--debug --super-debug" leaves debug at 2.
    StartupOptions &o = startup_options_edit();
    RenderValues &r = render_values_edit();
    Settings &st = settings_edit();
    int i = 0;
    double d = 0;

    // A null value fails read_int. For example, "--fake-loss" as the last argument prints "Bad arg
    // for --fake-loss" and the program ends with status 1.
    if (row.kind == INT && !read_int(value, &i))
        return bad_arg(row.name);
    if (row.kind == REAL && !read_real(value, &d))
        return bad_arg(row.name);
    if (row.kind == LENIENT) {
        // A LENIENT option with no value changes nothing.
        if (!value)
            return CMDLINE_CONTINUE;
        i = lenient_int(value);
    }
    // An UNCHECKED value that can't be read is skipped quietly. "--width wide" consumes "wide" and
    // leaves xres as it was.
    if (row.kind == UNCHECKED && !read_int(value, &i))
        return CMDLINE_CONTINUE;

    switch (row.id) {
    case OPT_FUGLY:
        o.fugly = true;
        break;
    case OPT_NOSOUND:
        o.nosound = true;
        break;
    case OPT_NOVERTEXARRAYS:
        o.novertexarrays = true;
        break;
    case OPT_LEARN:
        o.learn = true;
        break;
    case OPT_NOLEARN:
        o.learn = false;
        break;
    case OPT_NOMMX:
        // The notice is logged only when MMX was on before. Repeating the flag logs nothing more.
        if (o.mmx)
            vrak_log("Ignoring MMX\n");
        o.mmx = false;
        o.nommx = true;
        break;
    case OPT_DEBUG:
        o.debug = 1;
        break;
    case OPT_SUPER_DEBUG:
        o.debug = 2;
        break;
    case OPT_PRACTICE:
        o.practice = true;
        break;
    case OPT_WARP:
        o.warp = true;
        break;
    case OPT_TEXTURE_DETAIL:
        // This sets both skips. Order on the line matters: "--ground-texture-detail 1
        // --texture-detail 3" ends with both at 3, while the reverse order leaves ground at 1.
        r.model_texture_skip = r.ground_texture_skip = std::clamp(i, 0, 4);
        break;
    case OPT_GROUND_TEXTURE_DETAIL:
        r.ground_texture_skip = std::clamp(i, 0, 4);
        break;
    case OPT_ROOSTFREQUENCY:
        o.roost_limit = std::clamp(i, 0, 1000);
        break;
    case OPT_ERODE:
        o.erode = std::clamp(d, 0.0, 100.0);
        break;
    case OPT_DETAIL:
        r.ground_detail_factor = d;
        break;
    case OPT_MAX_DETAIL_DISTANCE:
        o.max_detail_distance = d;
        // The far distance is always 5 beyond the maximum. For example, 200 gives 205.
        o.far_detail_distance = d + 5;
        break;
    case OPT_LOD_SCALE:
        // The scale is held above zero. For example, 0 becomes 1e-6.
        r.lod_scale = std::clamp(d, 1e-6, 1e6);
        break;
    case OPT_LOD_BIAS:
        r.lod_bias = d;
        break;
    case OPT_LOCK_FPS:
        o.lock_fps = d;
        break;
    case OPT_FAKE_LAG:
        // Milliseconds become seconds, capped at one second. For example, 250 gives 0.25, 5000
        // gives 1.0, and -10 gives 0.
        o.fake_lag = std::clamp(d * 0.001, 0.0, 1.0);
        break;
    case OPT_FAKE_LOSS:
        o.fake_loss = std::clamp(i, 0, 100);
        break;
    case OPT_RECORD_AUDIO:
        // When the value is null (the option came last), the earlier path stays.
        if (value)
            o.record_audio = value;
        break;
    case OPT_RECORD_VIDEO:
        o.record_video = true;
        break;
    case OPT_ROTATE_LINEUP:
        o.rotate_lineup = i;
        break;
    case OPT_EDITOR:
        o.editor = true;
        break;
    case OPT_HIDDEN_PAUSE:
        o.hidden_pause = true;
        break;
    case OPT_HIDDEN_HUD:
        o.hidden_hud = true;
        break;
    case OPT_BIKES:
        // The value is consumed and ignored.
        fprintf(stderr, "--bikes doesn't do anything anymore\n");
        break;
    case OPT_WIDTH:
        st.xres = i;
        break;
    case OPT_HEIGHT:
        st.yres = i;
        break;
    case OPT_DEPTH:
        o.depth = i;
        break;
    case OPT_ZDEPTH:
        o.zdepth = i;
        break;
    case OPT_DRAW_FPS:
        st.draw_fps = i;
        break;
    case OPT_DRAW_TIME:
        st.draw_time = i;
        break;
    case OPT_DRAW_PING:
        st.draw_ping = i;
        break;
    case OPT_DRAW_RENDER_STATS:
        o.draw_render_stats = i;
        break;
    case OPT_ACCURATE_SKIP:
        o.accurate_skip = true;
        break;
    case OPT_TRACK:
        if (value)
            o.track = value;
        break;
    case OPT_CONNECT:
        if (value) {
            // The prefix is removed only at the start, so "ruttmoor:host:port" is stored as
            // "host:port". Any other text is stored as typed.
            const char *prefix = "ruttmoor:";
            if (strncmp(value, prefix, strlen(prefix)) == 0)
                value += strlen(prefix);
            o.connect = value;
        }
        break;
    case OPT_PASSWORD:
        if (value)
            o.password = value;
        break;
    case OPT_CHASE_CENTER: {
        float c[3];
        // Unlike the other TEXT options, a missing or short value is an error. For example, "1,2"
        // gives "Bad arg". All three numbers are read before any is stored, so a bad value leaves
        // chase_center unchanged.
        if (!value || sscanf(value, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3)
            return bad_arg(row.name);
        for (int k = 0; k < 3; k++)
            o.chase_center[k] = c[k];
        break;
    }
    case OPT_OPEN_HOME:
        o.open_home = true;
        // Returning 0 ends the program with success right after the folder is shown. Arguments
        // after this one are never parsed.
        open_home_folder();
        return 0;
    case OPT_GLFINISH:
        o.glfinish = true;
        break;
    case OPT_PRINT_ORIENTATION:
        o.print_orientation = true;
        break;
    case OPT_WINDOWED:
        o.windowed = true;
        break;
    case OPT_HELP:
    // These ids are listed so the switch covers every option. Here they are accepted and do
    // nothing.
    case OPT_VERSION:
        // Answered before start-up begins (command_line_request).
        break;
    }
    return CMDLINE_CONTINUE;
}

// The row whose option is the argument under the cursor (consuming it and its
// value), or null.
static const OptionRow *match_option(ArgCursor *cursor, const char **value)
{
    // Each attempt resets *value and moves the cursor only on a match. An argument that matches no
    // row therefore leaves the cursor where it was.
    for (const OptionRow &row : option_table)
        if (take_option(cursor, row.name, row.kind != FLAG, value))
            return &row;
    return nullptr;
}

// Walks the arguments the way parse_command_line does, but applies nothing. Values are consumed,
// so "--track --help" treats "--help" as a track name and does not answer it. Unknown arguments
// are stepped over one at a time, so "--bogus --help" still returns REQUEST_HELP. Nothing after
// "--" is looked at.
CommandLineRequest command_line_request(int argc, char **argv)
{
    ArgCursor cursor = {argc, argv, 1};
    while (cursor.index < argc) {
        if (strcmp(argv[cursor.index], "--") == 0)
            break;
        const char *value;
        const OptionRow *row = match_option(&cursor, &value);
        if (!row)
            cursor.index++; // a file name or a bad option: the parse reports it
        else if (row->id == OPT_HELP)
            return REQUEST_HELP;
        else if (row->id == OPT_VERSION)
            return REQUEST_VERSION;
    }
    return REQUEST_NONE;
}

void print_command_line_help(FILE *out)
{
    fprintf(out, "Usage: ruttmoor [OPTION]... [DEMOFILE]\n"
                 "Ruttmoor, a dirt-bike racing game. A DEMOFILE (.qkdemo) given is played.\n\n");
    for (const OptionRow &row : option_table) {
        std::string left = row.name;
        // Options without a value show only their name in the left column.
        if (row.argument[0])
            left = left + " " + row.argument;
        // The name and placeholder are padded to 28 columns. For example, "--ground-texture-detail
        // N" is 25 characters and still lines up.
        fprintf(out, "  %-28s %s\n", left.c_str(), row.help);
    }
    // "--" is not in the table, so its help line is added by hand.
    fprintf(out, "  %-28s %s\n", "--", "end of options: the next argument is the DEMOFILE");
    fprintf(out,
            "\nEnvironment: QK_HOME (the game-data folder; without it the folder holding\n"
            "the program when zzzz.saf is there, else the installed data folder),\n"
            "VRAK_LOGFILE (the log file, \">>PATH\" appends), VRAK_LOGFILE_FLAGS, VRAK_OPTIONS\n"
            "(\"[threaded:yes]\" and the like). Settings, demos, results, screenshots and the\n"
            "log lastlog.txt are kept in $XDG_DATA_HOME/Ruttmoor/ (by default\n"
            "~/.local/share/Ruttmoor/).\n");
}

// Options are applied as they are met. When one returns a status, the options before it have
// already been applied.
int parse_command_line(int argc, char **argv)
{
    ArgCursor cursor = {argc, argv, 1};
    bool options_ended = false;
    bool have_file = false;

    while (cursor.index < argc) {
        const char *arg = argv[cursor.index];
        if (!options_ended) {
            const char *value;
            // The table is tried before the "--" test. "--" matches no row, so it falls through to
            // the test below.
            if (const OptionRow *row = match_option(&cursor, &value)) {
                int status = apply_option(*row, value);
                if (status != CMDLINE_CONTINUE)
                    return status;
                continue;
            }
            if (strcmp(arg, "--") == 0) {
                options_ended = true;
                cursor.index++;
                continue;
            }
            // Before "--", any other argument starting with '-' is an error, including a lone "-".
            // After "--", even "-x" is taken as the file name.
            if (arg[0] == '-') {
                fprintf(stderr, "bad option '%s'\n", arg);
                return 1;
            }
        }
        // Only one demo file is allowed, on either side of "--". A second one ends the program
        // with status 1.
        if (have_file) {
            fprintf(stderr, "Too many files!\n");
            return 1;
        }
        // The argument itself is stored as the demo file.
        startup_options_edit().demo_file = arg;
        have_file = true;
        cursor.index++;
    }
    return CMDLINE_CONTINUE;
}
