// The configuration file. Format: 8-bit text, one setting per line, the key, "=",
// the value up to the end of the line (trailing CR and LF removed); the key is
// everything before the first "=", exactly, so " laps=5" names no setting.
//   ints        "%d", each with its range: a window side must be 1..8192 (the
//               largest side of any display made), a value outside is refused;
//               counts are clamped to where the game still works (billboard
//               look-ahead 0..256, message lines 0..100, demo backups 0..99);
//               flags take any value
//   numbers     "%f" (written with six decimals), clamped to the record's limits
//   choices     one of the record's texts exactly, case and all
//   texts       cut to the record's length; the sixteen server-name history lines
//               keep values of at most 126 characters and are all written, empty
//               ones as "key="
//   track       the start track's directory, any text
//   map_scale   "%f" clamped to 0.125..8
//   bindings    "(k)NAME" or "NAME" for a key, "(LOW,HIGH)AXIS" for an axis and
//               the part of its travel that maps onto 0..1; a binding with neither
//               name set has no line
//   bike        a catalogue name; four older names stand for their 2008 models
//   key_layout  "Standard" or "Arrows"; an unknown layout is logged and the
//               standard one kept; bindings the file leaves out take the layout's keys
// The order written is the table below, the bike setup after
// "time_trial_abort", then the pad rumble, the key layout and whether the key help
// was shown. Two keys are read but not written:
// "ground_texture_distance" (ignored) and "use_fbo", the older form of the terrain
// rendering method. A line that cannot be used (too long, no "=", an unknown key,
// a value that cannot be read or is not allowed, a key given again) is logged with
// the file, line number and key and leaves the setting as it was; numbers out of
// their limits are clamped and logged. Blank lines and lines beginning with "#"
// are passed over.
#include "core/config.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bike_setup.h"
#include "core/datafile.h"
#include "core/discovery.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/settings.h"
#include "platform/vrak.h"

static const char CONFIG_NAME[] = "@config";

enum {
    MAX_LINE = 1023,          // characters of a line, its line end not counted
    HISTORY_KEEPS = 126,      // longest server-name history entry taken from the file
    MAX_WINDOW_SIDE = 8192,   // 8K displays are 7680 wide; a larger window costs
                              // gigabytes and draws nothing for many seconds
    MAX_FILE_BYTES = 1 << 20, // far beyond any real configuration
    LOGGED_WARNINGS = 50,     // a binary file would fill the log otherwise
};

static const float MIN_MAP_SCALE = 0.125f, MAX_MAP_SCALE = 8;

static struct {
    void (*bike_changed)();
} config;

void config_set_bike_changed_hook(void (*hook)())
{
    config.bike_changed = hook;
}

// ---------------------------------------------------------------------------
// The key table

enum Kind {
    KIND_INT,
    KIND_WINDOW_SIZE,
    KIND_NUMBER,
    KIND_CHOICE,
    KIND_TEXT,
    KIND_TRACK,
    KIND_MAP_SCALE,
    KIND_BINDING,
    KIND_HISTORY,
    KIND_BIKE,
    KIND_IGNORED, // read and forgotten
    KIND_USE_FBO, // read, sets the terrain rendering method
};

struct Entry {
    std::string key;
    Kind kind;
    void *target; // int, NumberSetting, ChoiceSetting, TextSetting, std::string,
                  // KeyBinding or float, by kind
    bool written;
    int lo, hi; // the range of an int
};

// Every key, in the order the file is written, then the keys that are only read.
static std::vector<Entry> key_table()
{
    Settings &s = settings_edit();
    std::vector<Entry> t;
    t.reserve(200);
    auto add = [&](const std::string &key, Kind kind, void *target) {
        t.push_back({key, kind, target, true, 1, MAX_WINDOW_SIDE});
    };
    auto add_int = [&](const std::string &key, int *target, int lo, int hi) {
        t.push_back({key, KIND_INT, target, true, lo, hi});
    };
    char name[32];
    add("xres", KIND_WINDOW_SIZE, &s.xres);
    add("yres", KIND_WINDOW_SIZE, &s.yres);
    // Flags: any value works, non-zero is on.
    add_int("draw_fps", &s.draw_fps, INT_MIN, INT_MAX);
    add_int("draw_time", &s.draw_time, INT_MIN, INT_MAX);
    add_int("draw_ping", &s.draw_ping, INT_MIN, INT_MAX);
    add_int("spy", &s.spy, INT_MIN, INT_MAX);
    add("track", KIND_TRACK, &s.track);
    add("record", KIND_CHOICE, &s.record);
    add("skill", KIND_CHOICE, &s.skill);
    add("minutes", KIND_NUMBER, &s.minutes);
    add("laps", KIND_NUMBER, &s.laps);
    for (int i = 0; i < GATE_SLOTS; i++) {
        snprintf(name, sizeof name, "slot%02d", i);
        add(name, KIND_CHOICE, &s.slots[i]);
    }
    add("ghost_fade_distance", KIND_NUMBER, &s.ghost_fade_distance);
    add("time_trial_abort", KIND_CHOICE, &s.time_trial_abort);
    for (int i = 0; i < bike_setup_key_count(); i++) {
        SetupKey k = bike_setup_key(i);
        if (strcmp(k.key, "bike") == 0)
            add(k.key, KIND_BIKE, k.choice);
        else if (k.kind == SETUP_KEY_NUMBER)
            add(k.key, KIND_NUMBER, k.number);
        else if (k.kind == SETUP_KEY_CHOICE)
            add(k.key, KIND_CHOICE, k.choice);
        else
            add(k.key, KIND_TEXT, k.text);
    }
    add("video_mode", KIND_CHOICE, &s.video_mode);
    add("server_name", KIND_TEXT, &s.server_name);
    for (int i = 0; i < SERVER_HISTORY; i++) {
        snprintf(name, sizeof name, "server_name_hist%02d", i);
        add(name, KIND_HISTORY, &s.server_name_hist[i]);
    }
    add("ground_detail", KIND_NUMBER, &s.ground_detail);
    add("ground_texture_detail", KIND_NUMBER, &s.ground_texture_detail);
    add("ground_texture_dim", KIND_CHOICE, &s.ground_texture_dim);
    add("ground_mipmaps", KIND_CHOICE, &s.ground_mipmaps);
    add("texture_compress", KIND_CHOICE, &s.texture_compress);
    add("render_texture", KIND_CHOICE, &s.render_texture);
    add("use_shader", KIND_CHOICE, &s.use_shader);
    add("roost_density", KIND_NUMBER, &s.roost_density);
    add("lens_flare", KIND_CHOICE, &s.lens_flare);
    add("reflections", KIND_CHOICE, &s.reflections);
    add("hide_rider", KIND_CHOICE, &s.hide_rider);
    add("rigid_camera", KIND_CHOICE, &s.rigid_camera);
    add("model_detail", KIND_NUMBER, &s.model_detail);
    add("model_texture_detail", KIND_NUMBER, &s.model_texture_detail);
    add("fov", KIND_NUMBER, &s.fov);
    add("first_person_height", KIND_NUMBER, &s.first_person_height);
    add("first_person_angle", KIND_NUMBER, &s.first_person_angle);
    add("third_person_height", KIND_NUMBER, &s.third_person_height);
    add("third_person_distance", KIND_NUMBER, &s.third_person_distance);
    add("volume", KIND_NUMBER, &s.volume);
    add("comp_volume", KIND_NUMBER, &s.comp_volume);
    add("playback_mode", KIND_CHOICE, &s.playback_mode);
    // Regrouping looks this many places ahead for every billboard drawn.
    add_int("billboard_optimize_lookahead", &s.billboard_optimize_lookahead, 0, 256);
    add_int("message_lines", &s.message_lines, 0, 100);
    // Each demo recorded renames every backup once.
    add_int("demo_backups", &s.demo_backups, 0, 99);
    add("map_scale", KIND_MAP_SCALE, &s.map_scale);
    static const char *const binding_keys[] = {
        "throttle_key",      "front_brake_key",   "rear_brake_key", "left_key",    "right_key",
        "clutch_key",        "upshift_key",       "downshift_key",  "dab_key",     "back_up_key",
        "lean_forward_key",  "lean_backward_key", "pause_key",      "step_key",    "rewind_key",
        "skip_key",          "prev_key",          "next_key",       "console_key", "screenshot_key",
        "back_to_track_key",
    };
    static_assert(sizeof binding_keys / sizeof binding_keys[0] == 21, "one key per binding");
    for (int i = 0; i < settings_binding_count(); i++)
        add(binding_keys[i], KIND_BINDING, settings_binding(i));
    add("pad_rumble", KIND_CHOICE, &s.pad_rumble);
    add("key_layout", KIND_CHOICE, &s.key_layout);
    add_int("key_help_shown", &s.key_help_shown, INT_MIN, INT_MAX);

    t.push_back({"ground_texture_distance", KIND_IGNORED, nullptr, false, 0, 0});
    t.push_back({"use_fbo", KIND_USE_FBO, &s.use_fbo, false, 0, 0});
    return t;
}

// ---------------------------------------------------------------------------
// Reading

struct Reader {
    const char *file;
    int line;
    const char *key; // the key of the line being read, null before it is known
    int problems;
};

static void warn(Reader *r, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void warn(Reader *r, const char *format, ...)
{
    r->problems++;
    if (r->problems > LOGGED_WARNINGS)
        return;
    char text[600];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (r->key)
        vrak_log("Warning: '%.300s' line %d, %.100s: %s\n", r->file, r->line, r->key, text);
    else
        vrak_log("Warning: '%.300s' line %d: %s\n", r->file, r->line, text);
}

// "%d": leading blanks, a sign and digits; anything after them is ignored.
static bool read_int(const char *value, int *out)
{
    errno = 0;
    char *end;
    long v = strtol(value, &end, 10);
    if (end == value || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = (int)v;
    return true;
}

// "%f": leading blanks, then a number; anything after it is ignored.
static bool read_double(const char *value, double *out)
{
    char *end;
    double v = strtod(value, &end);
    if (end == value)
        return false;
    *out = v;
    return true;
}

static bool read_number(Reader *r, const char *value, double lo, double hi, double *out)
{
    double v;
    if (!read_double(value, &v)) {
        warn(r, "'%.100s' is not a number", value);
        return false;
    }
    if (std::isnan(v)) {
        warn(r, "'%.100s' is not a number", value);
        return false;
    }
    double clamped = v < lo ? lo : v > hi ? hi : v;
    if (clamped != v)
        warn(r, "%.100s is outside %g..%g, %g is kept", value, lo, hi, clamped);
    *out = clamped;
    return true;
}

static bool select_choice(Reader *r, ChoiceSetting *c, const char *value)
{
    for (size_t i = 0; i < c->choices.size(); i++) {
        if (c->choices[i] == value) {
            c->selected = (int)i;
            return true;
        }
    }
    warn(r, "'%.100s' is not one of its choices", value);
    return false;
}

// A float as "%f" writes it (six decimals) and reads back.
static float as_written(float v)
{
    if (!std::isfinite(v))
        return v;
    char text[64];
    snprintf(text, sizeof text, "%f", (double)v);
    return strtof(text, nullptr);
}

static void read_binding(Reader *r, KeyBinding *b, const char *value)
{
    KeyBinding old = *b;
    while (*value == ' ' || *value == '\t')
        value++;
    b->key_name = b->axis_name = nullptr;
    b->key_code = 0;
    b->axis = nullptr;
    b->axis_low = 0;
    b->axis_high = 1;
    float low, high;
    const char *close = strchr(value, ')');
    if (value[0] == '(' && close && sscanf(value, "(%f,%f)", &low, &high) == 2) {
        // Kept as the file will show them, so that what is written reads back.
        low = as_written(low);
        high = as_written(high);
        // A range that is not a range would feed the bike NaN or nothing.
        if (!std::isfinite(low) || !std::isfinite(high) || low == high || !close[1]) {
            warn(r, "'%.100s' is no usable axis and range", value);
            *b = old;
            return;
        }
        b->axis_low = low;
        b->axis_high = high;
        b->axis_name = intern_string(close + 1);
    } else {
        b->key_name = intern_string(strncmp(value, "(k)", 3) == 0 ? value + 3 : value);
    }
}

// The four catalogue names that once stood for the 2008 models.
static const char *current_bike_name(const char *name)
{
    static const char *const renamed[][2] = {
        {"crf250", "crf250(2008)"},
        {"kx250f", "kx250f(2008)"},
        {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"},
    };
    for (const auto &r : renamed)
        if (strcmp(name, r[0]) == 0)
            return r[1];
    return name;
}

static void read_value(Reader *r, const Entry &e, const char *value)
{
    switch (e.kind) {
    case KIND_INT:
    case KIND_WINDOW_SIZE: {
        int v;
        if (!read_int(value, &v)) {
            warn(r, "'%.100s' is not a whole number", value);
        } else if (e.kind == KIND_WINDOW_SIZE && (v < e.lo || v > e.hi)) {
            warn(r, "%d is not a window size (%d..%d)", v, e.lo, e.hi);
        } else {
            int clamped = std::clamp(v, e.lo, e.hi);
            if (clamped != v)
                warn(r, "%d is outside %d..%d, %d is kept", v, e.lo, e.hi, clamped);
            *(int *)e.target = clamped;
        }
        break;
    }
    case KIND_NUMBER: {
        NumberSetting *n = (NumberSetting *)e.target;
        double v;
        if (read_number(r, value, n->minimum, n->maximum, &v))
            n->value = v;
        break;
    }
    case KIND_MAP_SCALE: {
        double v;
        if (read_number(r, value, MIN_MAP_SCALE, MAX_MAP_SCALE, &v))
            *(float *)e.target = (float)v;
        break;
    }
    case KIND_CHOICE:
        select_choice(r, (ChoiceSetting *)e.target, value);
        break;
    case KIND_TEXT: {
        TextSetting *t = (TextSetting *)e.target;
        size_t length = strlen(value);
        if (length > t->max_length)
            warn(r, "only the first %zu characters are kept", t->max_length);
        t->text.assign(value, std::min(length, t->max_length));
        break;
    }
    case KIND_HISTORY:
        if (strlen(value) > HISTORY_KEEPS)
            warn(r, "longer than %d characters", HISTORY_KEEPS);
        else
            *(std::string *)e.target = value;
        break;
    case KIND_TRACK:
        *(const char **)e.target = intern_string(value);
        break;
    case KIND_BINDING:
        read_binding(r, (KeyBinding *)e.target, value);
        break;
    case KIND_BIKE:
        select_choice(r, (ChoiceSetting *)e.target, current_bike_name(value));
        // Bike graphics belong to one bike: the list starts over for the new one,
        // so "bike_texture" sticks only when it comes after "bike".
        if (config.bike_changed)
            config.bike_changed();
        break;
    case KIND_IGNORED:
        break;
    case KIND_USE_FBO: {
        Settings &s = settings_edit();
        if (select_choice(r, &s.use_fbo, value))
            s.render_texture.selected = s.use_fbo.selected ? 2 : 1; // Hardware/Direct or /Copy
        break;
    }
    }
}

static void read_line(Reader *r, const std::vector<Entry> &table, std::vector<int> *seen,
                      const char *text, size_t length)
{
    r->key = nullptr;
    size_t end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'))
        end--;
    if (end == 0 || text[0] == '#')
        return; // a blank line or a note someone left
    if (length > MAX_LINE) {
        warn(r, "longer than %d characters", MAX_LINE);
        return;
    }
    if (memchr(text, '\0', end)) {
        warn(r, "holds a zero byte");
        return;
    }
    const char *equals = (const char *)memchr(text, '=', end);
    if (!equals) {
        warn(r, "no '=' in the line");
        return;
    }
    std::string key(text, equals - text), value(equals + 1, text + end);
    r->key = key.c_str();
    int found = -1;
    for (size_t i = 0; i < table.size() && found < 0; i++)
        if (table[i].key == key)
            found = (int)i;
    if (found < 0) {
        warn(r, "not a setting");
        return;
    }
    if ((*seen)[found])
        warn(r, "given again on line %d; this later line counts", (*seen)[found]);
    (*seen)[found] = r->line;
    read_value(r, table[found], value.c_str());
}

// The keys of a bike setup file: the bike setup's rows of the table.
static std::vector<Entry> setup_table()
{
    std::vector<Entry> setup;
    SetupKey k;
    for (const Entry &e : key_table())
        if (find_bike_setup_key(e.key.c_str(), &k))
            setup.push_back(e);
    return setup;
}

// Reads lines of table's keys; *used (if given) counts the lines that set a value.
static int read_lines(const char *text, size_t length, const char *file_name,
                      const std::vector<Entry> &table, int *used)
{
    Reader r = {file_name, 0, nullptr, 0};
    std::vector<int> seen(table.size(), 0);
    size_t at = 0;
    while (at < length) {
        const char *start = text + at;
        const char *newline = (const char *)memchr(start, '\n', length - at);
        size_t line_length = newline ? (size_t)(newline - start) : length - at;
        r.line++;
        int before = r.problems;
        read_line(&r, table, &seen, start, line_length);
        // A line counts when its key was known and its value taken without a word.
        if (used && r.problems == before &&
            std::find(seen.begin(), seen.end(), r.line) != seen.end())
            (*used)++;
        at += line_length + (newline ? 1 : 0);
    }
    if (r.problems > LOGGED_WARNINGS)
        vrak_log("Warning: '%.300s': %d more lines could not be used\n", file_name,
                 r.problems - LOGGED_WARNINGS);
    return r.problems;
}

static int read_text(const char *text, size_t length, const char *file_name)
{
    Reader r = {file_name, 0, nullptr, 0};
    std::vector<Entry> table = key_table();
    std::vector<int> seen(table.size(), 0);
    size_t at = 0;
    while (at < length) {
        const char *start = text + at;
        const char *newline = (const char *)memchr(start, '\n', length - at);
        size_t line_length = newline ? (size_t)(newline - start) : length - at;
        r.line++;
        read_line(&r, table, &seen, start, line_length);
        at += line_length + (newline ? 1 : 0);
    }
    // The bindings the file leaves out start from the chosen key layout (a
    // player's own binding line always wins).
    int layout = settings().key_layout.selected;
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i].kind != KIND_BINDING || seen[i] || layout == KEY_LAYOUT_STANDARD)
            continue;
        KeyBinding *b = (KeyBinding *)table[i].target;
        if (b->axis)
            continue; // an axis the game opened since: the player's own
        b->key_name = settings_layout_key(layout, b);
        b->axis_name = nullptr;
        b->key_code = 0;
    }
    if (r.problems > LOGGED_WARNINGS)
        vrak_log("Warning: '%.300s': %d more lines could not be used\n", file_name,
                 r.problems - LOGGED_WARNINGS);
    return r.problems;
}

int config_read_text(const char *text, size_t length, const char *file_name)
{
    return read_text(text, length, file_name);
}

int config_read_setup_text(const char *text, size_t length, const char *file_name, int *used)
{
    int n = 0;
    int problems = read_lines(text, length, file_name, setup_table(), &n);
    if (used)
        *used = n;
    return problems;
}

void read_config()
{
    DataFile *f = data_open(CONFIG_NAME, "rb");
    if (!f)
        return;
    std::string bytes;
    char chunk[65536];
    size_t n;
    while (bytes.size() < MAX_FILE_BYTES && (n = data_read(f, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, n);
    data_close(f);
    const char *shown = "config";
    std::string path;
    if (home_dir())
        path = std::string(home_dir()) + "config";
    if (!path.empty())
        shown = path.c_str();
    if (bytes.size() > MAX_FILE_BYTES) {
        vrak_log("Warning: '%.300s' is larger than any settings file; only its start is read\n",
                 shown);
        bytes.resize(MAX_FILE_BYTES);
    }
    int problems = read_text(bytes.data(), bytes.size(), shown);
    if (problems > 0) {
        char message[128];
        snprintf(message, sizeof message,
                 "%d line%s of the settings file could not be used (see lastlog.txt)", problems,
                 problems == 1 ? "" : "s");
        game_message(message);
    }
}

void config_check_binding_keys(bool (*name_exists)(const char *name))
{
    std::vector<Entry> table = key_table();
    for (const Entry &e : table) {
        if (e.kind != KIND_BINDING)
            continue;
        KeyBinding *b = (KeyBinding *)e.target;
        if (!b->key_name || name_exists(b->key_name) || !b->default_key)
            continue;
        vrak_log("Warning: 'config', %s: no key is called '%.100s'; '%s' is used\n", e.key.c_str(),
                 b->key_name, b->default_key);
        b->key_name = b->default_key;
        b->key_code = 0;
    }
}

// ---------------------------------------------------------------------------
// Writing

static void append(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string *out, const char *format, ...)
{
    char line[MAX_LINE + 64];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out->append(line, std::min((size_t)n, sizeof line - 1));
}

// A text as one line: whatever follows a line break in it would read as a line of
// its own.
static std::string one_line(const std::string &text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

static std::string start_track()
{
    const Settings &s = settings();
    const std::vector<TrackEntry> &tracks = track_list();
    int i = s.track_choice.selected;
    if (i >= 0 && i < (int)tracks.size())
        return tracks[i].directory;
    return s.track ? s.track : "";
}

static std::string text_of_table(const std::vector<Entry> &table)
{
    std::string out;
    out.reserve(8192);
    for (const Entry &e : table) {
        if (!e.written)
            continue;
        const char *key = e.key.c_str();
        switch (e.kind) {
        case KIND_INT:
        case KIND_WINDOW_SIZE:
            append(&out, "%s=%d\n", key, *(int *)e.target);
            break;
        case KIND_NUMBER:
            append(&out, "%s=%f\n", key, ((NumberSetting *)e.target)->value);
            break;
        case KIND_MAP_SCALE:
            append(&out, "%s=%f\n", key, (double)*(float *)e.target);
            break;
        case KIND_CHOICE:
        case KIND_BIKE: {
            // A list that was never filled has nothing to name (and "" would not read
            // back).
            const char *text = ((ChoiceSetting *)e.target)->text();
            if (*text)
                append(&out, "%s=%.900s\n", key, text);
            break;
        }
        case KIND_TEXT:
            append(&out, "%s=%.900s\n", key, one_line(((TextSetting *)e.target)->text).c_str());
            break;
        case KIND_HISTORY:
            append(&out, "%s=%.900s\n", key, one_line(*(std::string *)e.target).c_str());
            break;
        case KIND_TRACK:
            append(&out, "%s=%.900s\n", key, one_line(start_track()).c_str());
            break;
        case KIND_BINDING: {
            const KeyBinding *b = (const KeyBinding *)e.target;
            if (b->key_name)
                append(&out, "%s=(k)%.900s\n", key, one_line(b->key_name).c_str());
            else if (b->axis_name)
                append(&out, "%s=(%f,%f)%.900s\n", key, (double)b->axis_low, (double)b->axis_high,
                       one_line(b->axis_name).c_str());
            break;
        }
        case KIND_IGNORED:
        case KIND_USE_FBO:
            break;
        }
    }
    return out;
}

std::string config_text()
{
    return text_of_table(key_table());
}

std::string config_setup_text()
{
    return text_of_table(setup_table());
}

bool write_config()
{
    std::string text = config_text();
    bool ok = data_replace(CONFIG_NAME, [&](DataFile *out) {
        return data_write(out, text.data(), text.size()) == text.size();
    });
    if (!ok)
        vrak_log("Can't write the settings file '%s'; the old one is kept\n", CONFIG_NAME);
    return ok;
}
