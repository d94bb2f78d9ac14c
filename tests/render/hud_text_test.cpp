// What the HUD says about a race: the pit board across lap boundaries, the gaps, the
// blue-flag line, the results table and the counters at their extremes. The races
// here are gate times on a small lap layout, no physics.
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/constants.h"
#include "core/messages.h"
#include "race/order.h"
#include "race/race.h"
#include "render/hud.h"
#include "render/hud_text.h"
#include "render/render_stats.h"
#include "sim/racer.h"
#include "track/gates.h"

namespace
{

// The first lap is 4 gates (race gates 0..3), every further lap 3 gates: laps end at
// race gates 3, 6, 9, ...
const int F = 4, N = 3;

class HudText : public ::testing::Test
{
  protected:
    RaceState race{};
    std::vector<std::unique_ptr<Racer>> bikes;
    TimingTables saved_tables;

    void SetUp() override
    {
        saved_tables = timing_tables();
        TimingTables &t = timing_tables_edit();
        t.checkpoint_count = 5;
        t.first_lap_count = F;
        t.normal_lap_count = N;
        // Lap 1 is timed from the race's start, which the lap times read from the
        // one race record: the races here start where that one does.
        race.start_frame = race_state().start_frame;
        race.frame = race.start_frame;
        race.configured_laps = race.total_laps = 3;
        for (auto &k : race.kind)
            k = AutoPilot;
    }
    void TearDown() override { timing_tables_edit() = saved_tables; }

    // A racer with its plate and its gate times in seconds after the start (a
    // negative time is a missed gate).
    Racer *add(int slot, const char *plate, std::vector<double> seconds)
    {
        bikes.emplace_back(new Racer());
        Racer *r = bikes.back().get();
        snprintf(r->plate, sizeof r->plate, "%s", plate);
        r->gates.slot = slot;
        for (double s : seconds)
            r->gates.times.push(s < 0 ? -1 : race.start_frame + (int32_t)std::lround(s * 128));
        r->gates.gates_passed = (int32_t)seconds.size();
        race.racers[slot] = r;
        return r;
    }
    // The running order as the race builds it: gates, then the last gate's time.
    void order()
    {
        race.order_count = 0;
        for (int s = 0; s < RACER_SLOTS; s++) {
            const Racer *r = race.racers[s];
            if (!r)
                continue;
            int32_t last = 0;
            for (int g = r->gates.gates_passed - 1; g >= 0 && last == 0; g--)
                last = std::max(r->gates.times[g], 0);
            race.order[race.order_count++] = {s, r->gates.gates_passed, last};
        }
        order_sort(race.order, race.order_count);
    }
    void finish(Racer *r) { r->finished = r->gates.finished = true; }
};

TEST_F(HudText, PositionAndGapAcrossALapBoundary)
{
    // The leader has just started lap 3 (gate 6 ended lap 2); the second is still on
    // lap 2, two seconds behind at gate 5; the third, lapped, is on its first lap.
    add(0, "7", {10, 20, 30, 40, 50, 60, 70});
    add(1, "12", {11, 21, 31, 41, 51, 62});
    add(2, "3", {15, 30, 45});
    order();
    struct Case {
        int slot;
        const char *lap_position, *gap;
    } cases[] = {
        {0, "L3 P1", "+2.0 "},  // its lead over the second at gate 5
        {1, "L2 P2", "-2.0 "},  // behind the leader at gate 5
        {2, "L1 P3", "-14.0 "}, // behind the second at gate 2 (45 s against 31 s)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        PitBoard b = hud_pit_board(race, c.slot);
        EXPECT_EQ(b.lap_position, c.lap_position);
        EXPECT_EQ(b.gap, c.gap);
    }

    // The second crosses the lap line too: both at 7 gates, compared there.
    add(1, "12", {11, 21, 31, 41, 51, 62, 70.5});
    order();
    EXPECT_EQ(hud_pit_board(race, 1).lap_position, "L3 P2");
    EXPECT_EQ(hud_pit_board(race, 1).gap, "-0.5 ");
    EXPECT_EQ(hud_pit_board(race, 0).gap, "+0.5 ");

    // ... and passes the leader at the next gate: the order turns over.
    add(1, "12", {11, 21, 31, 41, 51, 62, 70.5, 79});
    add(0, "7", {10, 20, 30, 40, 50, 60, 70, 80});
    order();
    EXPECT_EQ(hud_pit_board(race, 1).lap_position, "L3 P1");
    EXPECT_EQ(hud_pit_board(race, 1).gap, "+1.0 ");
    EXPECT_EQ(hud_pit_board(race, 0).lap_position, "L3 P2");
    EXPECT_EQ(hud_pit_board(race, 0).gap, "-1.0 ");

    // A missed gate where the two are compared gives no gap at all.
    add(2, "3", {15, -1, 45});
    add(1, "12", {11, 21});
    add(0, "7", {10, 20, 30});
    order();
    EXPECT_EQ(hud_pit_board(race, 1).gap, "+0.0 ");
    // A rider alone on the track has no one to be compared with.
    race.order_count = 1;
    race.order[0] = {0, 3, race.start_frame + 30 * 128};
    EXPECT_EQ(hud_pit_board(race, 0).gap, "+0.0 ");
}

TEST_F(HudText, LapTimesFromTheStartToTheFinish)
{
    Racer *r = add(0, "7", {});
    order();
    PitBoard b = hud_pit_board(race, 0);
    EXPECT_EQ(b.number, "7");
    EXPECT_EQ(b.lap_position, "L1 P1");
    EXPECT_EQ(b.last, "");
    EXPECT_EQ(b.best, "");

    // Lap 1 (65.43 s from the start) counts as the last lap but never as the best.
    add(0, "7", {20, 40, 60, 65.43});
    order();
    b = hud_pit_board(race, 0);
    EXPECT_EQ(b.lap_position, "L2 P1");
    EXPECT_EQ(b.last, "Last - 1:05.4 ");
    EXPECT_EQ(b.best, "");

    add(0, "7", {20, 40, 60, 65.43, 85, 105, 124.93});
    order();
    b = hud_pit_board(race, 0);
    EXPECT_EQ(b.last, "Last - 0:59.5 ");
    EXPECT_EQ(b.best, "Best - 0:59.5");

    // The third and last lap is slower; the best stays. A finished rider's board
    // keeps its last lap rather than counting a fourth.
    r = add(0, "7", {20, 40, 60, 65.43, 85, 105, 124.93, 150, 170, 190.5});
    finish(r);
    order();
    b = hud_pit_board(race, 0);
    EXPECT_EQ(b.lap_position, "L3 P1");
    EXPECT_EQ(b.last, "Last - 1:05.5 ");
    EXPECT_EQ(b.best, "Best - 0:59.5");

    // A time trial shows its own two lap times and the position only.
    race.time_trial = true;
    race.last_lap = (int32_t)(61.25 * 128);
    race.best_lap = (int32_t)(58.5 * 128);
    b = hud_pit_board(race, 0);
    EXPECT_EQ(b.lap_position, "P1");
    EXPECT_EQ(b.last, "Last - 1:01.2 ");
    EXPECT_EQ(b.best, "Best - 0:58.5");
    race.last_lap = race.best_lap = 0;
    b = hud_pit_board(race, 0);
    EXPECT_EQ(b.last, "");
    EXPECT_EQ(b.best, "");
}

TEST_F(HudText, BlueFlagForRidersAboutToLapTheFollowedOne)
{
    // The followed rider (slot 1) passed gates 4, 5, 6 at 100, 110, 120 s.
    add(1, "9", {10, 20, 30, 90, 100, 110, 120});
    struct Case {
        const char *what;
        std::vector<double> rival;
        const char *line;
    } cases[] = {
        // A lap ahead (10 gates), at the course point of gate 6 (race gate 9) 2 s
        // after the followed rider was there; the plate is cut to five characters.
        {"2 s behind, a lap up", {1, 2, 3, 10, 20, 30, 60, 70, 80, 122}, " 12345 (2.0) "},
        {"exactly 3 s", {1, 2, 3, 10, 20, 30, 60, 70, 80, 123}, " 12345 (3.0) "},
        {"4 s behind", {1, 2, 3, 10, 20, 30, 60, 70, 80, 124}, ""},
        // Its last gate is race gate 8 (= gate 5 of the course point): the followed
        // rider was there at 110 s, 10 s before its own latest gate.
        {"a point further back", {1, 2, 3, 10, 20, 30, 60, 70, 111}, " 12345 (1.0) "},
        // Gate 7 is the course point of gate 4: 20 s before the followed rider's
        // latest gate, too old to matter.
        {"an old point", {1, 2, 3, 10, 20, 30, 60, 101}, ""},
        // A whole lap ahead in the order but far behind on the track.
        {"far behind on the track", {1, 2, 3, 10, 20, 30, 60, 70, 80, 200}, ""},
        // Ahead at the same gate count: not about to lap anyone.
        {"same lap", {1, 2, 3, 10, 20, 30, 60}, ""},
        // Two laps up, right behind the followed rider at gate 6's point (race
        // gate 12).
        {"two laps up", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 121.5}, " 12345 (1.5) "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        add(0, "123456", c.rival);
        order();
        EXPECT_EQ(hud_blue_flag_text(race, 1), c.line);
    }

    // Nobody ahead: the leader never sees a blue flag.
    add(0, "123456", {1, 2, 3, 10, 20, 30, 60, 70, 80, 122});
    order();
    EXPECT_EQ(hud_blue_flag_text(race, 0), "");
    // Several riders about to lap: one entry each, in order.
    add(2, "44", {1, 2, 3, 10, 20, 30, 60, 70, 80, 121});
    order();
    EXPECT_EQ(hud_blue_flag_text(race, 1), " 44 (1.0)  12345 (2.0) ");
    // Still in the first lap's gates: no point of the course to compare yet.
    race.racers[2] = nullptr;
    add(1, "9", {10, 20, 30});
    order();
    EXPECT_EQ(hud_blue_flag_text(race, 1), "");
}

TEST_F(HudText, ResultsTableOnceTheFirstHasFinished)
{
    Racer *a = add(0, "7", {20, 40, 60, 70, 90, 110, 129.5, 150, 170, 189});
    Racer *b = add(1, "12", {21, 42, 63, 72, 92, 112, 133, 153, 173, 192.5});
    Racer *c = add(2, "3", {25, 50, 75, 90, 160});
    order();
    EXPECT_FALSE(hud_results_table(race).shown);

    // The leader finishes: an unofficial table with only the finished rider.
    finish(a);
    ResultsTable t = hud_results_table(race);
    ASSERT_TRUE(t.shown);
    EXPECT_FALSE(t.final);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].position, "1");
    EXPECT_EQ(t.rows[0].number, "  7");
    EXPECT_EQ(t.rows[0].laps, "L3");
    EXPECT_EQ(t.rows[0].gap, "  0.000");
    // Laps 2 (59.5 s) and 3 (59.5 s): the first of the two fastest counts.
    EXPECT_EQ(t.rows[0].best_time, "0:59.500");
    EXPECT_EQ(t.rows[0].best_lap, "(2)");
    EXPECT_EQ(t.total, "");

    // Final results: everyone, the lapped rider compared at the last gate both
    // passed, and a cutting penalty with a lap taken away.
    finish(b);
    finish(c);
    race.results_final = true;
    race.results_count = race.order_count;
    for (int i = 0; i < race.order_count; i++)
        race.results[i] = race.order[i];
    race.penalty[2] = (int32_t)(12.5 * 128);
    race.laps_taken[2] = 1;
    race.results[2].time += race.penalty[2];
    t = hud_results_table(race);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[1].gap, " -3.500");
    EXPECT_EQ(t.rows[2].gap, "-68.000"); // gate 4: 160 s against 92 s
    EXPECT_EQ(t.rows[2].laps, "L1");
    EXPECT_EQ(t.rows[2].best_time, "0:00.000");
    EXPECT_EQ(t.rows[2].best_lap, "(0)");
    EXPECT_EQ(t.total, "Total Race Time: 3:09.000");
    ASSERT_EQ(t.penalties.size(), 1u);
    EXPECT_EQ(t.penalties[0], "  3 penalized 1 lap 12.50 seconds for cutting track");
    race.laps_taken[2] = 2;
    EXPECT_EQ(hud_results_table(race).penalties[0],
              "  3 penalized 2 laps 12.50 seconds for cutting track");
}

// The results screen: a one-lap race, where no lap counts for the overlay's best
// lap (lap 1 never does) and the overlay's gaps are negative (each rider against the
// one ahead), shows every finisher's lap as its best and gaps to the winner that
// grow down the table; a two-lap race shows its best lap from lap 2 on; a rider laps
// down and one that did not finish say so.
TEST_F(HudText, ResultsScreenGivesEveryFinisherABestLapAndAGapToTheWinner)
{
    race.configured_laps = race.total_laps = 1;
    Racer *a = add(0, "7", {20, 40, 60, 70.25});
    Racer *b = add(1, "12", {21, 42, 63, 72.5});
    Racer *c = add(2, "3", {22, 44, 66, 101});
    snprintf(a->rider_name, sizeof a->rider_name, "Ann");
    order();
    EXPECT_FALSE(hud_finish_screen(race, "Fernbottom").shown); // not final yet
    for (Racer *r : {a, b, c})
        finish(r);
    auto make_final = [&] {
        race.results_final = true;
        race.results_count = race.order_count;
        for (int i = 0; i < race.order_count; i++)
            race.results[i] = race.order[i];
    };
    make_final();
    // What the overlay's table says of the same race.
    ResultsTable overlay = hud_results_table(race);
    ASSERT_EQ(overlay.rows.size(), 3u);
    EXPECT_EQ(overlay.rows[0].best_time, "0:00.000");
    EXPECT_EQ(overlay.rows[1].gap, " -2.250");

    FinishScreen one = hud_finish_screen(race, "Fernbottom");
    ASSERT_TRUE(one.shown);
    EXPECT_EQ(one.title, "Fernbottom - 1 laps");
    struct Row {
        const char *position, *number, *name, *laps, *total, *best, *gap;
    } want[] = {
        {"1", "7", "Ann", "1", "1:10.250", "1:10.250", ""},
        {"2", "12", "Rider 12", "1", "1:12.500", "1:12.500", "+2.250"},
        {"3", "3", "Rider 3", "1", "1:41.000", "1:41.000", "+30.750"},
    };
    ASSERT_EQ(one.rows.size(), 3u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const FinishRow &r = one.rows[i];
        EXPECT_EQ(r.position, want[i].position);
        EXPECT_EQ(r.number, want[i].number);
        EXPECT_EQ(r.name, want[i].name);
        EXPECT_EQ(r.laps, want[i].laps);
        EXPECT_EQ(r.total, want[i].total);
        EXPECT_EQ(r.best, want[i].best);
        EXPECT_EQ(r.gap, want[i].gap);
    }

    // Two laps (a timed race settles on a lap count the same way): the best lap is
    // the second, the rider a lap down and the one that never finished say so.
    race.configured_laps = race.total_laps = 2;
    for (Racer *r : {add(0, "7", {20, 40, 60, 70, 90, 110, 125.5}),
                     add(1, "12", {21, 42, 63, 72, 92, 112, 200}), add(2, "3", {22, 44, 66, 101})})
        finish(r);
    add(3, "44", {23, 46});
    order();
    make_final();
    FinishScreen two = hud_finish_screen(race, "Fernbottom");
    ASSERT_EQ(two.rows.size(), 4u);
    EXPECT_EQ(two.rows[0].best, "0:55.500"); // lap 2: 125.5 - 70
    EXPECT_EQ(two.rows[1].gap, "+1:14.500"); // a minute and more: minutes shown
    EXPECT_EQ(two.rows[2].gap, "+1 lap");
    EXPECT_EQ(two.rows[2].best, "1:41.000"); // its only lap
    EXPECT_EQ(two.rows[3].gap, "DNF");
    EXPECT_EQ(two.rows[3].total, "-");
    EXPECT_EQ(two.rows[3].best, "-");

    // A time trial has no results screen; nor has a race nobody finished.
    race.time_trial = true;
    EXPECT_FALSE(hud_finish_screen(race, "Fernbottom").shown);
}

TEST_F(HudText, RaceLengthAndCounters)
{
    race.duration = 10 * 60 * 128;
    race.configured_laps = 2;
    EXPECT_EQ(race_length_text(race), "10 minutes + 2 laps");
    race.configured_laps = 0;
    EXPECT_EQ(race_length_text(race), "10 minutes");
    race.duration = 0;
    race.configured_laps = 5;
    EXPECT_EQ(race_length_text(race), "5 laps");

    struct Fps {
        double seconds;
        const char *text;
    } fps[] = {
        {1.0 / 60, "FPS - 60"},
        {1.0, "FPS - 1"},
        {3.0, "FPS - 0"},
        {0, "FPS - 0"},
        {-0.01, "FPS - 0"},
        {NAN, "FPS - 0"},
        {1e-300, "FPS - 1000000000"},
        {INFINITY, "FPS - 0"},
    };
    for (const Fps &f : fps)
        EXPECT_EQ(hud_fps_text(f.seconds), f.text) << f.seconds;

    struct Clock {
        int64_t ticks_after_start;
        const char *text;
    } clocks[] = {
        {-640, "Time - 0:00.0 "}, // before the gate drops
        {0, "Time - 0:00.0 "},
        {8375, "Time - 1:05.4 "}, // 65.43 s
        {128LL * 3600 * 10, "Time - 600:00.0 "},
    };
    for (const Clock &c : clocks) {
        race.start_frame = 100;
        race.frame = (int32_t)(100 + c.ticks_after_start);
        EXPECT_EQ(hud_race_time_text(race), c.text);
    }
    // The race's frame counter at its end of range.
    race.start_frame = 0;
    race.frame = INT32_MAX;
    EXPECT_EQ(hud_race_time_text(race), "Time - 279620:15.9 ");
    race.start_frame = INT32_MAX;
    race.frame = INT32_MIN;
    EXPECT_EQ(hud_race_time_text(race), "Time - 0:00.0 ");

    EXPECT_EQ(hud_ping_text(85, -12), "Ping - 85ms (-12ms offset)");
    EXPECT_EQ(hud_clock_millis(59.5), "0:59.500");
    EXPECT_EQ(hud_clock_tenths(NAN), "0:00.0");
}

TEST_F(HudText, RenderStatisticsKeepTheirLargestFrame)
{
    render_stats_end_frame();
    render_stats_reset_max();
    render_stat_add(STAT_GROUND_POLYGONS, 5000);
    render_stat_add(STAT_MODEL_VERTICES, 9);
    render_stats_end_frame();
    render_stat_add(STAT_GROUND_POLYGONS, 1200);
    render_stat_add(STAT_SHADER_CHANGES, LONG_MAX);
    render_stats_end_frame();
    const int histogram[8] = {1, 2, 3, 4, 5, 6, 7, INT_MAX};
    std::vector<std::string> lines = hud_render_stats_lines(histogram, TICK, 0.125);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Ground polygons - 1200 max=5000");
    EXPECT_EQ(lines[1], "Model polygons - 0 max=0");
    EXPECT_EQ(lines[5],
              "Shader Changes - " + std::to_string(LONG_MAX) + " max=" + std::to_string(LONG_MAX));
    EXPECT_EQ(lines[6], "Frame times - 1 2 3 4 5 6 7 2147483647");
    EXPECT_EQ(lines[7], "Advance - 0.0078 to 0.1250 s");
    // Before the first frame there is no shortest advance to show.
    EXPECT_EQ(hud_render_stats_lines(histogram, HUGE_VAL, 0).size(), 7u);

    // The console's "renderstats" shows them and starts the maxima again.
    EXPECT_EQ(render_stat(STAT_MODEL_VERTICES).max, 9);
    render_stats_console_command();
    EXPECT_TRUE(render_stats_shown());
    EXPECT_EQ(render_stat(STAT_GROUND_POLYGONS).max, 0);
    EXPECT_EQ(render_stat(STAT_MODEL_VERTICES).max, 0);
    EXPECT_EQ(render_stat(STAT_GROUND_POLYGONS).last, 1200);
    render_stats_show(false);
}

TEST(HudMessages, VisibleLinesOldestFirstAcrossTheRingsEnd)
{
    message_log_clear();
    message_log_set_max_visible(3);
    for (int i = 0; i < MESSAGE_LINES + 1; i++)
        game_message(("line " + std::to_string(i)).c_str());
    std::vector<std::string> lines = hud_message_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "line 998");
    EXPECT_EQ(lines[2], "line 1000");
    // More lines asked for than the ring holds: each stored line once.
    message_log_set_max_visible(5000);
    for (int i = 0; i < 2 * MESSAGE_LINES; i++)
        game_message("x");
    EXPECT_EQ(hud_message_lines().size(), (size_t)MESSAGE_LINES);
    message_log_set_max_visible(5);
    message_log_clear();
}

TEST(HudArc, OneSegmentPerSliceOfTheTurn)
{
    EXPECT_EQ(arc_vertex_pairs(0, (float)M_PI), 33);     // 31 segments + the two ends
    EXPECT_EQ(arc_vertex_pairs((float)M_PI / 2, 0), 17); // 15 + 2
    EXPECT_EQ(arc_vertex_pairs(0.3f, 0.3f), 2);
    EXPECT_EQ(arc_vertex_pairs(0, NAN), 0);
    EXPECT_EQ(arc_vertex_pairs(0, 1e30f), 0);
}

} // namespace
