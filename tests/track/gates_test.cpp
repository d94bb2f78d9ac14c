// Timing gates: reading and writing "timing_gates", the lap layout arithmetic and
// the crossing rules a rider meets on the track.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/messages.h"
#include "tests/support/temp_home.h"
#include "track/gates.h"
#include "track/track.h"

namespace
{

// Each test writes its own timing_gates under the temporary data folder and loads it as track
// "trk". Teardown clears any installed hooks, the timing tables and the track objects, so no test
// sees another's gates, statues or hook counts.
class Gates : public TempHomeTest
{
  protected:
    void TearDown() override
    {
        gates_set_hooks(nullptr);
        free_timing_gates();
        track_free_objects();
        TempHomeTest::TearDown();
    }

    // The ASSERT_TRUE only returns from this helper. If the write fails, the load is skipped and
    // the caller's expectations then fail on empty tables.
    void load(const std::string &text)
    {
        ASSERT_TRUE(write_bytes(data + "trk/timing_gates", text));
        load_timing_gates("trk");
    }
};

// Builds count checkpoints of radius 2, spaced 10 ft apart along x and crossed towards +x. For
// example, count 3 gives centres at x = 0, 10 and 20.
std::string checkpoint_lines(int count)
{
    std::string text = "checkpoints:\n";
    for (int i = 0; i < count; i++)
        text += "2 [ " + std::to_string(10 * i) + " 0 0 ] [ 1 0 0 ]\n";
    return text;
}

// Some damage keeps the starting gates but drops all timing, and some layouts without a usable
// pair of lap lists are refused altogether. The cases below show which is which.
TEST_F(Gates, ReadsSectionsAndRejectsLayoutsWithoutLines)
{
    const std::string two = checkpoint_lines(2);
    const std::string gate = "startinggate:\n[ 5 1 7 ] 0.5\n";
    struct Case {
        const char *what;
        std::string text;
        // The counts of lap entries include flagged ones. The *_lines counts are only the entries
        // without the flag; for example, "firstlap: 0 100001" gives first 2 but first_lines 1.
        int gates, checkpoints, first, normal, first_lines, normal_lines;
    } cases[] = {
        {"all sections", gate + two + "firstlap:\n0 1\nnormallap:\n1 0 1\n", 1, 2, 2, 3, 2, 3},
        {"checkpoints first, no starting gates", two + "firstlap: 0 1 normallap: 0 1", 0, 2, 2, 2,
         2, 2},
        {"checkpoints on the keyword's line",
         gate + "checkpoints: 2 [0 0 0] [1 0 0]\n"
                "firstlap: 0 normallap: 0",
         1, 1, 1, 1, 1, 1},
        {"blank lines among the starting gates",
         "startinggate:\n\n[1 2 3] 0\n  \n[4 5 6] 0\n" + two + "firstlap: 0 normallap: 1", 2, 2, 1,
         1, 1, 1},
        {"flagged entries count for laps, not lines", two + "firstlap: 0 100001 normallap: 1", 0, 2,
         2, 1, 1, 1},
        {"every first-lap entry flagged", two + "firstlap: 100000 100001 normallap: 0 1", 0, 0, 0,
         0, 0, 0},
        {"every normal-lap entry flagged", two + "firstlap: 0 normallap: 100001", 0, 0, 0, 0, 0, 0},
        {"no normal lap", two + "firstlap: 0 1\n", 0, 0, 0, 0, 0, 0},
        {"normal lap without first lap", two + "normallap: 0 1\n", 0, 0, 0, 0, 0, 0},
        {"lap lists without checkpoints", "firstlap: 0 normallap: 0", 0, 0, 0, 0, 0, 0},
        {"starting gates only", gate, 1, 0, 0, 0, 0, 0},
        {"a bad gate line ends the file's gates and timing",
         "startinggate:\n[1 2 3] 0\n[1 2] 0\n" + two + "firstlap: 0 normallap: 1", 1, 0, 0, 0, 0,
         0},
        {"malformed checkpoint number stops the checkpoints",
         "checkpoints:\n2 [0 0 0] [1 0 0]\n2 [1x 0 0] [1 0 0]\nfirstlap: 0 normallap: 0", 0, 0, 0,
         0, 0, 0},
        {"non-finite checkpoint values are not read",
         "checkpoints:\n2 [0 0 0] [1 0 0]\nnan [0 0 0] [1 0 0]\n", 0, 0, 0, 0, 0, 0},
        {"lap list ends at the first non-number", two + "firstlap: 0 1 x 1 normallap: 1", 0, 0, 0,
         0, 0, 0},
        {"empty file", "", 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting gates add statues to the track (see
        // StartingGatesCreateTheirObjectBehindTheLine), so each case starts from no objects.
        track_free_objects();
        load(c.text);
        const TimingTables &t = timing_tables();
        EXPECT_EQ(t.starting_gate_count, c.gates);
        EXPECT_EQ(t.checkpoint_count, c.checkpoints);
        EXPECT_EQ(t.first_lap_count, c.first);
        EXPECT_EQ(t.normal_lap_count, c.normal);
        EXPECT_EQ(t.first_lap_lines, c.first_lines);
        EXPECT_EQ(t.normal_lap_lines, c.normal_lines);
    }
}

TEST_F(Gates, MissingFileMeansNoGatesAndNoTiming)
{
    load(checkpoint_lines(2) + "firstlap: 0 normallap: 1");
    ASSERT_EQ(timing_tables().checkpoint_count, 2);
    // Loading a track with no timing_gates file replaces the tables read just before rather than
    // keeping them.
    load_timing_gates("nosuchtrack");
    EXPECT_EQ(timing_tables().checkpoint_count, 0);
    EXPECT_EQ(timing_tables().starting_gate_count, 0);
}

TEST_F(Gates, LapEntriesAreClampedKeepingTheirFlag)
{
    // Lap entries are clamped into range while keeping the flag. With two checkpoints, 100003
    // keeps its flag and its checkpoint 3 becomes 1, the last one. Likewise -5 becomes 0 and 7
    // becomes 1.
    load(checkpoint_lines(2) + "firstlap: 100003 -5 7 1 normallap: 200000 99999999999 0");
    const TimingTables &t = timing_tables();
    ASSERT_EQ(t.first_lap_count, 4);
    ASSERT_EQ(t.normal_lap_count, 3);
    // lap_entries holds the first lap (four entries here) followed at once by the normal lap
    // (three).
    const int32_t expected[] = {100001, 0, 1, 1, 100000, 100001, 0};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(t.lap_entries[i], expected[i]) << i;
    EXPECT_EQ(t.first_lap_lines, 3);
    EXPECT_EQ(t.normal_lap_lines, 1);
}

TEST_F(Gates, StartingGatesCreateTheirObjectBehindTheLine)
{
    load("startinggate:\n"
         "[ 10 2 20 ] 4.0\n"
         "[ 0 0 0 ] -0.5 @a.vm\n"
         "[ 0 0 0 ] 0 @b.vm null @b.shp\n");
    const TimingTables &t = timing_tables();
    ASSERT_EQ(t.starting_gate_count, 3);
    const StartingGate &g = t.starting_gates[0];
    // The angle 4.0 is read back reduced by a full turn, to 4 - 2π, about -2.28.
    float a = (float)(4.0 - 2 * M_PI);
    EXPECT_NEAR(g.angle, a, 1e-5);
    EXPECT_STREQ(g.model, "@startgate.vm");
    EXPECT_STREQ(g.texture, "@startgate.ppm");
    EXPECT_STREQ(g.shape, "@startgate.shp");
    // The gate's statue stands 3 ft behind the line, against its facing: (x - 3 sin a, z - 3 cos
    // a).
    EXPECT_EQ(g.bar, 1);
    ASSERT_GE(g.statue, 0);
    const Statue &s = track().statues[g.statue];
    EXPECT_NEAR(s.x, 10 - 3 * sinf(a), 1e-4);
    EXPECT_NEAR(s.z, 20 - 3 * cosf(a), 1e-4);
    EXPECT_NEAR(s.angle, a, 1e-5);

    // A gate naming only a model keeps the default texture. The word "null" leaves the texture
    // empty, while the shape named after it is still read.
    EXPECT_STREQ(t.starting_gates[1].model, "@a.vm");
    EXPECT_STREQ(t.starting_gates[1].texture, "@startgate.ppm");
    EXPECT_EQ(t.starting_gates[2].texture, nullptr);
    EXPECT_STREQ(t.starting_gates[2].shape, "@b.shp");
}

TEST_F(Gates, SurplusGatesCheckpointsAndEntriesAreNotRead)
{
    std::string text = "startinggate:\n";
    for (int i = 0; i < 170; i++)
        text += "[" + std::to_string(i) + " 0 0] 0\n";
    text += checkpoint_lines(300) + "firstlap:";
    for (int i = 0; i < 300; i++)
        text += " " + std::to_string(i);
    text += "\nnormallap: 5 6\n";
    load(text);
    const TimingTables &t = timing_tables();
    // The reads stop at the table sizes. Gate 159 reading back as 159 shows that 160 fit. In the
    // same way, checkpoint 255 at x = 2550 shows that 256 fit.
    EXPECT_EQ(t.starting_gate_count, RACER_SLOTS);
    EXPECT_EQ(t.starting_gates[159].x, 159);
    EXPECT_EQ(t.checkpoint_count, MAX_TIMING_GATES);
    EXPECT_EQ(t.checkpoints[255].x, 2550);
    EXPECT_EQ(t.first_lap_count, MAX_LAP_ENTRIES);
    EXPECT_EQ(t.lap_entries[255], 255);
    EXPECT_EQ(t.normal_lap_count, 2);
    // The normal lap is still read after a capped first lap, and its entries follow straight on at
    // index 256.
    EXPECT_EQ(t.lap_entries[256], 5);
}

TEST_F(Gates, WrittenFileReadsBackTheSame)
{
    load("startinggate:\n[1.5 2 3] 0.25\n[4 5 6] -1 @m.vm null @s.shp\n"
         "checkpoints:\n3 [1 2 3] [0.5 0 -1]\n4.5 [7 8 9] [1 0 0]\n"
         "firstlap: 0 100001\nnormallap: 1 0\n");
    // Saving goes to the home copy, through a ".part" file that must not be left behind.
    ASSERT_TRUE(save_timing_gates("trk"));
    std::string written = read_data("@trk/timing_gates");
    // The exact format: every number is written with six decimals, each keyword is on its own
    // line, and every lap entry is followed by a space.
    EXPECT_EQ(written, "startinggate:\n"
                       "[1.500000 2.000000 3.000000] 0.250000\n"
                       "[4.000000 5.000000 6.000000] -1.000000 @m.vm null @s.shp\n"
                       "checkpoints:\n"
                       "3.000000 [1.000000 2.000000 3.000000] [0.500000 0.000000 -1.000000]\n"
                       "4.500000 [7.000000 8.000000 9.000000] [1.000000 0.000000 0.000000]\n"
                       "firstlap:\n0 100001 \nnormallap:\n1 0 \n");
    EXPECT_TRUE(file_exists(home + "trk/timing_gates"));
    EXPECT_FALSE(file_exists(home + "trk/timing_gates.part"));

    // A copy is taken, because the reload below rewrites the tables that timing_tables() refers
    // to.
    TimingTables before = timing_tables();
    track_free_objects();
    load_timing_gates("trk"); // the home copy comes first
    const TimingTables &after = timing_tables();
    ASSERT_EQ(after.starting_gate_count, 2);
    for (int i = 0; i < 2; i++) {
        const StartingGate &a = before.starting_gates[i], &b = after.starting_gates[i];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.angle, b.angle);
        EXPECT_EQ(a.model, b.model); // interned: equal names, equal pointers
        EXPECT_EQ(a.texture, b.texture);
        EXPECT_EQ(a.shape, b.shape);
    }
    ASSERT_EQ(after.checkpoint_count, 2);
    // Byte comparison holds only if every field is read back exactly, which the six-decimal values
    // used here allow.
    EXPECT_EQ(memcmp(before.checkpoints, after.checkpoints, sizeof before.checkpoints), 0);
    EXPECT_EQ(after.first_lap_count, 2);
    EXPECT_EQ(after.normal_lap_count, 2);
    EXPECT_EQ(memcmp(before.lap_entries, after.lap_entries, sizeof before.lap_entries), 0);
}

TEST_F(Gates, UnwritableTimingGatesIsReported)
{
    load(checkpoint_lines(1) + "firstlap: 0 normallap: 0");
    // A file where the track's folder should be.
    ASSERT_TRUE(write_bytes(home + "trk", "x"));
    EXPECT_FALSE(save_timing_gates("trk"));
    const MessageLog &log = message_log();
    // The newest message is the slot before write_index, wrapped round the ring: when write_index
    // is 0, that is slot MESSAGE_LINES - 1.
    EXPECT_STREQ(log.lines[(log.write_index + MESSAGE_LINES - 1) % MESSAGE_LINES],
                 "Can't open 'timing_gates'\n");
}

// Five checkpoints along x, each a circle of radius 2 crossed towards +x. The first
// lap is checkpoints 0 1 2, every further lap 3 4 2: laps end at race gates 2, 5, 8...
const char *const LAYOUT = "checkpoints:\n"
                           "2 [0 0 0] [1 0 0]\n2 [10 0 0] [1 0 0]\n2 [20 0 0] [1 0 0]\n"
                           "2 [30 0 0] [1 0 0]\n2 [40 0 0] [1 0 0]\n"
                           "firstlap: 0 1 2\nnormallap: 3 4 2\n";

struct HookLog {
    // These are filled by counting_hooks. leader is handed to check_gates as the race gate the
    // leader has reached.
    int crossings, finishes, orders, resets, samples, last_crossing;
    int32_t leader;
    int first_lines, normal_lines;
};
// The hook lambdas capture nothing, so what they count is kept in this global. Tests that use it
// reset it with hook_log = {} first.
HookLog hook_log;

// Runs on LAYOUT. frame starts at 100 and ride_through increments it before each check, so the
// first crossing is recorded at frame 101.
class Crossing : public Gates
{
  protected:
    GateProgress racer;
    int32_t frame = 100;

    void SetUp() override
    {
        Gates::SetUp();
        load(LAYOUT);
        ASSERT_EQ(timing_tables().checkpoint_count, 5);
    }
    // Puts the front wheel just through a checkpoint (or dx before it).
    void ride_through(int checkpoint, float dx = 0.5f, float dz = 0, int total_laps = 3)
    {
        const TimingGate &c = timing_tables().checkpoints[checkpoint];
        // Every gate faces +x, so a positive dx is past the gate's plane. dz moves the wheel
        // sideways within the circle of radius 2.
        float wheel[3] = {c.x + dx, 0, c.z + dz};
        // A crossing leaves the running order out of date.
        if (check_gates(&racer, wheel, ++frame, total_laps, hook_log.leader))
            hook_log.orders++;
    }
};

TEST_F(Crossing, GatesInOrderRecordTheirFrames)
{
    ride_through(0, -0.5f); // on the near side: not through yet
    EXPECT_EQ(racer.gates_passed, 0);
    ride_through(0);
    ride_through(0); // still in it: the gate just passed is not looked at
    ride_through(1);
    EXPECT_EQ(racer.gates_passed, 2);
    // Frames: 101 before gate 0, 102 through it, 103 still in it and ignored, 104 through gate 1.
    EXPECT_EQ(gate_time(&racer, 0), 102);
    EXPECT_EQ(gate_time(&racer, 1), 104);
    // A gate not yet reached, or a negative index, reads as -1.
    EXPECT_EQ(gate_time(&racer, 2), -1);
    EXPECT_EQ(gate_time(&racer, -1), -1);
}

TEST_F(Crossing, TheCircleAndThePlaneThemselvesCount)
{
    ride_through(0, 0, 2.0f); // dx = 0 (on the plane), dx^2 + dz^2 = r^2
    EXPECT_EQ(racer.gates_passed, 1);
    // 0.01² + 2² is just over the radius squared, 4, so this point lies outside gate 1's circle.
    ride_through(1, 0.01f, 2.0f);
    EXPECT_EQ(racer.gates_passed, 1);
    ride_through(1, -0.01f, 0);
    EXPECT_EQ(racer.gates_passed, 1);
}

TEST_F(Crossing, SkippedGatesStayMissedAndCanBeCollected)
{
    // Passing checkpoint 1 first moves the count straight to 2, leaving race gate 0 recorded as
    // missed.
    ride_through(1); // gate 0 skipped
    EXPECT_EQ(racer.gates_passed, 2);
    EXPECT_EQ(gate_time(&racer, 0), -1);
    EXPECT_EQ(gate_time(&racer, 1), 101);
    ride_through(0); // back to the missed one
    // Going back for the missed gate rewinds the count to just past it.
    EXPECT_EQ(racer.gates_passed, 1);
    EXPECT_EQ(gate_time(&racer, 0), 102);
    ride_through(1);
    ride_through(2);
    ride_through(4); // race gate 4, two ahead: gate 3 missed
    EXPECT_EQ(racer.gates_passed, 5);
    EXPECT_EQ(gate_time(&racer, 3), -1);
    ride_through(3); // gate 3, two back, collected
    EXPECT_EQ(racer.gates_passed, 4);
    EXPECT_EQ(gate_time(&racer, 3), 106);
    // After collecting race gate 3, the count drops to 4, yet race gate 4 keeps its earlier time
    // of 105.
    EXPECT_EQ(gate_time(&racer, 4), 105);
}

TEST_F(Crossing, TwoGatesMayBeSkippedAtOnce)
{
    // From the start, checkpoint 2 is race gate 2, skipping gates 0 and 1. Three ahead would not
    // be taken.
    ride_through(2); // race gate 2 from the start
    EXPECT_EQ(racer.gates_passed, 3);
    EXPECT_EQ(gate_time(&racer, 0), -1);
    EXPECT_EQ(gate_time(&racer, 1), -1);
    EXPECT_EQ(gate_time(&racer, 2), 101);
}

TEST_F(Crossing, TheGateJustPassedIsNotTakenAgainEvenAfterAMiss)
{
    // Here gates_passed becomes 2. Checkpoint 1 is then the gate just passed, so the second ride
    // through it changes nothing.
    ride_through(1); // gate 0 missed
    ride_through(1);
    EXPECT_EQ(racer.gates_passed, 2);
    EXPECT_EQ(gate_time(&racer, 1), 101);
}

TEST_F(Crossing, PassedGatesAreNotTakenAgain)
{
    ride_through(0);
    ride_through(1);
    ride_through(2);
    ride_through(3);
    // Race gate 1 is only found by looking back; since it was already passed, its first time (102)
    // stands.
    ride_through(1); // race gate 1, three back, all passed
    EXPECT_EQ(racer.gates_passed, 4);
    EXPECT_EQ(gate_time(&racer, 1), 102);
}

TEST_F(Crossing, TheEndOfALapCannotBeSkipped)
{
    ride_through(0);
    ride_through(1);
    // Race gate 2 closes lap 1. Checkpoints 3 and 4 are ignored until it is crossed, after which
    // the crossings count from there.
    ride_through(3); // first gate of lap 2 while the lap line was missed
    EXPECT_EQ(racer.gates_passed, 2);
    ride_through(4);
    EXPECT_EQ(racer.gates_passed, 2);
    ride_through(2);
    ride_through(3);
    EXPECT_EQ(racer.gates_passed, 4);
    int laps, into;
    laps_completed(&racer, &laps, &into);
    // Four gates passed: lap 1 took three, and one more is into lap 2.
    EXPECT_EQ(laps, 1);
    EXPECT_EQ(into, 1);
}

// Each hook only counts its calls. The crossing hook also remembers the race gate, and the
// timing-loaded hook the two line counts.
GateHooks counting_hooks()
{
    GateHooks h = {};
    h.line_sample = [](Racer *, int32_t) { hook_log.samples++; };
    h.line_crossing = [](Racer *, int g, int32_t) {
        hook_log.crossings++;
        hook_log.last_crossing = g;
    };
    h.line_finished = [](Racer *) { hook_log.finishes++; };
    h.line_reset = [](Racer *) { hook_log.resets++; };
    h.timing_loaded = [](int f, int n) {
        hook_log.first_lines = f;
        hook_log.normal_lines = n;
    };
    return h;
}

TEST_F(Crossing, FinishingOnTheLapCount)
{
    hook_log = {};
    GateHooks h = counting_hooks();
    gates_set_hooks(&h);
    // Race gates 0 to 5: the first lap's three, then lap 2's checkpoints 3, 4 and 2. Race gate 5
    // ends the second of two laps.
    const int route[] = {0, 1, 2, 3, 4, 2};
    for (int i = 0; i < 6; i++) {
        EXPECT_FALSE(racer.finished) << i;
        ride_through(route[i], 0.5f, 0, 2);
    }
    EXPECT_TRUE(racer.finished);
    EXPECT_EQ(racer.gates_passed, 6);
    EXPECT_EQ(hook_log.crossings, 6);
    EXPECT_EQ(hook_log.last_crossing, 5);
    // Each of the six crossings returned true, so the running order was marked stale once per
    // gate.
    EXPECT_EQ(hook_log.orders, 6);
    EXPECT_EQ(hook_log.finishes, 1);
    int samples = hook_log.samples;
    ride_through(3, 0.5f, 0, 2); // a finished racer is left alone
    EXPECT_EQ(racer.gates_passed, 6);
    EXPECT_EQ(hook_log.samples, samples);
}

TEST_F(Crossing, TheLeadersFinishEndsTheRaceAtTheNextLapEnd)
{
    hook_log = {};
    GateHooks h = counting_hooks();
    gates_set_hooks(&h);
    // With the leader past the finish, this racer finishes at its own next lap end, race gate 2,
    // even though only one of two laps is done.
    hook_log.leader = 6; // past the finish gate 5 of a two-lap race
    ride_through(0, 0.5f, 0, 2);
    ride_through(1, 0.5f, 0, 2);
    EXPECT_FALSE(racer.finished);
    ride_through(2, 0.5f, 0, 2);
    EXPECT_TRUE(racer.finished);

    GateProgress other;
    hook_log.leader = 5; // on the finish gate, not past it
    for (int c : {0, 1, 2}) {
        float wheel[3] = {10.0f * c + 0.5f, 0, 0};
        // All three calls share frame 1. Only the order of the positions matters to passing here.
        check_gates(&other, wheel, 1, 2, hook_log.leader);
    }
    EXPECT_FALSE(other.finished);

    // A race of zero laps finishes at the first lap end, race gate 2.
    GateProgress zero; // no laps: the first lap end finishes
    hook_log.leader = 0;
    for (int c : {0, 1, 2}) {
        float wheel[3] = {10.0f * c + 0.5f, 0, 0};
        check_gates(&zero, wheel, 1, 0, hook_log.leader);
    }
    EXPECT_TRUE(zero.finished);
}

TEST_F(Crossing, SetGatesPassedRewindsTimesAndFinish)
{
    for (int c : {0, 1, 2})
        ride_through(c, 0.5f, 0, 1);
    ASSERT_TRUE(racer.finished);
    // Rewinding to one gate drops the later times and clears finished, so the racer can ride on
    // from gate 1.
    set_gates_passed(&racer, 1);
    EXPECT_FALSE(racer.finished);
    EXPECT_EQ(racer.gates_passed, 1);
    EXPECT_EQ(racer.times.size(), 1u);
    EXPECT_EQ(gate_time(&racer, 1), -1);
    ride_through(1, 0.5f, 0, 1);
    EXPECT_EQ(racer.gates_passed, 2);
}

TEST_F(Crossing, LapsCompleted)
{
    // Rows are gates_passed, laps and into. The first lap is three gates and each later lap three
    // more, so 10 gates is 3 + 3 + 3 and one into lap 4.
    const int table[][3] = {{0, 0, 0}, {2, 0, 2}, {3, 1, 0}, {5, 1, 2}, {6, 2, 0}, {10, 3, 1}};
    for (const auto &row : table) {
        racer.gates_passed = row[0];
        int laps, into;
        laps_completed(&racer, &laps, &into);
        EXPECT_EQ(laps, row[1]) << row[0];
        EXPECT_EQ(into, row[2]) << row[0];
    }
    free_timing_gates();
    int laps = -1, into = -1;
    // Without timing tables, both outputs are set to zero rather than left at -1.
    laps_completed(&racer, &laps, &into);
    EXPECT_EQ(laps, 0);
    EXPECT_EQ(into, 0);
}

TEST_F(Gates, SegmentsSkipFlaggedGates)
{
    hook_log = {};
    GateHooks h = counting_hooks();
    gates_set_hooks(&h);
    // Race gates 1 and 4, and every fourth one after 4, are flagged timing-only. The lap lists
    // therefore hold two and three line gates.
    load(checkpoint_lines(5) + "firstlap: 0 100001 2 normallap: 3 100004 2 1");
    EXPECT_EQ(hook_log.first_lines, 2);
    EXPECT_EQ(hook_log.normal_lines, 3);
    // For example, segment_index(8) = 6 counts the line gates 0, 2, 3, 5, 6 and 7. Gate 8 is
    // flagged, so segment_index(9) is still 6.
    const int expected[] = {0, 1, 1, 2, 3, 3, 4, 5, 6, 6, 7};
    for (int g = 0; g < 11; g++)
        EXPECT_EQ(segment_index(g), expected[g]) << g;
    // Everywhere, the count of line gates before g.
    int lines = 0;
    for (int g = 0; g < 40; g++) {
        EXPECT_EQ(segment_index(g), lines) << g;
        lines += !race_gate_timing_only(g);
    }
    EXPECT_TRUE(is_lap_end(2));
    EXPECT_TRUE(is_lap_end(6));
    EXPECT_FALSE(is_lap_end(5));
    // Lap 3 ends at 3 + 4 + 3 = race gate 10. Race gate 8 is the flagged checkpoint 4, reported
    // without its flag.
    EXPECT_EQ(lap_end_gate(3), 10);
    EXPECT_EQ(race_gate_checkpoint(8), 4);
}

// Truncated and corrupted copies of a good file: whatever is read must be
// consistent, and riding through the result must stay within the tables.
TEST_F(Gates, DamagedFilesAreReadSafely)
{
    std::string good = "startinggate:\n[1 2 3] 0.5 @a.vm @a.ppm @a.shp\n[4 5 6] 7\n" +
                       checkpoint_lines(4) + "firstlap:\n0 100001 2 3\nnormallap:\n3 0 1 2\n";
    // A fixed seed keeps every round the same from run to run.
    std::mt19937 random(12345);
    for (int round = 0; round < 400; round++) {
        std::string text = good;
        // The first rounds cut the file at each length in turn. Later rounds overwrite one to
        // eight random bytes with random values.
        if (round < (int)good.size()) {
            text.resize(round);
        } else {
            int changes = 1 + random() % 8;
            for (int i = 0; i < changes; i++)
                text[random() % text.size()] = (char)(random() % 256);
        }
        track_free_objects();
        load(text);
        const TimingTables &t = timing_tables();
        ASSERT_LE(t.starting_gate_count, 2);
        // When no checkpoints survive, no lap entries may either. Otherwise both laps must keep at
        // least one line gate, and every entry, once its flag is removed, must name a checkpoint
        // that exists.
        if (t.checkpoint_count == 0) {
            ASSERT_EQ(t.first_lap_count + t.normal_lap_count, 0);
            continue;
        }
        ASSERT_GT(t.first_lap_lines, 0);
        ASSERT_GT(t.normal_lap_lines, 0);
        for (int i = 0; i < t.first_lap_count + t.normal_lap_count; i++) {
            ASSERT_GE(t.lap_entries[i], 0);
            ASSERT_LT(t.lap_entries[i] % TIMING_ONLY_FLAG, t.checkpoint_count);
        }
        GateProgress racer;
        for (int step = 0; step < 30; step++) {
            const TimingGate &c = t.checkpoints[random() % t.checkpoint_count];
            float wheel[3] = {c.x + 0.1f, 0, c.z};
            check_gates(&racer, wheel, step, 2, 0);
            // A recorded time must exist for each gate counted as passed, whatever the tables
            // hold.
            ASSERT_EQ(racer.times.size() >= (size_t)racer.gates_passed, true);
        }
    }
}

} // namespace
