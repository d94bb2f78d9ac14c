// The server's points series: every race it finishes is one event, its riders the
// entrants by their bike numbers. It is kept in the game's own files, a ".series"
// file (title, entrants, events with their points tables) and its "_standings"
// file (the finishing positions), so the game reads the server's season as it
// reads any series.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Series;

struct ServerSeries {
    std::string title = "Online Series";
    std::vector<int> numbers; // the entrants' bike numbers, in the order first seen
    struct Event {
        std::string track;
        int minutes = 0, laps = 0;
        std::map<int, int> place; // bike number -> 0-based finishing place
    };
    std::vector<Event> events;
};

// A bike number as the series names it: a plate that is a plain decimal number
// 0..1000000 written as "%d" writes it. -1 for any other plate.
int standings_number(const char *plate);
// Adds a finished race: plates in results order (the game's results order, those
// who did not finish included). Each number places its first bike; plates that
// are no number, and numbers beyond the series' 159 entrants, are passed over.
// Returns how many plates were passed over.
int standings_add_race(ServerSeries *series, const std::string &track, int minutes, int laps,
                       const std::vector<std::string> &plates);
// The ".series" file and its standings file as the game reads them. An entrant
// missing from an event is last in it; the entrant after the numbered ones (the
// game's own player) is last in every event.
std::string standings_series_text(const ServerSeries &series);
std::string standings_positions_text(const ServerSeries &series);
// The points an entrant has scored: moto points by finishing place, each race its
// own round.
int standings_points(const ServerSeries &series, int entrant);
// The events completed of a series read by the game's reader (the server's own
// files from an earlier run), to carry on with; false when a track is unknown.
bool standings_from_series(const Series &series, ServerSeries *out);
