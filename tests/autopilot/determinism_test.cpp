// The same race twice in one process, from the same start: computer riders on the
// packed default track, recorded as a demo. The results file, the demo file and
// where every bike ends up must match byte for byte. State that one race leaves
// behind for the next (a hidden static in the simulation, the auto pilot or the
// race) shows up here as a difference. The roost limit changes how many random
// numbers a race draws, so the same race is run with the roost off and on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "autopilot/pilot.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_local.h"
#include "race/race_observer.h"
#include "sim/racer.h"
#include "tests/race/packed_track.h"

namespace
{

struct RaceRecord {
    std::string results; // "@results.txt" without its date
    std::string demo;    // the recorded demo file
    std::vector<double> poses;
    std::vector<int32_t> gate_times;
    int32_t frames;
};

class Determinism : public PackedTrackTest, public testing::WithParamInterface<int>
{
  protected:
    void SetUp() override
    {
        PackedTrackTest::SetUp();
        ASSERT_TRUE(pilot_install());
    }
    void TearDown() override
    {
        pilot_uninstall();
        PackedTrackTest::TearDown();
    }

    RaceRecord run(int roost_limit)
    {
        RaceRecord out{};
        std::filesystem::remove(home + "results.txt");
        race_set_frame(0); // the personalities are shuffled from the race clock
        int codes[RACER_SLOTS] = {};
        for (int s = 0; s < 6; s++)
            codes[s] = LINEUP_AUTO_PILOT;
        EXPECT_TRUE(new_race({.track = PACKED_TRACK,
                              .lineup = codes,
                              .laps = 1,
                              .skill = 1,
                              .record_demo = true,
                              .roost_limit = roost_limit}));
        const RaceState &race = race_state();
        EXPECT_EQ(race.roost_limit, roost_limit);
        int32_t limit = race.start_frame + 240 * 128;
        while (race.frame < limit && !race.results_final)
            game_step();
        out.frames = race.frame;
        for (const Racer *r : race.racers) {
            if (!r)
                continue;
            for (dBodyID b : r->bodies) {
                const dReal *p = dBodyGetPosition(b);
                out.poses.insert(out.poses.end(), p, p + 3);
            }
            for (int g = 0; g < r->gates.gates_passed; g++)
                out.gate_times.push_back(gate_time(&r->gates, g));
        }
        stop_demo_files();
        out.demo = read_data((home + "demos/default.qkdemo").c_str());
        out.results = read_data((home + "results.txt").c_str());
        size_t date = out.results.find("|Date=");
        if (date != std::string::npos)
            out.results.erase(date, out.results.find('\r', date) - date);
        return out;
    }
};

TEST_P(Determinism, TheSameRaceTwiceGivesTheSameFiles)
{
    RaceRecord first = run(GetParam());
    RaceRecord second = run(GetParam());
    ASSERT_TRUE(race_state().results_final) << "the race did not end within 4 minutes";
    EXPECT_FALSE(first.results.empty());
    EXPECT_GT(first.demo.size(), 1000u);
    EXPECT_EQ(first.frames, second.frames);
    EXPECT_EQ(first.gate_times, second.gate_times);
    EXPECT_EQ(first.poses, second.poses);
    EXPECT_TRUE(first.results == second.results) << first.results << "\n---\n" << second.results;
    EXPECT_TRUE(first.demo == second.demo) << "the demo files differ";
}

INSTANTIATE_TEST_SUITE_P(RoostLimits, Determinism, testing::Values(0, 1000));

} // namespace
