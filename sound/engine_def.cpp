// Engine sound definitions: the built-in parameter sets and tables, the pipe
// filter's taps, finding and reading a racer's ".braap" file, and the sound tables
// and raw samples it names, each loaded once by name and shared until exit.
#include "sound/engine_def.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/datafile.h"
#include "platform/vrak.h"

namespace
{

// The player reads a cell with a 22.10 fixed-point position, so no sample may be
// longer than 2^21 samples (47 s); real cycles are a few thousand samples.
constexpr int MAX_SAMPLE_BYTES = 1 << 22;
// A table is a grid of a few dozen cells; far bigger headers are damage.
constexpr int MAX_TABLE_SIDE = 256;
constexpr int MAX_TABLE_CELLS = 4096;
constexpr int MAX_TABLE_BYTES = 1 << 20;
constexpr int MAX_CYCLES_PER_CELL = 65536;

struct CachedSample {
    std::string name;
    std::vector<float> samples;
};

struct {
    // Owned here and never freed: racers' parameters point into them.
    std::vector<std::unique_ptr<SoundTable>> tables;
    std::vector<std::unique_ptr<CachedSample>> samples;
    // What sound_tables_reset() took out of the lists, kept alive for old pointers.
    std::vector<std::unique_ptr<SoundTable>> retired_tables;
    std::vector<std::unique_ptr<CachedSample>> retired_samples;
    std::unique_ptr<SoundTable> builtin[2]; // two-stroke, four-stroke
} cache;

} // namespace

// ---------------------------------------------------------------------------
// Built-in tables and parameter sets

// One firing of the built-in waveforms, 1024 samples long. The four-stroke is a
// rectified sine (the bark) with a short ring at its start; the two-stroke only
// the ring, decaying over the first quarter of the cycle.
static float builtin_wave(bool four_stroke, int i)
{
    double t = i / 1023.0;
    double w = 0;
    if (four_stroke) {
        w = (fabs(sin(3 * M_PI * t + 0.5246)) - 0.5) * 0.5;
        if (t < 0.25)
            w += sin(16 * M_PI * t) * (1 - 4 * t);
    } else if (t < 0.25) {
        w = sin(8 * M_PI * t) * (1 - 4 * t);
    }
    return (float)w;
}

const SoundTable *builtin_sound_table(bool four_stroke)
{
    std::unique_ptr<SoundTable> &slot = cache.builtin[four_stroke ? 1 : 0];
    if (slot)
        return slot.get();
    // Two cells of one cycle each: load 0 plays the waveform at a quarter.
    static float waves[2][2][1024];
    for (int i = 0; i < 1024; i++) {
        float w = builtin_wave(four_stroke, i);
        waves[four_stroke][0][i] = w * 0.25f;
        waves[four_stroke][1][i] = w;
    }
    slot = std::make_unique<SoundTable>();
    slot->name = four_stroke ? "default_four_stroke" : "default_two_stroke";
    slot->rows = 1;
    slot->columns = 2;
    slot->row_keys = {0};
    slot->column_keys = {0, 1};
    for (int c = 0; c < 2; c++)
        slot->cells.push_back(SoundCell{waves[four_stroke][c], 1024, 1, {}});
    return slot.get();
}

void set_pipe(EngineSoundParams *params, double length, double taper, double gain, int first,
              int last)
{
    if (!std::isfinite(length) || !std::isfinite(taper) || !std::isfinite(gain))
        return;
    double m = std::min(length, taper);
    int f = std::clamp(first, 0, PIPE_TAPS - 1);
    int e = std::clamp(last, f, PIPE_TAPS - 1);
    int n = e - f + 1;
    for (int k = 0; k < n; k++) {
        double l =
            n == 1 ? length : length - m * (k + (double)k * k / ((double)(n - 1) * (n - 1))) / n;
        // The round trip along the pipe, in samples; the ring holds 32768 of them.
        double delay = 2 * l / SPEED_OF_SOUND * SOUND_SAMPLE_RATE;
        params->pipe_delay[f + k] = (int)std::clamp(delay, 0.0, 32767.0);
        params->pipe_gain[f + k] = (float)(gain / n);
    }
}

EngineSoundParams engine_params_for_class(const char *engine_class)
{
    enum { FOUR, TWO, FIFTY } set = FOUR;
    if (engine_class) {
        size_t n = strlen(engine_class);
        if (strcmp(engine_class, "50") == 0)
            set = FIFTY;
        else if (n > 0 && engine_class[n - 1] == 'f')
            set = FOUR;
        else
            set = TWO;
    }
    EngineSoundParams p = {};
    p.table = builtin_sound_table(set == FOUR);
    p.cycles_per_rev = set == FOUR ? 0.5f : 1.0f;
    p.low_torque = set == FOUR ? -2.5f : -3.5f;
    p.high_torque = set == FOUR ? 2.5f : set == TWO ? 3.5f : 1.5f;
    p.min_rpm = 1000;
    if (set == FOUR)
        set_pipe(&p, 5.0, 0.9182071685791016, -0.85, 0, 15);
    else
        set_pipe(&p, 1.75, 0.3, -0.75, 0, 15);
    p.bias_count = 1;
    p.bias[0] = 0;
    p.scale_count = 1;
    p.scale[0] = 1;
    return p;
}

// ---------------------------------------------------------------------------
// Finding a racer's definition

DataFile *open_engine_definition(const char *definition, const char *bike_texture,
                                 const char *engine_class, std::string *name)
{
    const char *start = definition && *definition       ? definition
                        : bike_texture && *bike_texture ? bike_texture
                                                        : nullptr;
    if (start) {
        std::string stem = start;
        size_t file_part = stem.find_last_of('/');
        file_part = file_part == std::string::npos ? 0 : file_part + 1;
        size_t dot = stem.find_last_of('.');
        if (dot != std::string::npos && dot >= file_part)
            stem.resize(dot);
        for (;;) {
            *name = stem + ".braap";
            if (DataFile *f = data_open(name->c_str(), "rt"))
                return f;
            size_t dash = stem.find_last_of('-');
            if (dash == std::string::npos || dash < file_part)
                break;
            stem.resize(dash);
        }
    }
    static const char *const classes[] = {"50", "125", "250f", "250", "450f"};
    for (const char *c : classes) {
        if (engine_class && strcmp(engine_class, c) == 0) {
            *name = std::string("@default") + c + ".braap";
            if (DataFile *f = data_open(name->c_str(), "rt"))
                return f;
        }
    }
    name->clear();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Raw samples

// A raw sample file: mono signed 16-bit little-endian PCM at 44100 samples per
// second, to the end of the file, each value / 32768. Null when the file is
// missing, empty, cut in the middle of a sample, or too long for a player.
static const CachedSample *load_sample(const char *name)
{
    for (const auto &s : cache.samples)
        if (s->name == name)
            return s.get();
    DataFile *f = data_open(name, "rb");
    if (!f)
        return nullptr;
    std::vector<unsigned char> bytes;
    unsigned char block[8192];
    size_t got;
    bool too_long = false;
    while ((got = data_read(f, block, sizeof block)) > 0) {
        if (bytes.size() + got > (size_t)MAX_SAMPLE_BYTES) {
            too_long = true;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    data_close(f);
    if (too_long || bytes.empty() || bytes.size() % 2 != 0)
        return nullptr;
    auto s = std::make_unique<CachedSample>();
    s->name = name;
    s->samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < s->samples.size(); i++) {
        int16_t v = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        s->samples[i] = v / 32768.0f;
    }
    cache.samples.push_back(std::move(s));
    return cache.samples.back().get();
}

// ---------------------------------------------------------------------------
// Sound tables

namespace
{

// Whitespace-separated words of a whole file.
struct Words {
    const char *p, *end;

    bool next(std::string *word)
    {
        while (p < end && isspace((unsigned char)*p))
            p++;
        const char *start = p;
        while (p < end && !isspace((unsigned char)*p))
            p++;
        word->assign(start, p - start);
        return p > start;
    }
};

bool parse_int(const std::string &word, long *out)
{
    if (word.empty())
        return false;
    char *end;
    errno = 0;
    *out = strtol(word.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

bool parse_finite(const std::string &word, double *out)
{
    if (word.empty())
        return false;
    char *end;
    *out = strtod(word.c_str(), &end);
    return *end == '\0' && std::isfinite(*out);
}

// n keys, finite and strictly ascending (equal neighbours would divide by zero when
// the engine speed or load is placed between them).
bool read_keys(Words *words, int n, std::vector<float> *keys)
{
    std::string w;
    for (int i = 0; i < n; i++) {
        double v;
        if (!words->next(&w) || !parse_finite(w, &v) || std::fabs(v) > 1e9)
            return false;
        if (i > 0 && !(v > keys->back()))
            return false;
        keys->push_back((float)v);
    }
    return true;
}

} // namespace

// The sound table file, whitespace-separated words:
//   SOUNDTABLE R K             rows and columns, each 1..256, at most 4096 cells
//   R row keys                 engine speeds in rpm, ascending
//   K column keys              loads 0..1, ascending
//   R x K cells, row by row:
//     remap...  -1             the order to play the cycles in, ended by -1
//     V  sample-file           cycles in the sample (integer part), and its name
static bool read_sound_table(const char *name, SoundTable *t)
{
    DataFile *f = data_open(name, "rb");
    if (!f)
        return false;
    std::string text;
    char block[8192];
    size_t got;
    while ((got = data_read(f, block, sizeof block)) > 0 && text.size() <= MAX_TABLE_BYTES)
        text.append(block, got);
    data_close(f);
    if (text.size() > MAX_TABLE_BYTES)
        return false;

    Words words = {text.data(), text.data() + text.size()};
    std::string w;
    long rows, columns;
    if (!words.next(&w) || w != "SOUNDTABLE" || !words.next(&w) || !parse_int(w, &rows) ||
        !words.next(&w) || !parse_int(w, &columns))
        return false;
    if (rows < 1 || columns < 1 || rows > MAX_TABLE_SIDE || columns > MAX_TABLE_SIDE ||
        rows * columns > MAX_TABLE_CELLS)
        return false;
    t->rows = (int)rows;
    t->columns = (int)columns;
    if (!read_keys(&words, t->rows, &t->row_keys) ||
        !read_keys(&words, t->columns, &t->column_keys))
        return false;
    for (int r = 0; r < t->rows; r++) {
        for (int c = 0; c < t->columns; c++) {
            SoundCell cell = {};
            for (;;) {
                long entry;
                if (!words.next(&w) || !parse_int(w, &entry) || entry < INT32_MIN ||
                    entry > INT32_MAX) {
                    vrak_log("(%d, %d) Bad remap entry\n", r, c);
                    return false;
                }
                if (entry == -1)
                    break;
                cell.remap.push_back((int)entry);
            }
            double v;
            std::string sample_name;
            if (!words.next(&w) || !parse_finite(w, &v) || !(v >= 1) ||
                v >= MAX_CYCLES_PER_CELL + 1 || !words.next(&sample_name)) {
                vrak_log("(%d, %d) Bad cycle count\n", r, c);
                return false;
            }
            if (sample_name.size() > 1023)
                sample_name.resize(1023);
            const CachedSample *s = load_sample(sample_name.c_str());
            if (!s) {
                vrak_log("(%d, %d) Error reading '%.512s'\n", r, c, sample_name.c_str());
                return false;
            }
            cell.sample = s->samples.data();
            cell.length = (int)s->samples.size();
            // More cycles than samples would make a cycle shorter than one sample.
            cell.cycles = std::min((int)v, cell.length);
            for (int &m : cell.remap)
                m = (m % cell.cycles + cell.cycles) % cell.cycles;
            t->cells.push_back(std::move(cell));
        }
    }
    return true;
}

const SoundTable *load_sound_table(const char *name)
{
    for (const auto &t : cache.tables)
        if (t->name == name)
            return t.get();
    auto t = std::make_unique<SoundTable>();
    t->name = name;
    if (!read_sound_table(name, t.get())) {
        vrak_log("Error reading '%.512s'\n", name);
        return nullptr;
    }
    cache.tables.push_back(std::move(t));
    return cache.tables.back().get();
}

void sound_tables_reset()
{
    for (auto &t : cache.tables)
        cache.retired_tables.push_back(std::move(t));
    for (auto &s : cache.samples)
        cache.retired_samples.push_back(std::move(s));
    cache.tables.clear();
    cache.samples.clear();
}

// ---------------------------------------------------------------------------
// ".braap" definitions

namespace
{

// Up to `max` numbers from p, stopping at the first word that is not a finite
// number. *rest points after the last number read.
int read_numbers(const char *p, double *out, int max, const char **rest)
{
    int n = 0;
    while (n < max) {
        char *end;
        double v = strtod(p, &end);
        if (end == p || !std::isfinite(v))
            break;
        out[n++] = v;
        p = end;
    }
    *rest = p;
    return n;
}

bool only_blanks(const char *p)
{
    while (*p && isspace((unsigned char)*p))
        p++;
    return *p == '\0';
}

// The keyword at the start of a line (after any indentation), followed by a blank
// or the end of the line; *rest points after it.
bool keyword(const char *line, const char *word, const char **rest)
{
    while (*line == ' ' || *line == '\t')
        line++;
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0 || (line[n] && !isspace((unsigned char)line[n])))
        return false;
    *rest = line + n;
    return true;
}

} // namespace

// A ".braap" file: text, one statement per line (lines up to 1024 characters), "#"
// to the end of a line is a comment, later lines override earlier ones:
//   pipe LENGTH TAPER GAIN FIRST LAST   pipe filter taps (set_pipe); values missing
//                                       at the end are 5.0 0.9182071685791016 -0.85
//                                       0 15; several lines fill different taps
//   minrpm RPM                          the slowest the engine is heard
//   lowtorque T / hightorque T          ft·lbf that count as load 0 and load 1
//   bias N...                           up to 100 rpm offsets, one per cycle in turn
//   scale N...                          up to 100 factors, one per cycle in turn
//   soundtable NAME                     the sound table file
// Other lines are ignored with a warning, as are numbers that do not read (NaN and
// infinities included); a list keeps the numbers before the first bad one.
void read_engine_definition(DataFile *file, const char *name, EngineSoundParams *params)
{
    char line[1024];
    int number = 0;
    while (data_gets(file, line, sizeof line)) {
        number++;
        if (char *hash = strchr(line, '#'))
            *hash = '\0';
        if (only_blanks(line))
            continue;
        const char *rest;
        double v[ENGINE_LIST_MAX];
        bool bad = false;
        if (keyword(line, "pipe", &rest)) {
            double a[5] = {5.0, 0.9182071685791016, -0.85, 0, 15};
            read_numbers(rest, a, 5, &rest);
            bad = !only_blanks(rest);
            if (!bad)
                set_pipe(params, a[0], a[1], a[2], (int)std::clamp(a[3], -1e6, 1e6),
                         (int)std::clamp(a[4], -1e6, 1e6));
        } else if (float *target = keyword(line, "minrpm", &rest)       ? &params->min_rpm
                                   : keyword(line, "lowtorque", &rest)  ? &params->low_torque
                                   : keyword(line, "hightorque", &rest) ? &params->high_torque
                                                                        : nullptr) {
            bad =
                read_numbers(rest, v, 1, &rest) != 1 || !only_blanks(rest) || std::fabs(v[0]) > 1e9;
            if (!bad)
                *target = (float)v[0];
        } else if (keyword(line, "bias", &rest) || keyword(line, "scale", &rest)) {
            bool is_bias = keyword(line, "bias", &rest);
            int n = read_numbers(rest, v, ENGINE_LIST_MAX, &rest);
            for (int i = 0; i < n; i++)
                v[i] = std::clamp(v[i], -1e6, 1e6);
            float *list = is_bias ? params->bias : params->scale;
            for (int i = 0; i < n; i++)
                list[i] = (float)v[i];
            (is_bias ? params->bias_count : params->scale_count) = n;
            bad = !only_blanks(rest);
        } else if (keyword(line, "soundtable", &rest)) {
            std::string table = rest;
            size_t a = table.find_first_not_of(" \t\r\n");
            size_t b = table.find_last_not_of(" \t\r\n");
            table = a == std::string::npos ? "" : table.substr(a, b - a + 1);
            if (table.empty())
                vrak_log("%.512s line %d: no sound table named\n", name, number);
            else if (const SoundTable *t = load_sound_table(table.c_str()))
                params->table = t;
        } else {
            vrak_log("%.512s line %d: unknown statement ignored\n", name, number);
            continue;
        }
        if (bad)
            vrak_log("%.512s line %d: bad number\n", name, number);
    }
}
