// "ruttmoor-sim bench" as the performance checks run it: every figure printed and
// plausible, no allocation in the per-tick path, and bad options refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_tool.h"
#include "tests/support/temp_home.h"

namespace
{

// The bench runs a whole simulated second or more: give it time.
struct SimBenchTool : SimToolTest {
    ProcessResult run(const std::vector<std::string> &args) { return SimToolTest::run(args, 60); }
};

std::map<std::string, std::string> keys_of(const std::string &out)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

const char *const FIGURES[] = {"wall_seconds",         "us_per_racer_tick",   "world_step_share",
                               "outside_step_seconds", "inside_step_seconds", "realtime_factor",
                               "allocations_per_tick"};

// Two riders for one second: every figure printed, and the figures agree with each
// other (the world step's time is a part of the loop's, the rates follow from it).
TEST_F(SimBenchTool, TwoRidersForOneSecondPrintConsistentFigures)
{
    ProcessResult r = run({"bench", "--riders", "2", "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> keys = keys_of(r.out);
    for (const char *key : FIGURES)
        ASSERT_TRUE(keys.count(key)) << key << " missing from:\n" << r.out;
    EXPECT_EQ(keys["riders"], "2");
    EXPECT_EQ(keys["ticks"], "128");
    double wall = atof(keys["wall_seconds"].c_str());
    double inside = atof(keys["inside_step_seconds"].c_str());
    double outside = atof(keys["outside_step_seconds"].c_str());
    ASSERT_GT(wall, 0);
    EXPECT_GT(inside, 0);
    EXPECT_GE(outside, 0);
    EXPECT_NEAR(inside + outside, wall, 1e-5);
    EXPECT_NEAR(atof(keys["world_step_share"].c_str()), inside / wall, 1e-3);
    EXPECT_NEAR(atof(keys["realtime_factor"].c_str()), 1 / wall, 1e-2 / wall);
    double per_racer_tick = wall * 1e6 / (128 * 2);
    EXPECT_NEAR(atof(keys["us_per_racer_tick"].c_str()), per_racer_tick, 1e-2 * per_racer_tick);
    EXPECT_GE(atof(keys["allocations_per_tick"].c_str()), 0);
}

// The per-tick path allocates nothing once the first second has sized the scratch
// lists and ODE's working memory.
TEST_F(SimBenchTool, SteadyTicksAllocateNothing)
{
    ProcessResult r = run({"bench", "--riders", "2", "--seconds", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keys_of(r.out)["allocations_per_tick"], "0.0000") << r.out;
}

// The pile-up brings the riders into contact, so the world step must solve racers
// together (the largest group counts them), while the spread field never touches;
// counting the groups allocates nothing and is left out of the loop's time.
TEST_F(SimBenchTool, PileJoinsRacersThatTheSpreadFieldKeepsApart)
{
    struct Case {
        std::vector<std::string> args;
        bool joined;
    };
    const Case cases[] = {
        {{"bench", "--riders", "3", "--seconds", "2"}, false},
        {{"bench", "--riders", "6", "--seconds", "2", "--pile"}, true},
    };
    for (const Case &c : cases) {
        ProcessResult r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> keys = keys_of(r.out);
        int largest = atoi(keys["largest_group"].c_str());
        EXPECT_GE(largest, 1) << r.out;
        EXPECT_EQ(largest >= 2, c.joined) << r.out;
        EXPECT_LE(atof(keys["largest_group_mean"].c_str()), largest) << r.out;
        EXPECT_GT(atof(keys["cpu_us_per_racer_tick"].c_str()), 0) << r.out;
        EXPECT_EQ(keys["allocations_per_tick"], "0.0000") << r.out;
    }
}

// The digest of the bodies' final state is what tells two builds rode the same: the
// same command gives the same digest, a different ride another one.
TEST_F(SimBenchTool, StateDigestFollowsTheRide)
{
    const std::vector<std::string> pile = {"bench", "--riders", "6", "--seconds", "1", "--pile"};
    const std::vector<std::string> spread = {"bench", "--riders", "6", "--seconds", "1"};
    std::string digests[3];
    const std::vector<std::string> *runs[3] = {&pile, &pile, &spread};
    for (int i = 0; i < 3; i++) {
        ProcessResult r = run(*runs[i]);
        ASSERT_EQ(r.status, 0) << r.err;
        digests[i] = keys_of(r.out)["state_digest"];
        EXPECT_EQ(digests[i].size(), 16u) << r.out;
    }
    EXPECT_EQ(digests[0], digests[1]);
    EXPECT_NE(digests[0], digests[2]);
}

TEST_F(SimBenchTool, BadOptionsExitWithUsageStatus)
{
    const std::vector<std::vector<std::string>> cases = {
        {"bench", "--riders", "0"}, {"bench", "--riders", "161"}, {"bench", "--riders", "2x"},
        {"bench", "--riders"},      {"bench", "--seconds", "-1"}, {"bench", "--seconds", "nan"},
        {"bench", "--seconds", ""}, {"bench", "--speed", "3"},    {"bench", "extra"},
    };
    for (const std::vector<std::string> &args : cases) {
        ProcessResult r = run(args);
        std::string joined;
        for (const std::string &a : args)
            joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined;
        EXPECT_EQ(r.out, "") << joined;
        EXPECT_NE(r.err, "") << joined;
    }
}

TEST_F(SimBenchTool, MissingTrackFails)
{
    ProcessResult r = run({"bench", "--riders", "1", "--seconds", "0.1", "--track", "nowhere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't load track 'nowhere'"), std::string::npos) << r.err;
}

} // namespace
