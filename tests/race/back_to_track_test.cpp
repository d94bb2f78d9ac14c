// Back to track on the packed default track: a rider off the course area is set
// back past the last checkpoint it passed and, in a race, held there a while; the
// request does nothing to a rider on the course, before the start, while down, or
// to a slot not ridden from here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/messages.h"
#include "race/back_to_track.h"
#include "race/race.h"
#include "race/race_local.h"
#include "sim/racer.h"
#include "sim/racer_pose.h"
#include "tests/race/packed_track.h"
#include "track/gates.h"
#include "track/terrain.h"

namespace
{

class BackToTrackTest : public PackedTrackTest
{
  protected:
    Racer *rider = nullptr;
    int slot = NO_SLOT;

    // A race of the rider (slot 0) and one computer rider, started, the rider
    // having passed `passed` gates.
    void start_race(int passed)
    {
        int codes[RACER_SLOTS] = {LINEUP_LOCAL, LINEUP_AUTO_PILOT};
        ASSERT_TRUE(new_race({.track = PACKED_TRACK, .lineup = codes, .laps = 1}));
        RaceState &race = race_state_edit();
        slot = race.local_slot;
        rider = race_racer(slot);
        ASSERT_NE(rider, nullptr);
        race.frame = race.start_frame + 1;
        for (int g = 0; g < passed; g++)
            rider->gates.times.push(race.start_frame + 100 * (g + 1));
        rider->gates.gates_passed = passed;
    }

    // The rider set down at rest at (x, z), facing north.
    void move_rider_to(double x, double z)
    {
        const Terrain *t = track_terrain();
        int32_t passed = rider->gates.gates_passed;
        reset_racer_physics(rider);
        place_racer(rider, t, x, terrain_height(t, x, z), z, 0);
        rider->gates.gates_passed = passed;
    }

    // Each tick's input: the throttle and the clutch let out (in first gear).
    void steps(int count, float throttle = 0)
    {
        RacerInput in;
        in.throttle = throttle;
        in.clutch = 1;
        for (int i = 0; i < count; i++) {
            race_set_input(slot, in);
            game_step();
        }
    }

    const dReal *where() { return dBodyGetPosition(rider->bodies[BODY_FRAME]); }

    static const char *last_message()
    {
        const MessageLog &log = message_log();
        return log.lines[(log.write_index + MESSAGE_LINES - 1) % MESSAGE_LINES];
    }
};

// A corner of the farm's field, inside the fence and far from every part of the
// course; and a spot beyond the field's edge.
const double FAR_X = 60, FAR_Z = 60;
const double BEYOND_X = -30, BEYOND_Z = 500;

TEST_F(BackToTrackTest, ARiderOffTheCourseIsSetBackPastTheLastCheckpointAndHeld)
{
    struct Case {
        const char *what;
        double x, z;
        int wait; // ticks after moving there before asking
    } cases[] = {
        {"beyond the field's edge, at once", BEYOND_X, BEYOND_Z, 0},
        {"far from the course for three seconds", FAR_X, FAR_Z, 3 * TICK_RATE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_race(3);
        const TimingGate &gate = timing_tables().checkpoints[race_gate_checkpoint(2)];
        move_rider_to(c.x, c.z);
        steps(c.wait);
        ASSERT_EQ(back_to_track(slot), BACK_PUT_BACK);
        EXPECT_STREQ(last_message(), "Back on the track: held for 5 seconds");

        // Just past the checkpoint, along its direction, standing, at rest, and
        // still with the gates it had passed.
        double len = std::hypot(gate.dx, gate.dz);
        double along = ((where()[0] - gate.x) * gate.dx + (where()[2] - gate.z) * gate.dz) / len;
        EXPECT_GT(along, 0);
        EXPECT_LT(std::hypot(where()[0] - gate.x, where()[2] - gate.z), gate.radius);
        const dReal *rot = dBodyGetRotation(rider->bodies[BODY_FRAME]);
        EXPECT_GT(rot[5], 0.95) << "upright";
        EXPECT_NEAR(-rot[2] * gate.dx / len - rot[10] * gate.dz / len, 1, 0.01) << "facing on";
        const dReal *v = dBodyGetLinearVel(rider->bodies[BODY_FRAME]);
        EXPECT_LT(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]), 1e-6);
        EXPECT_EQ(rider->gates.gates_passed, 3);

        // Full throttle: held for the five seconds, then away.
        double x0 = where()[0], z0 = where()[2];
        steps(5 * TICK_RATE - 8, 1);
        EXPECT_LT(std::hypot(where()[0] - x0, where()[2] - z0), 1.5);
        EXPECT_GT(back_to_track_held(slot), 0);
        steps(3 * TICK_RATE, 1);
        EXPECT_EQ(back_to_track_held(slot), 0);
        EXPECT_GT(std::hypot(where()[0] - x0, where()[2] - z0), 15);
        free_racers();
    }
}

TEST_F(BackToTrackTest, TheRequestLeavesEveryOtherRiderWhereItIs)
{
    struct Case {
        const char *what;
        BackToTrack expect;
        const char *message; // null: none
    } cases[] = {
        {"on the course", BACK_ON_COURSE,
         "You are on the course: Back to Track is for riders off it"},
        {"far off, but only for two seconds", BACK_ON_COURSE,
         "You are on the course: Back to Track is for riders off it"},
        {"beyond the field before the start", BACK_NOT_STARTED,
         "Back to Track works once the race has started"},
        {"beyond the field, down", BACK_CRASHED, "Back to Track once you are back on the bike"},
        {"a computer rider's slot", BACK_NOT_RIDDEN, nullptr},
        {"no slot ridden here (a replay)", BACK_NOT_RIDDEN, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_race(2);
        RaceState &race = race_state_edit();
        int ask = slot;
        if (!strcmp(c.what, "on the course")) {
            steps(TICK_RATE);
        } else if (!strcmp(c.what, "far off, but only for two seconds")) {
            move_rider_to(FAR_X, FAR_Z);
            steps(2 * TICK_RATE);
        } else {
            move_rider_to(BEYOND_X, BEYOND_Z);
            if (!strcmp(c.what, "beyond the field before the start"))
                race.frame = race.start_frame - 5 * TICK_RATE;
            if (!strcmp(c.what, "beyond the field, down"))
                rider->crash_countdown = 300;
            if (!strcmp(c.what, "a computer rider's slot"))
                ask = 1;
            if (!strcmp(c.what, "no slot ridden here (a replay)"))
                ask = NO_SLOT;
        }
        ASSERT_EQ(race.kind[1], AutoPilot);
        message_log_clear();
        dVector3 before;
        memcpy(before, where(), sizeof before);
        const Racer *other = race.racers[1];
        dVector3 other_before;
        memcpy(other_before, dBodyGetPosition(other->bodies[BODY_FRAME]), sizeof other_before);

        EXPECT_EQ(back_to_track(ask), c.expect);
        EXPECT_STREQ(last_message(), c.message ? c.message : "");
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(where()[k], before[k]);
            EXPECT_EQ(dBodyGetPosition(other->bodies[BODY_FRAME])[k], other_before[k]);
        }
        EXPECT_EQ(back_to_track_held(slot), 0);
        free_racers();
    }
}

// A time trial has no grid to wait on and no hold: the lap clock running on is
// what a put-back costs.
TEST_F(BackToTrackTest, InATimeTrialTheRiderIsSetBackWithoutAHold)
{
    ASSERT_TRUE(new_race({.track = PACKED_TRACK, .laps = 1000}));
    slot = race_state().local_slot;
    rider = race_racer(slot);
    ASSERT_NE(rider, nullptr);
    ASSERT_TRUE(race_state().time_trial);
    int passed = rider->gates.gates_passed;
    const TimingGate &gate = timing_tables().checkpoints[race_gate_checkpoint(passed - 1)];
    move_rider_to(BEYOND_X, BEYOND_Z);
    ASSERT_EQ(back_to_track(slot), BACK_PUT_BACK);
    EXPECT_LT(std::hypot(where()[0] - gate.x, where()[2] - gate.z), gate.radius);
    EXPECT_EQ(back_to_track_held(slot), 0);
    EXPECT_EQ(rider->gates.gates_passed, passed);
}

} // namespace
