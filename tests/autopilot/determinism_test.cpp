// The same race twice in one process, from the same start: computer riders on the
// packed default track, recorded as a demo. The results file, the demo file and
// where every bike ends up must match byte for byte. State that one race leaves
// behind for the next (a hidden static in the simulation, the auto pilot or the
// race) shows up here as a difference. The roost limit changes how many random
// numbers a race draws, so the same race is run with the roost off and on; with
// erosion on, the ground the wheels left and the roost in flight must match too
// (the track is loaded afresh for each such race, as ruts last until it is).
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
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

struct RaceRecord {
    std::string results; // "@results.txt" without its date
    std::string demo;    // the recorded demo file
    std::vector<double> poses;
    std::vector<int32_t> gate_times;
    int32_t frames;
    std::vector<float> heights;   // the terrain at the end
    std::vector<float> particles; // the roost in flight, position and velocity
};

struct Setting {
    int roost_limit;
    double erode;
};

class Determinism : public PackedTrackTest, public testing::WithParamInterface<Setting>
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

    RaceRecord run(Setting setting)
    {
        RaceRecord out{};
        if (setting.erode > 0)
            race_free_track();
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
                              .roost_limit = setting.roost_limit,
                              .erode = setting.erode}));
        const RaceState &race = race_state();
        EXPECT_EQ(race.roost_limit, setting.roost_limit);
        const std::vector<float> original = track_terrain()->heights;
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
        out.heights = track_terrain()->heights;
        // Ruts where the wheels went, or none at all.
        EXPECT_EQ(out.heights != original, setting.erode > 0);
        for (int i = particles_first_active(); i >= 0; i = roost_particle(i).next) {
            const RoostParticle &p = roost_particle(i);
            out.particles.insert(out.particles.end(), p.position, p.position + 3);
            out.particles.insert(out.particles.end(), p.velocity, p.velocity + 3);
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
    EXPECT_TRUE(first.heights == second.heights) << "the ground differs";
    EXPECT_TRUE(first.particles == second.particles) << "the roost in flight differs";
}

INSTANTIATE_TEST_SUITE_P(RoostAndErosion, Determinism,
                         testing::Values(Setting{0, 0}, Setting{1000, 0}, Setting{1000, 100}),
                         [](const testing::TestParamInfo<Setting> &info) {
                             return "roost" + std::to_string(info.param.roost_limit) + "_erode" +
                                    std::to_string((int)info.param.erode);
                         });

} // namespace
