// "@results.txt": the finishers with their laps, total and best lap times, and every
// gate time. Lap times here are the ones the HUD and the series use as well.
#pragma once

#include <cstdint>
#include <string>

struct Racer;

// Lap k of a racer in seconds (lap 1 from the start); 0 when not completed or a
// gate time is missing.
double results_lap_time(const Racer *racer, int k);
// Best lap among laps 2 .. completed: *lap = 0 and 0 s when fewer than two laps.
double results_best_lap(const Racer *racer, int *lap);
// The best lap a player is shown: results_best_lap's, or lap 1 when it is the only
// lap completed (a one-lap race, a short timed race), so that every finisher has a
// lap time. The file keeps results_best_lap's.
double results_best_lap_shown(const Racer *racer, int *lap);
// Whether the results file lists the riders who did not finish as well (a game
// server's file names every rider of its race). Off, as the game writes it: the
// finishers only.
void results_name_every_racer(bool every);
// Writes "@results.txt" from the results order (atomically: a failed write leaves
// the previous file). False when it could not be written.
bool write_results();
// The text write_results puts in the file, for the given track directory and date
// (seconds since 1970).
std::string format_results(const char *track, long date);
