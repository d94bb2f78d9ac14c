// The HUD's words and numbers. Times come from tick counts; gaps compare gate times,
// so two riders on different laps are compared where both have been.
#include "core/messages.h"
#include "render/hud_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/constants.h"
#include "race/order.h"
#include "race/race.h"
#include "race/results.h"
#include "render/render_stats.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "track/gates.h"

// Both windows are in ticks, so the blue-flag test compares them directly with gate-time
// differences; hud_blue_flag_text uses the window for the rival's lag and the recent limit for the
// age of the followed rider's course point.
enum {
    BLUE_FLAG_WINDOW_TICKS = 3 * TICK_RATE,  // the rider behind is at most this far back
    BLUE_FLAG_RECENT_TICKS = 15 * TICK_RATE, // the course point is no older than this
};

// The printf attribute lets each format string below be checked against its arguments.
static std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char *fmt, ...)
{
    // Longer text is cut at 511 characters by vsnprintf. The finish-screen title limits the track
    // name with %.200s so that it fits.
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Whole units of 1/divisions s in a time, truncated; 0 for negative or unusable
// times. Nudged up by a hair so that a lap of 59.5 s, held as a sum of ticks, is not
// shown as 59.499.
static long long clock_units(double seconds, int divisions)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative times.
    if (!(seconds > 0))
        return 0;
    // For example, 59.5 s summed from ticks may come out as 59.49999999 s, which is 59499.99999
    // thousandths. The added 1e-6 takes it to 59500 before floor.
    double units = std::floor(seconds * divisions + 1e-6);
    // The cap keeps an infinite or huge time from overflowing the cast to long long.
    return units < 1e15 ? (long long)units : (long long)1e15;
}

std::string hud_clock_tenths(double seconds)
{
    // For example, 75.3 s gives t = 753, so minutes = 753/600 = 1, seconds = 75 % 60 = 15 and
    // tenths = 3, which prints "1:15.3".
    long long t = clock_units(seconds, 10);
    return format("%lld:%02d.%d", t / 600, (int)(t / 10 % 60), (int)(t % 10));
}

std::string hud_clock_millis(double seconds)
{
    long long t = clock_units(seconds, 1000);
    // For example, 61.234 s gives t = 61234, which prints "1:01.234".
    return format("%lld:%02d.%03d", t / 60000, (int)(t / 1000 % 60), (int)(t % 1000));
}

// "%d.%03d" seconds, or "%d:%02d.%03d" from a minute on, truncated like the clocks.
static std::string hud_clock_seconds(double seconds)
{
    long long t = clock_units(seconds, 1000);
    // Under a minute there is no minutes field: 4.5 s gives "4.500".
    if (t < 60000)
        return format("%lld.%03d", t / 1000, (int)(t % 1000));
    return hud_clock_millis(seconds);
}

static const Racer *entry_racer(const RaceState &race, const OrderEntry &e)
{
    // Returns null for a slot outside the table as well as for an empty slot, so a non-null result
    // also proves the slot index is in range.
    return e.slot >= 0 && e.slot < RACER_SLOTS ? race.racers[e.slot] : nullptr;
}

double hud_gap(const RaceState &race, const OrderEntry &entry, const OrderEntry &rival)
{
    const Racer *a = entry_racer(race, entry), *b = entry_racer(race, rival);
    if (!a || !b)
        return 0;
    int32_t ta, tb;
    // At equal gate counts the entry times are compared, because they include the cutting penalty.
    if (entry.gates_passed == rival.gates_passed) {
        // With no gate passed, neither racer has a time yet.
        if (entry.gates_passed <= 0)
            return 0;
        ta = entry.time;
        tb = rival.time;
    } else {
        // gates_passed counts gates, so the last gate both have passed has index min - 1. For
        // example, counts of 12 and 15 compare the times each racer recorded at gate 11.
        int g = std::min(entry.gates_passed, rival.gates_passed) - 1;
        ta = gate_time(&a->gates, g);
        tb = gate_time(&b->gates, g);
    }
    if (ta <= 0 || tb <= 0)
        return 0;
    // This is rival minus entry, converted from ticks to seconds. A racer behind its rival arrived
    // later, so the result is negative.
    return (tb - ta) * TICK;
}

static int order_index(const RaceState &race, int slot)
{
    // Clamped so that a bad order_count cannot read past the order array. A slot that is not in
    // the order gives -1.
    int count = std::clamp(race.order_count, 0, (int)RACER_SLOTS);
    for (int i = 0; i < count; i++)
        if (race.order[i].slot == slot)
            return i;
    return -1;
}

PitBoard hud_pit_board(const RaceState &race, int slot)
{
    PitBoard board;
    const Racer *racer = slot >= 0 && slot < RACER_SLOTS ? race.racers[slot] : nullptr;
    if (!racer)
        return board;
    board.number = racer_plate_text(racer);
    int at = order_index(race, slot);
    // A slot missing from the order gets position 0.
    int position = at + 1;
    int laps = laps_for_gates(racer->gates.gates_passed);
    // A finished rider has no lap to start: the board keeps showing the last one.
    int lap = racer_finished(racer) ? std::max(laps, 1) : laps + 1;
    board.lap_position =
        race.time_trial ? format("P%d", position) : format("L%d P%d", lap, position);

    double gap = 0;
    int count = std::clamp(race.order_count, 0, (int)RACER_SLOTS);
    // A rider other than the leader is measured against the one just ahead. The leader is measured
    // against the second, so its value is its lead.
    if (at > 0)
        gap = hud_gap(race, race.order[at], race.order[at - 1]);
    else if (at == 0 && count > 1)
        gap = hud_gap(race, race.order[0], race.order[1]);
    board.gap = format("%+.1f ", gap);

    double last, best;
    // In a time trial the lap times come from the race record. Otherwise they come from the
    // racer's results, where lap `laps` is the last complete one.
    if (race.time_trial) {
        last = race.last_lap * TICK;
        best = race.best_lap * TICK;
    } else {
        last = results_lap_time(racer, laps);
        best = results_best_lap(racer, nullptr);
    }
    // Lines with no positive time stay empty, and empty lines are not drawn.
    if (last > 0)
        board.last = "Last - " + hud_clock_tenths(last) + " ";
    if (best > 0)
        board.best = "Best - " + hud_clock_tenths(best);
    return board;
}

// The newest gate time the racer has, -1 when none.
static int32_t latest_gate_time(const GateProgress &gates)
{
    // Clamped to the recorded times so that the backward walk never indexes past them. Negative
    // entries are skipped as missing.
    int g = std::min<int64_t>(gates.gates_passed, gates.times.size());
    while (--g >= 0)
        if (gates.times[g] >= 0)
            return gates.times[g];
    return -1;
}

std::string hud_blue_flag_text(const RaceState &race, int followed_slot)
{
    std::string text;
    const TimingTables &tables = timing_tables();
    int first = tables.first_lap_count, lap = tables.normal_lap_count;
    int at = order_index(race, followed_slot);
    // There is no line when the followed rider is not in the order, when there is nobody else, or
    // when the track has no lap layout or checkpoints.
    if (at < 0 || race.order_count < 2 || lap <= 0 || tables.checkpoint_count == 0)
        return text;
    const Racer *followed = race.racers[followed_slot];
    int m = followed->gates.gates_passed;
    // Before the followed rider completes its first lap there is no earlier pass to compare
    // against.
    if (m < first)
        return text;
    int32_t own_latest = latest_gate_time(followed->gates);
    // Only riders placed ahead in the order are checked.
    for (int i = 0; i < at; i++) {
        const Racer *rival = entry_racer(race, race.order[i]);
        if (!rival)
            continue;
        int l = rival->gates.gates_passed;
        // A rival that has not passed more gates cannot be lapping the followed rider.
        if (l <= m)
            continue;
        // The same point of the course as the rival's last gate, where the followed
        // rider passed it most recently.
        int64_t point = (int64_t)l - 1 - (int64_t)lap * ((l - m - 1) / lap + 1);
        int32_t g = point >= 0 ? gate_time(&followed->gates, (int)point) : -1;
        int32_t f = gate_time(&rival->gates, l - 1);
        // The rival is skipped when the followed rider has no time there, when the rival arrived
        // earlier, when that point is more than 15 s before the followed rider's newest gate, or
        // when the rival is more than 3 s behind.
        if (g < 0 || f < g || own_latest - g > BLUE_FLAG_RECENT_TICKS ||
            f - g > BLUE_FLAG_WINDOW_TICKS)
            continue;
        // The plate is cut to five characters, and the figure is the rival's lag in seconds.
        text += format(" %.5s (%.1f) ", racer_plate_text(rival), (f - g) * TICK);
    }
    return text;
}

ResultsTable hud_results_table(const RaceState &race)
{
    ResultsTable table;
    table.final = race.results_final;
    // Final results use the results order, which includes penalties; otherwise the live order is
    // used.
    const OrderEntry *entries = table.final ? race.results : race.order;
    int count =
        std::clamp(table.final ? race.results_count : race.order_count, 0, (int)RACER_SLOTS);
    if (count == 0)
        return table;
    const Racer *first = entry_racer(race, entries[0]);
    // The table stays hidden until the first entry has finished.
    if (!first || !racer_finished(first))
        return table;
    table.shown = true;
    for (int i = 0; i < count; i++) {
        const Racer *racer = entry_racer(race, entries[i]);
        // Before the results are final, only finished riders get a row. Their position still
        // counts every entry above them.
        if (!racer || (!table.final && !racer_finished(racer)))
            continue;
        ResultRow row;
        row.slot = entries[i].slot;
        row.position = format("%d", i + 1);
        row.number = format("%3s", racer_plate_text(racer));
        row.laps = format("L%d", laps_for_gates(entries[i].gates_passed));
        // The gap comes from hud_gap against the entry one place above.
        double gap = i > 0 ? hud_gap(race, entries[i], entries[i - 1]) : 0;
        row.gap = format("%7.3f", gap);
        int lap;
        double best = results_best_lap(racer, &lap);
        row.best_time = hud_clock_millis(best);
        row.best_lap = format("(%d)", lap);
        table.rows.push_back(row);
    }
    if (!table.final)
        return table;
    table.total =
        "Total Race Time: " + hud_clock_millis((entries[0].time - race.start_frame) * TICK);
    for (int i = 0; i < count; i++) {
        int slot = entries[i].slot;
        const Racer *racer = entry_racer(race, entries[i]);
        // entry_racer returned non-null, so slot is in range for penalty and laps_taken.
        if (!racer || (race.penalty[slot] <= 0 && race.laps_taken[slot] <= 0))
            continue;
        std::string line = format("%3s penalized ", racer_plate_text(racer));
        int taken = race.laps_taken[slot];
        if (taken > 0)
            line += format("%d %s ", taken, taken == 1 ? "lap" : "laps");
        line += format("%.2f seconds for cutting track", race.penalty[slot] * TICK);
        table.penalties.push_back(line);
    }
    return table;
}

FinishScreen hud_finish_screen(const RaceState &race, const char *track_name)
{
    FinishScreen screen;
    int count = std::clamp(race.results_count, 0, (int)RACER_SLOTS);
    // The finish screen needs final results from a race that is not a time trial.
    if (!race.results_final || race.time_trial || count == 0)
        return screen;
    const OrderEntry &winner = race.results[0];
    const Racer *first = entry_racer(race, winner);
    if (!first || !racer_finished(first))
        return screen;
    screen.shown = true;
    screen.title =
        format("%.200s - %s", track_name ? track_name : "", race_length_text(race).c_str());
    int winner_laps = laps_for_gates(winner.gates_passed);
    for (int i = 0; i < count; i++) {
        const OrderEntry &e = race.results[i];
        const Racer *racer = entry_racer(race, e);
        if (!racer)
            continue;
        FinishRow row;
        row.slot = e.slot;
        row.position = format("%d", i + 1);
        row.number = racer_plate_text(racer);
        // A rider with an empty name is shown by plate, for example "Rider 12".
        row.name = racer->rider_name[0] ? racer->rider_name : "Rider " + row.number;
        row.bike = racer_model_name(racer);
        int laps = laps_for_gates(e.gates_passed);
        row.laps = format("%d", laps);
        double best = results_best_lap_shown(racer, nullptr);
        row.best = best > 0 ? hud_clock_millis(best) : "-";
        // A racer that did not finish has no total and shows "DNF" as its gap.
        if (!racer_finished(racer)) {
            row.total = "-";
            row.gap = "DNF";
        } else {
            row.total = hud_clock_millis(((int64_t)e.time - race.start_frame) * TICK);
            if (i == 0)
                row.gap = "";
            else if (laps < winner_laps)
                row.gap =
                    format("+%d %s", winner_laps - laps, winner_laps - laps == 1 ? "lap" : "laps");
            else
                row.gap = "+" + hud_clock_seconds(((int64_t)e.time - winner.time) * TICK);
        }
        screen.rows.push_back(row);
    }
    return screen;
}

std::string race_length_text(const RaceState &race)
{
    // Race duration is in ticks and is rounded to whole minutes.
    int minutes = (int)std::lround(race.duration * TICK / 60);
    if (race.duration != 0 && race.configured_laps != 0)
        return format("%d minutes + %d laps", minutes, race.configured_laps);
    if (race.duration != 0)
        return format("%d minutes", minutes);
    return format("%d laps", race.configured_laps);
}

std::string hud_fps_text(double frame_seconds)
{
    // The cap keeps the int cast in range for very short frames. For example, 0.016 s gives 62.5,
    // shown as 62.
    double fps = frame_seconds > 0 ? std::min(1 / frame_seconds, 1e9) : 0;
    return format("FPS - %d", (int)fps);
}

std::string hud_race_time_text(const RaceState &race)
{
    // The subtraction is done in 64 bits. Before the start the time is negative, which clock_units
    // shows as 0:00.0.
    double t = ((int64_t)race.frame - race.start_frame) * TICK;
    return "Time - " + hud_clock_tenths(t) + " ";
}

std::string hud_ping_text(int round_trip_ms, int offset_ms)
{
    return format("Ping - %dms (%dms offset)", round_trip_ms, offset_ms);
}

std::vector<std::string> hud_render_stats_lines(const int histogram[8], double shortest_advance,
                                                double longest_advance)
{
    // The six statistics are listed in the order their lines appear.
    static const struct {
        RenderStat stat;
        const char *label;
    } shown[] = {
        {STAT_GROUND_POLYGONS, "Ground polygons"}, {STAT_MODEL_POLYGONS, "Model polygons"},
        {STAT_BILLBOARDS, "Billboards"},           {STAT_DECALS, "Decals"},
        {STAT_TEXTURE_CHANGES, "Texture Changes"}, {STAT_SHADER_CHANGES, "Shader Changes"},
    };
    std::vector<std::string> lines;
    for (const auto &s : shown) {
        const RenderCounter &c = render_stat(s.stat);
        lines.push_back(format("%s - %ld max=%ld", s.label, c.last, c.max));
    }
    std::string frames = "Frame times -";
    // The caller passes eight zeros when it has no histogram, so all eight entries are always
    // readable.
    for (int k = 0; k < 8; k++)
        frames += format(" %d", histogram[k]);
    lines.push_back(frames);
    // Before the first frame the shortest advance is still "none yet".
    if (std::isfinite(shortest_advance))
        lines.push_back(format("Advance - %.4f to %.4f s", shortest_advance, longest_advance));
    return lines;
}

std::vector<std::string> hud_message_lines()
{
    const MessageLog &log = message_log();
    // Clamped so that a bad count cannot read more lines than the ring holds.
    int visible = std::clamp(log.visible, 0, (int)MESSAGE_LINES);
    std::vector<std::string> lines;
    for (int k = visible; k > 0; k--) {
        // write_index is the next slot to write, so counting k down gives the oldest line first.
        // The double modulo keeps the index non-negative. For example, with a ring of n lines,
        // write_index 2 and 3 visible lines give n-1, 0, 1.
        int i = ((log.write_index - k) % MESSAGE_LINES + MESSAGE_LINES) % MESSAGE_LINES;
        lines.push_back(log.lines[i]);
    }
    return lines;
}
