// The server's points series in the game's series files. The points and rounds
// are the game's own (race/series.h), worked out on a series record built from the
// server's events, so the server's log and the game's standings screen agree.
#include "server/standings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/constants.h"
#include "core/discovery.h"
#include "race/series.h"

enum {
    NUMBER_MAX = 1000000, // the largest bike number a series file takes
};

// Moto points by finishing place; each race closes its own round with the same
// table as series points.
static const int POINTS[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11,
                               10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

int standings_number(const char *plate)
{
    if (!plate || !*plate || strlen(plate) > 7)
        return -1;
    char *end;
    long v = strtol(plate, &end, 10);
    if (*end || v < 0 || v > NUMBER_MAX)
        return -1;
    char canonical[16];
    snprintf(canonical, sizeof canonical, "%ld", v);
    return strcmp(canonical, plate) == 0 ? (int)v : -1;
}

int standings_add_race(ServerSeries *series, const std::string &track, int minutes, int laps,
                       const std::vector<std::string> &plates)
{
    ServerSeries::Event ev;
    ev.track = track;
    ev.minutes = minutes;
    ev.laps = laps;
    int passed_over = 0, next = 0;
    for (const std::string &plate : plates) {
        int n = standings_number(plate.c_str());
        if (n < 0) {
            passed_over++;
            continue;
        }
        if (ev.place.count(n))
            continue; // a second bike with a number already placed
        bool known = false;
        for (int k : series->numbers)
            known |= k == n;
        if (!known) {
            // The game's player is the entrant after the numbered ones.
            if ((int)series->numbers.size() + 1 >= RACER_SLOTS) {
                passed_over++;
                continue;
            }
            series->numbers.push_back(n);
        }
        ev.place[n] = next++;
    }
    series->events.push_back(ev);
    return passed_over;
}

static void append(std::string *text, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static void append(std::string *text, const char *format, ...)
{
    char line[1100];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        text->append(line, std::min(n, (int)sizeof line - 1));
}

static void append_points(std::string *text)
{
    for (int i = 0; i < SERIES_POINTS; i++)
        append(text, i % 20 == 19 ? "%d\n" : "%d ", i < 20 ? POINTS[i] : 0);
}

// The series file (see race/series.cpp for its reader):
//   "title"
//   N expert                the entrants with numbers, the auto pilot's skill word
//   N numbers
//   E, then per event: "Race e" track, minutes laps, 40 moto points, 40 series points
std::string standings_series_text(const ServerSeries &series)
{
    std::string text;
    append(&text, "\"%.900s\"\n%d expert\n", series.title.c_str(), (int)series.numbers.size());
    for (size_t k = 0; k < series.numbers.size(); k++)
        append(&text, k + 1 == series.numbers.size() ? "%d\n" : "%d ", series.numbers[k]);
    append(&text, "%d\n", (int)series.events.size());
    for (size_t e = 0; e < series.events.size(); e++) {
        const ServerSeries::Event &ev = series.events[e];
        append(&text, "\"Race %d\" %.900s\n%d %d\n", (int)e + 1, ev.track.c_str(), ev.minutes,
               ev.laps);
        append_points(&text);
        append_points(&text);
    }
    return text;
}

// The place of entrant k (0-based; the numbered ones, then the player) in an event.
static int place_of(const ServerSeries &series, const ServerSeries::Event &ev, size_t k)
{
    int last = (int)series.numbers.size();
    if (k >= series.numbers.size())
        return last;
    auto it = ev.place.find(series.numbers[k]);
    return it == ev.place.end() ? last : it->second;
}

std::string standings_positions_text(const ServerSeries &series)
{
    std::string text;
    for (const ServerSeries::Event &ev : series.events) {
        for (size_t k = 0; k <= series.numbers.size(); k++)
            append(&text, "%d ", place_of(series, ev, k) + 1);
        text += "\n";
    }
    return text;
}

int standings_points(const ServerSeries &series, int entrant)
{
    Series s;
    s.opponents = (int)series.numbers.size();
    for (const ServerSeries::Event &sev : series.events) {
        SeriesEvent ev{};
        for (int i = 0; i < SERIES_POINTS; i++)
            ev.moto_points[i] = ev.series_points[i] = i < 20 ? POINTS[i] : 0;
        for (int k = 0; k <= s.opponents; k++)
            ev.pos[k] = (int16_t)place_of(series, sev, k);
        s.events.push_back(ev);
    }
    s.completed = (int)s.events.size();
    series_compute_round_positions(&s);
    return series_total(&s, entrant);
}

bool standings_from_series(const Series &s, ServerSeries *out)
{
    ServerSeries series;
    series.title = s.title;
    series.numbers.assign(s.numbers, s.numbers + s.opponents);
    const std::vector<TrackEntry> &tracks = track_list();
    for (int e = 0; e < s.completed && e < (int)s.events.size(); e++) {
        const SeriesEvent &sev = s.events[e];
        if (sev.track < 0 || sev.track >= (int)tracks.size())
            return false;
        ServerSeries::Event ev;
        ev.track = tracks[sev.track].directory;
        ev.minutes = sev.minutes;
        ev.laps = sev.laps;
        for (int k = 0; k < s.opponents; k++)
            if (sev.pos[k] < s.opponents)
                ev.place[s.numbers[k]] = sev.pos[k];
        series.events.push_back(ev);
    }
    *out = series;
    return true;
}
