// What the HUD says, apart from how it is drawn: the pit board's lines, the gaps
// between riders, the blue-flag line, the results table, the race length and the
// counters. Everything here reads a race record and the lap layout and draws
// nothing, so it can be checked without a window.
#pragma once

#include <string>
#include <vector>

struct OrderEntry;
struct RaceState;
struct Racer;

// "%d:%02d.%d" (tenths) and "%d:%02d.%03d" (thousandths), truncated, of a time in
// seconds; negative times show as 0.
std::string hud_clock_tenths(double seconds);
std::string hud_clock_millis(double seconds);

// The gap in seconds between entry i of an order and a rival entry: the rival's
// time minus entry i's at the last race gate both have passed, so a racer behind
// its rival gets a negative number. Entries at the same gate count compare their
// entry times (which carry the cutting penalty in the results order). 0 when a time
// is missing.
double hud_gap(const RaceState &race, const OrderEntry &entry, const OrderEntry &rival);

// The pit board of a racer; an empty line is not drawn.
struct PitBoard {
    std::string number;       // the plate text
    std::string lap_position; // "L%d P%d", or "P%d" in a time trial
    std::string gap;          // "%+.1f " to the racer one place ahead (the leader: its lead)
    std::string last;         // "Last - %d:%02d.%d " once a lap is complete
    std::string best;         // "Best - %d:%02d.%d" once there is a best lap
};
PitBoard hud_pit_board(const RaceState &race, int slot);

// " %.5s (%.1f) " for every rider ahead in the order that is about to lap the
// followed one: it passed the followed rider's most recent point of the course at
// most 3 s after it, and that point is no more than 15 s old.
std::string hud_blue_flag_text(const RaceState &race, int followed_slot);

struct ResultRow {
    int slot;
    std::string position, number, laps, gap, best_time, best_lap;
};
struct ResultsTable {
    bool shown = false; // once the first racer of the order has finished
    bool final = false;
    std::vector<ResultRow> rows;
    std::string total;                  // "Total Race Time: ..." with final results
    std::vector<std::string> penalties; // one line per racer penalised for cutting
};
ResultsTable hud_results_table(const RaceState &race);

// The results screen shown in large text when a race is over: every racer of the
// results order with its name and bike, its total time (with any penalty) and best
// lap, and its gap to the winner: "+%.3f" on the winner's lap count, "+%d lap(s)"
// when laps behind, "DNF" for a racer that did not finish.
struct FinishRow {
    int slot;
    std::string position, number, name, bike, laps, total, best, gap;
};
struct FinishScreen {
    bool shown = false; // the results are final and someone finished
    std::string title;  // the track and the race length
    std::vector<FinishRow> rows;
};
FinishScreen hud_finish_screen(const RaceState &race, const char *track_name);

// "%d minutes + %d laps", "%d minutes" or "%d laps".
std::string race_length_text(const RaceState &race);

// "FPS - %d": the integer part of 1 / the last frame's time; 0 when the time is not
// a positive number.
std::string hud_fps_text(double frame_seconds);
// "Time - %d:%02d.%d ", never negative.
std::string hud_race_time_text(const RaceState &race);
// "Ping - %dms (%dms offset)".
std::string hud_ping_text(int round_trip_ms, int offset_ms);
// The render statistics, one line each, then the frame-time histogram and the
// shortest and longest game-time advance of a frame.
std::vector<std::string> hud_render_stats_lines(const int histogram[8], double shortest_advance,
                                                double longest_advance);
// The message lines currently visible, oldest first.
std::vector<std::string> hud_message_lines();
