// The auto pilot's driving: where a bike stands on its path, the steering circle,
// the traffic boxes and the braking behind another bike, the throttle and brakes
// in the air, the personalities, the start at the gate, a bike that must stay put
// on a track without lines, a lost bike put back on its path, and recovery turning
// round. Racers are checked for finite inputs when upright, exactly straight and at
// rest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "autopilot/lines.h"
#include "autopilot/pilot.h"
#include "race/race.h"
#include "race/race_local.h"
#include "race/race_observer.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/setup.h"
#include "tests/race/packed_track.h"
#include "tests/support/log_capture.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

const double INF = std::numeric_limits<double>::infinity();

// Points 1 ft apart from the origin northwards (-z), at speed 30.
std::vector<LinePoint> straight_path(int n, float speed = 30)
{
    std::vector<LinePoint> p;
    for (int i = 0; i < n; i++)
        p.push_back(LinePoint{0, 0, -(float)i, speed, 0});
    return p;
}

TEST(PathPosition, IndexOfThePointAheadPlusTheWayFromTheOneBefore)
{
    std::vector<LinePoint> path = straight_path(10);
    const double north[3] = {0, 0, -1};
    struct Case {
        const char *name;
        double z;
        int cursor;
        float expected;
    } cases[] = {
        {"halfway between 4 and 5", -4.5, 8, 5.5f},
        {"a quarter past 2", -2.25, 8, 3.25f},
        {"cursor 0", -4.5, 0, 0.0f},
        {"the whole path ahead", 5, 6, 0.0f},
        {"beyond every point below the cursor", -9.5, 8, 8.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double pos[3] = {0, 1, c.z};
        EXPECT_FLOAT_EQ(pilot_path_position_of(path.data(), 10, c.cursor, pos, north), c.expected);
    }
}

TEST(SteerRadius, TurnsTowardsTheAimAndHoldsStraightRunningFinite)
{
    VelocityFrame f;
    const double north[3] = {0, 0, -20};
    pilot_velocity_frame(north, &f);
    const double origin[3] = {0, 0, 0};
    const double right[3] = {5, 0, -10}, behind_right[3] = {3, 0, 4}, behind_left[3] = {-3, 0, 4},
                 ahead[3] = {0, 0, -10};
    // Upright: the aim's offset is tripled, the circle leaves along the motion.
    EXPECT_NEAR(steer_radius(right, origin, INF, &f), (15.0 * 15 + 100) / 30, 1e-9);
    EXPECT_NEAR(steer_radius(right, origin, 1e9, &f), steer_radius(right, origin, INF, &f), 1e-3);
    EXPECT_EQ(steer_radius(behind_right, origin, INF, &f), 10);
    EXPECT_EQ(steer_radius(behind_left, origin, 30, &f), -10);
    // Exactly straight ahead and upright: a huge but finite radius.
    double r = steer_radius(ahead, origin, INF, &f);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_GT(std::fabs(r), 1e6);
    // Leaning into a right-hand circle with the aim straight ahead: turn left.
    EXPECT_LT(steer_radius(ahead, origin, 20, &f), 0);
    EXPECT_GT(steer_radius(ahead, origin, -20, &f), 0);
}

TEST(Traffic, BoxesOfBikesRidingTheSameWayTouchWhenTheyOverlap)
{
    VelocityFrame f;
    const double north[3] = {0, 0, -10};
    pilot_velocity_frame(north, &f);
    double a[4][3], b[4][3];
    const double here[3] = {0, 0, 0};
    pilot_path_box(here, f.x, f.z, -2, -14, 2, 4, a);
    // Corner 0 is 2 ft left of and 14 ft ahead of the bike.
    EXPECT_DOUBLE_EQ(a[0][0], -2);
    EXPECT_DOUBLE_EQ(a[0][2], -14);
    struct Case {
        const char *name;
        double x, z;
        bool touch;
    } cases[] = {
        {"beside, overlapping by 1 ft", 3, -5, true},
        {"just clear to the side", 4.5, -5, false},
        {"far ahead", 0, -40, false},
        {"right ahead in line", 0, -10, true},
        {"inside, the same size", 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double there[3] = {c.x, 0, c.z};
        pilot_path_box(there, f.x, f.z, -2, -14, 2, 4, b);
        EXPECT_EQ(pilot_boxes_touch(a, b), c.touch);
        EXPECT_EQ(pilot_boxes_touch(b, a), c.touch);
    }
    // A bike crossing at right angles through the box.
    VelocityFrame east;
    const double v_east[3] = {10, 0, 0};
    pilot_velocity_frame(v_east, &east);
    const double across[3] = {-6, 0, -6};
    pilot_path_box(across, east.x, east.z, -2, -14, 2, 4, b);
    EXPECT_TRUE(pilot_boxes_touch(a, b));
}

TEST(Traffic, AvoidSpeedFollowsTheBikeAheadAtItsSpeed)
{
    AvoidInput in{};
    const double north[3] = {0, 0, -30};
    pilot_velocity_frame(north, &in.frame);
    in.r = INF;
    in.v = 30;
    in.vt = 40;
    struct Case {
        const char *name;
        double race_time, gap, other_vz;
        double expected;
        bool clears;
    } cases[] = {
        // First 3 s: w = 0, followed within 12 ft at the other's full speed.
        {"close in the first seconds", 1, 10, -20, 20, false},
        {"close later", 10, 15, -20, 15, false},
        {"close but coming the other way", 10, 15, 20, 0, false},
        {"close and faster than the target", 10, 15, -60, 40, false},
        {"far enough to ignore", 10, 1000, -20, 40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        in.race_time = c.race_time;
        in.other_position[2] = -c.gap;
        in.other_velocity[2] = c.other_vz;
        bool clear = false;
        EXPECT_NEAR(pilot_avoid_speed(&in, &clear), c.expected, 1e-9);
        EXPECT_EQ(clear, c.clears);
    }
    // Closing on a slow bike some way ahead: brake early and leave the line's
    // statistics alone.
    in.race_time = 10;
    in.other_position[2] = -40;
    in.other_velocity[2] = -10;
    bool clear = false;
    double vt = pilot_avoid_speed(&in, &clear);
    EXPECT_LT(vt, 40);
    EXPECT_GE(vt, 10);
    EXPECT_TRUE(clear);
}

TEST(Personality, LeadingByMoreThanTheThresholdChangesTheSkill)
{
    EXPECT_EQ(pilot_skill(2, 12), 1); // dorran: expert lines when close
    EXPECT_EQ(pilot_skill(2, 5), 2);
    EXPECT_EQ(pilot_skill(3, 12), 0); // tolvo
    EXPECT_EQ(pilot_skill(3, 0), 1);
    EXPECT_EQ(pilot_skill(1, 12), 0); // brask
    EXPECT_EQ(pilot_skill(4, 12), 3); // tester explores
}

// What a line's cost decides: which of two lines over the same stretch a rider of
// each skill takes. A line is its runs, its crashed (cancelled) runs and its mean
// time in ticks; experts pay most for crashes, novices and amateurs want five runs
// before they trust a line, and the testing skill rides what has been run least.
TEST(LineCost, EachSkillTradesSpeedAgainstCrashesAndRuns)
{
    auto line = [](int tested, int canceled, int mean_ticks) {
        LineSlot l{};
        l.points.push_back(LinePoint{0, 0, 0, 10, 0});
        l.tested = tested;
        l.canceled = canceled;
        l.sum_a = (int64_t)mean_ticks * tested;
        return l;
    };
    const LineSlot safe = line(10, 0, 1300);
    struct Case {
        const char *what;
        LineSlot other;
        bool taken[3]; // over the safe line, by novice, amateur, expert
    } cases[] = {
        {"a tenth crashed, 100 ticks faster", line(9, 1, 1200), {true, true, false}},
        {"a third crashed, 100 ticks faster", line(6, 3, 1200), {false, false, false}},
        {"a third crashed, 300 ticks faster", line(6, 3, 1000), {true, true, false}},
        {"never crashed, 1 tick faster", line(10, 0, 1299), {true, true, true}},
        {"four clean runs, much faster", line(4, 0, 1000), {false, false, true}},
        {"five clean runs, much faster", line(5, 0, 1000), {true, true, true}},
        {"never run", line(0, 0, 0), {false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int skill = 0; skill < 3; skill++) {
            EXPECT_EQ(pilot_line_cost(&c.other, skill) < pilot_line_cost(&safe, skill),
                      c.taken[skill])
                << "skill " << skill;
        }
    }

    // Testing: the line run less is tried first, unless it mostly crashes.
    const int testing = 3;
    struct Pair {
        const char *what;
        LineSlot preferred, other;
    } pairs[] = {
        {"fewer runs", line(2, 0, 1300), line(20, 0, 1000)},
        {"never run", line(0, 0, 0), line(1, 0, 1000)},
        {"fewer crashes for as many runs", line(8, 0, 1300), line(8, 4, 1300)},
        {"many runs against mostly crashes", line(50, 0, 1300), line(1, 20, 1000)},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_LT(pilot_line_cost(&p.preferred, testing), pilot_line_cost(&p.other, testing));
    }
}

LineSlot line_from(std::initializer_list<LinePoint> points)
{
    LineSlot l{};
    l.points.assign(points);
    return l;
}

TEST(LineContinuity, TheNextLineStartsWhereThisOneHeads)
{
    LineSlot i = line_from({{0, 0, 0, 20, 0}, {0, 0, -2, 20, 0}, {0, 0, -4, 20, 0}});
    struct Case {
        const char *name;
        LineSlot j;
        bool continues;
    } cases[] = {
        {"straight on", line_from({{0, 0, -6, 20, 0}, {0, 0, -8, 20, 0}}), true},
        {"a foot aside", line_from({{1, 0, -6, 20, 0}, {1, 0, -8, 20, 0}}), true},
        {"far aside", line_from({{6, 0, -6, 20, 0}, {6, 0, -8, 20, 0}}), false},
        {"heading back", line_from({{0, 0, -6, 20, 0}, {0, 0, -4, 20, 0}}), false},
        {"much slower", line_from({{0, 0, -6, 4, 0}, {0, 0, -8, 4, 0}}), false},
        {"one point only", line_from({{0, 0, -6, 20, 0}}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pilot_line_continues(&i, &c.j), c.continues);
    }
    // A curving line is followed round its curve.
    LineSlot bend = line_from({{0, 0, 0, 20, 0}, {0, 0, -4, 20, 0}, {1, 0, -8, 20, 0}});
    LineSlot round = line_from({{3, 0, -11.75f, 20, 0}, {5, 0, -15.5f, 20, 0}});
    EXPECT_TRUE(pilot_line_continues(&bend, &round));
}

class PilotRacer : public PackedTrackTest
{
  protected:
    void SetUp() override
    {
        PackedTrackTest::SetUp();
        racer = create_racer("rm125", 3, "21", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(racer, nullptr);
        racer->gates.slot = 3;
        set_personality(racer, "dorran");
        RaceState &race = race_state_edit();
        race.frame = 3000;
        race.start_frame = 1700;
        // The driving state belongs to the slot and outlives a racer: each test
        // starts afresh from this frame.
        pilot_reset(racer);
    }
    void TearDown() override
    {
        destroy_racer(racer);
        PackedTrackTest::TearDown();
    }
    // A straight path of 40 points ahead of the bike (which faces -z), from 10 ft
    // before it, `step` ft apart, at 30 ft/s.
    std::vector<LinePoint> path_ahead(double step)
    {
        const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
        std::vector<LinePoint> path;
        for (int i = 0; i < 40; i++)
            path.push_back(
                LinePoint{(float)p[0], (float)p[1], (float)(p[2] - 10 - step * i), 30, 0});
        return path;
    }
    // The path given at `frame` with its cursor at `cursor`, then no cursor advance
    // for 4 s: the bike, rolling at 8 ft/s, goes into recovery and takes one step of it.
    void recover_once(const std::vector<LinePoint> &path, int cursor, int32_t frame)
    {
        RaceState &race = race_state_edit();
        race.frame = frame;
        pilot_give_path(racer, path.data(), (int)path.size(), cursor);
        race.frame += 4 * 128;
        for (int k = 0; k < 2; k++) {
            for (dBodyID b : racer->bodies)
                dBodySetLinearVel(b, 0, 0, -8);
            racer->wheel_contacts[1].depth = 0.1;
            auto_pilot_step(racer);
            race.frame++;
        }
    }
    void expect_finite_inputs()
    {
        for (float x : {racer->throttle, racer->clutch, racer->front_brake, racer->rear_brake,
                        racer->steer, racer->dab})
            EXPECT_TRUE(std::isfinite(x));
        EXPECT_TRUE(std::isfinite(racer->setup.restricted_lock));
        EXPECT_TRUE(std::isfinite(path_position(racer)));
    }
    Racer *racer = nullptr;
};

TEST_F(PilotRacer, UnknownPersonalityFallsBackToTheFirst)
{
    LogCapture log;
    set_personality(racer, "nobody");
    EXPECT_EQ(racer->personality, 1);
    EXPECT_TRUE(log.contains("auto pilot personality 'nobody' not found"));
    set_personality(racer, "tolvo");
    EXPECT_EQ(racer->personality, 3);
}

TEST_F(PilotRacer, InputsStayFiniteUprightStraightAndAtRest)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    struct Case {
        const char *name;
        double vz;
        int gates_passed;
        float jump_speed; // speed of points 2 and 3: negative marks a jump
    } cases[] = {
        {"at rest, upright", 0, 0, 30},           {"at rest after the first gate", 0, 1, 30},
        {"at rest before a jump", 0, 1, -30},     {"straight and upright", -30, 1, 30},
        {"straight towards a jump", -30, 1, -30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LinePoint> path;
        for (int i = 0; i < 40; i++)
            path.push_back(LinePoint{(float)p[0], (float)p[1], (float)(p[2] - 2 * i), 30, 0});
        path[3].speed = path[4].speed = c.jump_speed;
        pilot_give_path(racer, path.data(), 40, 2);
        racer->gates.gates_passed = c.gates_passed;
        for (dBodyID b : racer->bodies) {
            dBodySetLinearVel(b, 0, 0, c.vz);
            dBodySetAngularVel(b, 0, 0, 0);
        }
        auto_pilot_step(racer);
        expect_finite_inputs();
        EXPECT_GT(pilot_path_length(racer), 0);
    }
}

TEST_F(PilotRacer, OnPathMeansNearItAndNoFasterThanItsSpeed)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    struct Case {
        const char *name;
        double offset, speed;
        bool on;
    } cases[] = {
        {"on it", 0, 20, true},
        {"3 ft aside", 3, 20, true},
        {"5 ft aside", 5, 20, false},
        {"much faster than the line", 0, 40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LinePoint> path;
        for (int i = -5; i < 20; i++)
            path.push_back(
                LinePoint{(float)(p[0] + c.offset), (float)p[1], (float)(p[2] - 2 * i), 30, 0});
        pilot_give_path(racer, path.data(), (int)path.size(), 10);
        dBodySetLinearVel(racer->bodies[BODY_FRAME], 0, 0, -c.speed);
        EXPECT_EQ(pilot_on_path(racer), c.on);
    }
    // Slowing down after the flag: the speeds fall to the cool-down pace at the
    // path's end, at which the rider then rides on.
    pilot_slow_after_finish(racer);
    ASSERT_EQ(pilot_path_length(racer), 25);
    EXPECT_FLOAT_EQ(pilot_path_point(racer, 5)->speed, 30);
    EXPECT_FLOAT_EQ(pilot_path_point(racer, 24)->speed, 30 * COOL_DOWN_PACE);
    EXPECT_LT(pilot_path_point(racer, 15)->speed, 30);
}

// A racing auto pilot that has passed no gate for a minute (lost behind the tuff
// blocks, say) is stood upright on its path at the cursor point, at rest, heading
// along the path, and rides on in recovery; earlier, or while crashed, it is left.
TEST_F(PilotRacer, ALostRiderIsPutBackOnItsPathAfterAMinute)
{
    ASSERT_EQ(load_track("fernbottom"), 1);
    RaceState &race = race_state_edit();
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    // A path 200 ft to the east heading east (+x), out of the cursor's reach.
    std::vector<LinePoint> path;
    for (int i = 0; i < 40; i++)
        path.push_back(LinePoint{(float)(p[0] + 200 + 8 * i), (float)p[1], (float)p[2], 30, 0});
    struct Case {
        const char *name;
        double seconds; // since the start, no gate passed
        bool crashed, moved;
    } cases[] = {
        {"59 s", 59, false, false},
        {"61 s but crashed", 61, true, false},
        {"61 s", 61, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race.frame = race.start_frame + (int32_t)(c.seconds * 128);
        pilot_give_path(racer, path.data(), (int)path.size(), 5);
        racer->crash_countdown = c.crashed ? 100 : 0;
        dBodySetLinearVel(racer->bodies[BODY_FRAME], 3, 0, 0);
        double before[3] = {p[0], p[1], p[2]};
        auto_pilot_step(racer);
        if (!c.moved) {
            EXPECT_DOUBLE_EQ(p[0], before[0]);
            EXPECT_DOUBLE_EQ(p[2], before[2]);
            continue;
        }
        const LinePoint *at = pilot_path_point(racer, pilot_cursor(racer));
        ASSERT_NE(at, nullptr);
        EXPECT_NEAR(p[0], at->x, 1e-6);
        EXPECT_NEAR(p[2], at->z, 1e-6);
        double ground = terrain_height(track_terrain(), (float)p[0], (float)p[2]);
        EXPECT_GE(p[1] - ground, racer->model.frame_position.y - 0.01);
        EXPECT_LE(p[1] - ground, racer->model.frame_position.y + 3);
        const dReal *m = dBodyGetRotation(racer->bodies[BODY_FRAME]);
        EXPECT_NEAR(-m[2], 1, 1e-6); // forward (-z axis) points east
        EXPECT_NEAR(m[5], 1, 1e-6);  // upright
        const dReal *v = dBodyGetLinearVel(racer->bodies[BODY_FRAME]);
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0);
        EXPECT_EQ(pilot_recovery(racer), 3);
        EXPECT_EQ(pilot_marshal_frame(racer), race.frame);
    }
    racer->crash_countdown = 0;

    // A path through the racer's next gate: the bike goes back short of the gate, so
    // that it still crosses it, not to the cursor beyond it.
    const TimingGate &g = timing_tables().checkpoints[race_gate_checkpoint(0)];
    path.clear();
    for (int i = 0; i < 40; i++) {
        float k = 8.0f * (i - 20);
        path.push_back(LinePoint{g.x + g.dx * k, g.y, g.z + g.dz * k, 30, 0});
    }
    race.frame += 61 * 128;
    pilot_give_path(racer, path.data(), (int)path.size(), 30);
    auto_pilot_step(racer);
    EXPECT_EQ(pilot_cursor(racer), 18);
    EXPECT_NEAR(p[0], path[18].x, 1e-4);
    EXPECT_NEAR(p[2], path[18].z, 1e-4);
}

// One tick of the speed control alone, its controls handed to the racer.
static void speed_control_tick(Racer *racer, double v, double vt)
{
    RacerInput in = racer_controls(racer);
    speed_control(racer, v, vt, &in);
    apply_input(racer, in);
}

TEST_F(PilotRacer, SpeedControlInTheAir)
{
    racer->wheel_contacts[0].depth = 0;
    racer->wheel_contacts[1].depth = 0;
    dBodyID frame = racer->bodies[BODY_FRAME];
    const dReal *fw = dBodyGetPosition(racer->bodies[BODY_FRONT_WHEEL]);
    const dReal *rw = dBodyGetPosition(racer->bodies[BODY_REAR_WHEEL]);
    double rear_y = rw[1];
    struct Case {
        const char *name;
        double front_above_rear; // ft
        double pitch_rate;       // rad/s about the frame's x axis, nose up > 0
        float throttle, clutch, rear_brake;
    } cases[] = {
        {"nose high, steady: rear brake", 1.5, 0, 0, 0, 1},
        {"nose high, dropping slowly", 1.5, -0.3, 0, 0, 1},
        {"nose high, dropping fast", 1.5, -1, 1, 0.125f, 0},
        {"level", 0.5, 0, 0, 0.125f, 0},
        {"nose low and dropping: throttle", -0.5, -0.1, 1, 0.125f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dBodySetPosition(racer->bodies[BODY_FRONT_WHEEL], fw[0], rear_y + c.front_above_rear,
                         fw[2]);
        dVector3 w;
        dBodyVectorToWorld(frame, c.pitch_rate, 0, 0, w);
        dBodySetAngularVel(frame, w[0], w[1], w[2]);
        speed_control_tick(racer, 30, 40);
        EXPECT_FLOAT_EQ(racer->throttle, c.throttle);
        EXPECT_FLOAT_EQ(racer->clutch, c.clutch);
        EXPECT_FLOAT_EQ(racer->rear_brake, c.rear_brake);
        EXPECT_FLOAT_EQ(racer->front_brake, 0);
    }
}

TEST_F(PilotRacer, SpeedControlOnTheGround)
{
    racer->wheel_contacts[1].depth = 0.1;
    racer->gear = 2;
    speed_control_tick(racer, 10, 30);
    EXPECT_FLOAT_EQ(racer->throttle, 1);
    EXPECT_FLOAT_EQ(racer->clutch, 1);
    speed_control_tick(racer, 29.5, 30);
    EXPECT_FLOAT_EQ(racer->throttle, 0.5f);
    EXPECT_FLOAT_EQ(racer->front_brake, 0);
    speed_control_tick(racer, 30.25, 30);
    EXPECT_FLOAT_EQ(racer->throttle, 0);
    EXPECT_FLOAT_EQ(racer->front_brake, 0.25f);
    EXPECT_FLOAT_EQ(racer->rear_brake, 0.25f);
}

// A bike standing with its front wheel down and its rear wheel just off the ground
// (its belly on a whoop's crest) drives out on the ground's rules; once it moves,
// a rear wheel off the ground is the air's again.
TEST_F(PilotRacer, SpeedControlHungUpWithTheRearWheelOffTheGround)
{
    racer->wheel_contacts[0].depth = 0.05;
    racer->wheel_contacts[1].depth = 0;
    racer->gear = 2;
    dBodySetAngularVel(racer->bodies[BODY_FRAME], 0, 0, 0);
    struct Case {
        const char *name;
        double v;
        float throttle, clutch;
    } cases[] = {
        {"standing: throttle, clutch in", 0, 1, 1},
        {"creeping: throttle, clutch in", 1.5, 1, 1},
        {"rolling: the air's rules, throttle shut", 5, 0, 0.125f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        speed_control_tick(racer, c.v, 30);
        EXPECT_FLOAT_EQ(racer->throttle, c.throttle);
        EXPECT_FLOAT_EQ(racer->clutch, c.clutch);
        EXPECT_FLOAT_EQ(racer->front_brake, 0);
    }
    // Both wheels off the ground: flying, whatever the speed.
    racer->wheel_contacts[0].depth = 0;
    speed_control_tick(racer, 0, 30);
    EXPECT_FLOAT_EQ(racer->clutch, 0.125f);
}

// A path straight ahead whose line was in the air from the bike on (a take-off
// here), or all on the ground; the bike riding along it at `speed` with its rear
// wheel down, its front wheel down or off the ground and the given pitch rate.
static void ride_at_take_off(Racer *racer, bool take_off, double speed, bool front_down,
                             double pitch_rate)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    std::vector<LinePoint> path;
    for (int i = -2; i < 30; i++)
        path.push_back(LinePoint{(float)p[0], (float)p[1], (float)(p[2] - 8 * i),
                                 take_off && i >= 0 && i < 6 ? -30.0f : 30.0f, 0});
    pilot_give_path(racer, path.data(), (int)path.size(), 3);
    for (dBodyID b : racer->bodies) {
        dBodySetLinearVel(b, 0, 0, -speed);
        dBodySetAngularVel(b, 0, 0, 0);
    }
    dVector3 w;
    dBodyVectorToWorld(racer->bodies[BODY_FRAME], pitch_rate, 0, 0, w);
    dBodySetAngularVel(racer->bodies[BODY_FRAME], w[0], w[1], w[2]);
    racer->wheel_contacts[0].depth = front_down ? 0.1 : 0;
    racer->wheel_contacts[1].depth = 0.1;
    racer->gates.gates_passed = 1;
    racer->gear = 2;
}

// Up to its jump speed on a take-off face the speed control shuts the throttle; once
// the front wheel has left the lip with the nose dropping, the rear wheel is driven
// until it leaves too, or the bike lands on its nose. Anywhere else, or with the
// nose rising, the speed control has its way.
TEST_F(PilotRacer, OffATakeOffLipTheRearWheelIsDriven)
{
    struct Case {
        const char *name;
        bool take_off, front_down;
        double pitch_rate;
        float throttle, brake; // 36 ft/s on a line of 30: no gas, and brakes off a jump
    } cases[] = {
        {"front off the lip, nose dropping", true, false, -1, 1, 0},
        {"front off the lip, nose rising", true, false, 0.5, 0, 0},
        {"both wheels on the face", true, true, -1, 0, 0},
        {"front light over a bump, no jump near", false, false, -1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pilot_reset(racer);
        ride_at_take_off(racer, c.take_off, 36, c.front_down, c.pitch_rate);
        auto_pilot_step(racer);
        ASSERT_EQ(pilot_recovery(racer), 0);
        EXPECT_FLOAT_EQ(racer->throttle, c.throttle);
        EXPECT_FLOAT_EQ(racer->front_brake, c.brake);
        EXPECT_FLOAT_EQ(racer->rear_brake, c.brake);
    }
}

// Before a take-off the rider holds at least the jump's speed and does not brake,
// but not into a bike standing on the face ahead of it.
TEST_F(PilotRacer, TheJumpsSpeedGivesWayToABikeStandingAhead)
{
    Racer *other = create_racer("rm125", 4, "22", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    for (dBodyID b : other->bodies) {
        const dReal *q = dBodyGetPosition(b);
        dBodySetPosition(b, q[0], q[1], q[2] - 15);
        dBodySetLinearVel(b, 0, 0, 0);
    }
    RaceState &race = race_state_edit();
    for (bool standing : {false, true}) {
        SCOPED_TRACE(standing ? "a bike standing 15 ft ahead" : "a clear face");
        race.racers[4] = standing ? other : nullptr;
        pilot_reset(racer);
        ride_at_take_off(racer, true, 30, true, 0);
        auto_pilot_step(racer);
        if (standing) {
            EXPECT_FLOAT_EQ(racer->throttle, 0);
            EXPECT_FLOAT_EQ(racer->front_brake, 1);
        } else {
            EXPECT_FLOAT_EQ(racer->throttle, 1);
            EXPECT_FLOAT_EQ(racer->front_brake, 0);
        }
    }
    race.racers[4] = nullptr;
    destroy_racer(other);
}

// A bike lying on its side at walking pace with its rider still on (a low fall is
// no crash) goes into recovery at once instead of after the stall's three seconds;
// a bike leaned into a turn, or still sliding along, does not.
TEST_F(PilotRacer, ABikeLyingOnItsSideRecoversAtOnce)
{
    std::vector<LinePoint> path = path_ahead(4);
    struct Case {
        const char *name;
        double roll_degrees, speed;
        bool recovers;
    } cases[] = {
        {"upright at rest", 0, 0, false},
        {"leaned 45 degrees, walking pace", 45, 2, false},
        {"on its side at rest", 80, 0, true},
        {"on its side, walking pace", 75, 2, true},
        {"on its side, still sliding", 80, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Given now, so the cursor counts as just advanced: no stall.
        pilot_give_path(racer, path.data(), (int)path.size(), 2);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, c.roll_degrees * 3.14159265358979 / 180);
        dBodySetRotation(racer->bodies[BODY_FRAME], R);
        dBodySetLinearVel(racer->bodies[BODY_FRAME], 0, 0, -c.speed);
        auto_pilot_step(racer);
        EXPECT_EQ(pilot_recovery(racer) != 0, c.recovers);
        expect_finite_inputs();
    }
}

// Over whoops a wheel leaves the ground again and again, and a bike that leaves a
// crest while it is being swung back upright keeps rolling in the air and comes
// down on its other side. For half a second after a wheel was off the ground the
// controller swings a leaning bike back at 1 rad/s at most: already rolling back
// faster, it steers to slow the roll, where with both wheels down all along it
// steers on into it.
TEST_F(PilotRacer, OverRoughGroundALeaningBikeIsSwungBackGently)
{
    RaceState &race = race_state_edit();
    std::vector<LinePoint> path = path_ahead(8);
    struct Case {
        const char *name;
        double rate; // rad/s, rolling back towards upright
        bool rear_off;
        float steer; // +1 swings it on towards upright, -1 slows that
    } cases[] = {
        {"still, wheels down", 0, false, 1},
        {"still, rear wheel just off", 0, true, 1},
        {"rolling back fast, wheels down", 2, false, 1},
        {"rolling back fast, rear wheel just off", 2, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race.frame += 128; // the last wheel off the ground a second ago
        pilot_give_path(racer, path.data(), (int)path.size(), 2);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, 0.45); // leaning 26 degrees
        dBodySetRotation(racer->bodies[BODY_FRAME], R);
        for (dBodyID b : racer->bodies)
            dBodySetLinearVel(b, 0, 0, -30);
        dBodySetAngularVel(racer->bodies[BODY_FRAME], 0, 0, -c.rate);
        racer->wheel_contacts[0].depth = 0.1;
        racer->wheel_contacts[1].depth = c.rear_off ? 0 : 0.1;
        auto_pilot_step(racer);
        EXPECT_FLOAT_EQ(racer->steer, c.steer);
    }
}

// Queueing at walking pace (a jam in the first turn), the rider puts a foot down
// to keep the bike up; riding on, it lifts it.
TEST_F(PilotRacer, AtWalkingPaceTheRiderDabs)
{
    std::vector<LinePoint> path = path_ahead(4);
    struct Case {
        const char *name;
        double speed;
        float dab;
    } cases[] = {{"creeping", 3, 1}, {"riding", 8, 0}, {"creeping again", 4, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pilot_give_path(racer, path.data(), (int)path.size(), 2);
        for (dBodyID b : racer->bodies)
            dBodySetLinearVel(b, 0, 0, -c.speed);
        racer->wheel_contacts[0].depth = racer->wheel_contacts[1].depth = 0.1;
        auto_pilot_step(racer);
        EXPECT_FLOAT_EQ(racer->dab, c.dab);
    }
}

// A recovering bike heads for its path a little way ahead of it, not straight for
// a cursor point that has run on round a tight turn: the straight way there cut
// across the inside of the turn into the tuff blocks lining it. Here the path runs
// 40 ft ahead and turns back on the bike's right, and the cursor point lies on the
// way back, level with the bike: heading for it would mean turning round at walking
// pace; the path ahead is ridden on.
TEST_F(PilotRacer, RecoveryHeadsForThePathNearTheBikeNotAcrossATurn)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    std::vector<LinePoint> path;
    for (int i = 0; i <= 10; i++) // ahead, the bike facing -z
        path.push_back(LinePoint{(float)p[0], (float)p[1], (float)(p[2] - 4 * i), 30, 0});
    for (int i = 1; i <= 10; i++) // across to the right (+x)
        path.push_back(LinePoint{(float)(p[0] + 3 * i), (float)p[1], (float)(p[2] - 40), 30, 0});
    for (int i = 1; i <= 20; i++) // and back
        path.push_back(
            LinePoint{(float)(p[0] + 30), (float)p[1], (float)(p[2] - 40 + 4 * i), 30, 0});
    int level = 30; // on the way back, level with the bike
    recover_once(path, level, 4000);
    ASSERT_EQ(pilot_recovery(racer), 3);
    EXPECT_FLOAT_EQ(racer->throttle, 1);
    EXPECT_FLOAT_EQ(racer->rear_brake, 0);
}

// A bike thrown across the infield can lie nearer to a stretch of its path it rode
// seconds ago than to the stretch it was on. Here the path runs 200 ft ahead, 80 ft
// across and back to the cursor point level with the bike on its right: the old
// stretch passes 60 ft ahead of the bike, the cursor's stretch 85 ft to its right.
// The recovery heads for the cursor's stretch (turning round to it, at walking
// pace), not down the old one to ride that part of the lap again.
TEST_F(PilotRacer, RecoveryDoesNotHeadBackToAStretchRiddenLongAgo)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    float x = (float)p[0], y = (float)p[1], z = (float)p[2];
    std::vector<LinePoint> path;
    for (int i = 0; i < 20; i++) // ahead, 5 ft to the right (the bike faces -z)
        path.push_back(LinePoint{x + 5, y, z - 10 * i, 30, 0});
    for (int i = 1; i <= 8; i++) // across
        path.push_back(LinePoint{x + 5 + 10 * i, y, z - 190, 30, 0});
    for (int i = 1; i <= 19; i++) // and back
        path.push_back(LinePoint{x + 85, y, z - 190 + 10 * i, 30, 0});
    recover_once(path, (int)path.size() - 1, 4000);
    ASSERT_EQ(pilot_recovery(racer), 3);
    EXPECT_FLOAT_EQ(racer->throttle, 0);
    EXPECT_FLOAT_EQ(racer->rear_brake, 1);
}

// A recovering bike that stands still has its nose against something, a tuff block
// or a fallen bike: after 2 s the rider paddles it back for 3 s, the bars turned
// towards its path, then rides on again. One that gets going is left to ride, until
// it has come no nearer its cursor point for 5 s (riding round in circles).
TEST_F(PilotRacer, ABlockedOrCirclingRecoveringBikeBacksOffTowardsItsPath)
{
    RaceState &race = race_state_edit();
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    // Ahead and 40 ft to the right (+x; the bike faces -z), out of the cursor's reach.
    std::vector<LinePoint> path;
    for (int i = 0; i < 40; i++)
        path.push_back(
            LinePoint{(float)(p[0] + 40), (float)p[1], (float)(p[2] - 50 - 4 * i), 30, 0});
    struct Case {
        const char *name;
        double speed, seconds; // held this fast for this long, on from the case before
        float back_up;
    } cases[] = {
        {"rolling, into recovery", 3, 2.5, 0},
        {"standing still a moment", 0, 1.5, 0},
        {"still for 2 s: backs off", 0, 1, 1},
        {"backing off for 3 s", 0, 1.5, 1},
        {"then rides on", 0, 1, 0},
        {"riding round, no nearer its path", 4, 4, 0},
        {"no nearer for 5 s: backs off", 4, 1.5, 1},
    };
    race.frame = 4000;
    pilot_give_path(racer, path.data(), (int)path.size(), 2);
    race.frame += 4 * 128; // no cursor advance for 4 s
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < c.seconds * 128; k++) {
            for (dBodyID b : racer->bodies)
                dBodySetLinearVel(b, 0, 0, -c.speed);
            racer->wheel_contacts[0].depth = racer->wheel_contacts[1].depth = 0.1;
            auto_pilot_step(racer);
            race.frame++;
        }
        ASSERT_NE(pilot_recovery(racer), 0);
        EXPECT_FLOAT_EQ(racer->back_up, c.back_up);
        if (c.back_up != 0) {
            EXPECT_GT(racer->steer, 0); // the nose swings right, to the path
            EXPECT_FLOAT_EQ(racer->throttle, 0);
        } else {
            EXPECT_GT(racer->throttle, 0);
        }
        expect_finite_inputs();
    }
}

// A recovery that has not reached its cursor point for 40 s heads on from the point
// of the path nearest the bike, not from some other point of the lap.
TEST_F(PilotRacer, ALongRecoveryHeadsOnFromThePathNearestTheBike)
{
    RaceState &race = race_state_edit();
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    std::vector<LinePoint> path; // 6 ft to the right, from 40 ft behind the bike on ahead
    for (int i = 0; i < 40; i++)
        path.push_back(
            LinePoint{(float)(p[0] + 6), (float)p[1], (float)(p[2] + 40 - 4 * i), 30, 0});
    int beside = 10, far_ahead = 35; // 100 ft on: out of the cursor's reach
    race.frame = 3900;
    pilot_give_path(racer, path.data(), (int)path.size(), far_ahead);
    race.frame += 41 * 128;
    for (int k = 0; k < 2; k++) { // into recovery, then one recovery step
        for (dBodyID b : racer->bodies)
            dBodySetLinearVel(b, 0, 0, 0);
        auto_pilot_step(racer);
        race.frame++;
    }
    ASSERT_NE(pilot_recovery(racer), 0);
    EXPECT_EQ(pilot_cursor(racer), beside + 1);
}

// In recovery a bike heads for its cursor point at 15 ft/s, but turns round to a
// point behind it at walking pace (5 ft/s), so that the turn stays on the course.
TEST_F(PilotRacer, RecoveryTurnsRoundToAPointBehindAtWalkingPace)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    for (int behind : {0, 1}) {
        SCOPED_TRACE(behind ? "point behind" : "point ahead");
        std::vector<LinePoint> path;
        float dir = behind ? 1.0f : -1.0f; // the bike faces -z
        for (int i = 0; i < 40; i++)
            path.push_back(
                LinePoint{(float)p[0], (float)p[1], (float)(p[2] + dir * (70 + 2 * i)), 30, 0});
        recover_once(path, 2, 5000 + behind * 2000);
        ASSERT_EQ(pilot_recovery(racer), 3);
        EXPECT_FLOAT_EQ(racer->throttle, behind ? 0 : 1);
        EXPECT_FLOAT_EQ(racer->rear_brake, behind ? 1 : 0);
    }
}

// A race on the packed track, which has no line files yet.
class PilotRace : public PackedTrackTest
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
};

TEST_F(PilotRace, WithoutLinesTheBikeWaitsAtTheGateAfterItsReaction)
{
    // Empty line files in the home directory hide the lines the track ships with.
    ASSERT_EQ(load_track("fernbottom"), 1);
    const TimingTables &timing = timing_tables();
    int segments = timing.first_lap_lines + timing.normal_lap_lines;
    free_track();
    std::string empty = "ct03 " + std::to_string(segments) + "\n";
    for (int k = 0; k < segments; k++)
        empty += "0\n";
    for (const char *word : {"novice", "amateur", "expert"})
        ASSERT_TRUE(write_bytes(home + "fernbottom/lines_" + word, empty));
    int codes[RACER_SLOTS] = {};
    codes[0] = LINEUP_AUTO_PILOT;
    ASSERT_TRUE(new_race({.track = PACKED_TRACK, .lineup = codes, .laps = 2, .skill = 1}));
    const RaceState &race = race_state_edit();
    Racer *r = race_racer(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(race.kind[0], AutoPilot);
    ASSERT_GE(r->personality, 1);
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    double start[3] = {p[0], p[1], p[2]};
    float go = 0;
    while (race.frame < 20 * 128) {
        game_step();
        if (go == 0)
            go = pilot_go_time(r);
        ASSERT_TRUE(std::isfinite(r->throttle) && std::isfinite(r->steer));
    }
    EXPECT_EQ(pilot_path_length(r), 0);
    double dx = p[0] - start[0], dz = p[2] - start[2];
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 2.0) << "the bike left the grid";
    EXPECT_FLOAT_EQ(r->front_brake, 1);

    // The go is drawn between the personality's shortest and longest reaction.
    const double reaction[5][2] = {{0, 0}, {0.2, 0.4}, {0.2, 0.4}, {0, 0.1}, {0.2, 0.4}};
    double after_start = go - race.start_frame / 128.0;
    EXPECT_GE(after_start, reaction[r->personality][0] - 1e-4);
    EXPECT_LE(after_start, reaction[r->personality][1] + 1e-4);
}

// On the lines the default track ships with, computer riders of every skill leave
// the gate when it drops and ride on round the course: a dozen gates in two minutes.
TEST_F(PilotRace, OnTheShippedLinesComputerRidersRideTheCourse)
{
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        int codes[RACER_SLOTS] = {};
        codes[0] = codes[1] = LINEUP_AUTO_PILOT;
        ASSERT_TRUE(new_race({.track = PACKED_TRACK, .lineup = codes, .laps = 1, .skill = skill}));
        RaceState &race = race_state_edit();
        const int32_t limit = race.start_frame + 120 * 128;
        while (race.frame < limit)
            game_step();
        for (int s = 0; s < 2; s++) {
            ASSERT_NE(race.racers[s], nullptr);
            EXPECT_GE(race.racers[s]->gates.gates_passed, 12);
        }
    }
}

// Past the finish the computer riders ride on round the course at a cool-down pace:
// stopped at the end of their paths, a few feet past the line, the field piled up
// there, each finisher riding into the ones stopped before it.
TEST_F(PilotRace, FinishedComputerRidersRideOnClearOfTheLine)
{
    int codes[RACER_SLOTS] = {};
    const int field = 4;
    for (int s = 0; s < field; s++)
        codes[s] = LINEUP_AUTO_PILOT;
    ASSERT_TRUE(new_race({.track = "millbrook", .lineup = codes, .laps = 1, .skill = 2}));
    RaceState &race = race_state_edit();
    const TimingGate &line = timing_tables().checkpoints[0];
    auto finished = [&]() {
        int n = 0;
        for (int s = 0; s < field; s++)
            n += race.racers[s] && race.racers[s]->gates.finished;
        return n;
    };
    const int32_t limit = race.start_frame + 120 * TICK_RATE;
    while (race.frame < limit && finished() < field)
        game_step();
    ASSERT_EQ(finished(), field);
    // Ten seconds after the last rider finished, the first ones long before.
    double before[field][2];
    for (int s = 0; s < field; s++) {
        const dReal *p = dBodyGetPosition(race.racers[s]->bodies[BODY_FRAME]);
        before[s][0] = p[0], before[s][1] = p[2];
    }
    for (int i = 0; i < 10 * TICK_RATE; i++)
        game_step();
    for (int s = 0; s < field; s++) {
        SCOPED_TRACE(s);
        const dReal *p = dBodyGetPosition(race.racers[s]->bodies[BODY_FRAME]);
        EXPECT_GT(std::hypot(p[0] - before[s][0], p[2] - before[s][1]), 60) << "rides on";
        EXPECT_GT(std::hypot(p[0] - line.x, p[2] - line.z), 100) << "clear of the line";
        for (int o = 0; o < s; o++) {
            const dReal *q = dBodyGetPosition(race.racers[o]->bodies[BODY_FRAME]);
            EXPECT_GT(std::hypot(p[0] - q[0], p[2] - q[2]), 5) << "not in a pile with " << o;
        }
    }
}

// Computer riders race with their bike's own setup, in normal physics, where a bike
// that leaves a lip too fast pitches over and lands on its back. A computer rider on
// a 125, the weakest bike of the field, rides a lap of each track on the expert
// lines (the fastest) without a crash: lines learnt in arcade physics, which lands
// level off any lip, sent it over the table-tops upside down at every one.
TEST_F(PilotRace, AComputerRiderOnA125RidesALapOfTheExpertLinesWithoutACrash)
{
    for (const char *track : {"fernbottom", "millbrook"}) {
        SCOPED_TRACE(track);
        int codes[RACER_SLOTS] = {};
        codes[0] = LINEUP_AUTO_125;
        ASSERT_TRUE(new_race({.track = track, .lineup = codes, .laps = 1, .skill = 2}));
        RaceState &race = race_state_edit();
        Racer *r = race_racer(0);
        ASSERT_NE(r, nullptr);
        // new_race gives the followed racer the player's setup (arcade by default).
        restore_default_racer_setup(r);
        const int32_t limit = race.start_frame + 150 * 128;
        while (race.frame < limit && laps_for_gates(r->gates.gates_passed) < 1)
            game_step();
        EXPECT_GE(laps_for_gates(r->gates.gates_passed), 1);
        EXPECT_EQ(r->crash_count, 0);
    }
}

// The lines our tracks ship with: every stretch of the lap has a line for every
// skill (a computer rider stops at a segment without one), and the lines of the
// first segment start from across the grid, so the field leaves the gate in lanes
// instead of funnelling into the one a single seeding rider started from.
TEST_F(PilotRace, TheShippedLinesCoverTheLapAndStartFromAcrossTheGrid)
{
    for (const char *track : {"fernbottom", "millbrook"}) {
        ASSERT_EQ(load_track(track), 1) << track;
        const TimingTables &timing = timing_tables();
        const StartingGate &a = timing.starting_gates[0];
        const StartingGate &b = timing.starting_gates[timing.starting_gate_count - 1];
        double ux = b.x - a.x, uz = b.z - a.z, width = std::hypot(ux, uz);
        ASSERT_GT(width, 10) << track;
        for (int skill = 0; skill < 3; skill++) {
            SCOPED_TRACE(std::string(track) + " skill " + std::to_string(skill));
            ASSERT_TRUE(load_lines(track, skill));
            for (int s = 0; s < line_segment_count(); s++)
                EXPECT_GE(line_used_count(s), 1) << "segment " << s;
            double lo = 1, hi = 0;
            for (int i = 0; i < LINE_SLOTS; i++) {
                const LineSlot *l = line_slot(0, i);
                if (l->points.empty())
                    continue;
                double t =
                    ((l->points[0].x - a.x) * ux + (l->points[0].z - a.z) * uz) / (width * width);
                lo = std::fmin(lo, t), hi = std::fmax(hi, t);
            }
            EXPECT_GE(hi - lo, 0.5) << "first lines from " << lo << " to " << hi << " of the grid";
        }
        lines_clear();
        free_track();
    }
}

// Every rider of a full grid plans its way on from its own lane: where no line of
// the next segment carries on from a lane (Millbrook's expert lines have lanes
// like that), the rider takes the line that starts nearest, not the best-rated one
// anywhere, which sent riders from the outer slots across the whole field into the
// first turn.
TEST_F(PilotRace, FromEveryGridSlotTheRiderKeepsToItsLaneIntoTheNextSegment)
{
    int codes[RACER_SLOTS] = {};
    for (int s = 0; s < 20; s++)
        codes[s] = LINEUP_AUTO_PILOT;
    ASSERT_TRUE(new_race({.track = "millbrook", .lineup = codes, .laps = 1, .skill = 2}));
    RaceState &race = race_state_edit();
    while (race.frame < race.start_frame)
        game_step();
    for (int s = 0; s < 20; s++) {
        SCOPED_TRACE("slot " + std::to_string(s));
        const Racer *r = race.racers[s];
        ASSERT_NE(r, nullptr);
        const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
        const dReal *m = dBodyGetRotation(r->bodies[BODY_FRAME]);
        double fx = -m[2], fz = -m[10], fl = std::hypot(fx, fz);
        fx /= fl, fz /= fl;
        double reach = 0, worst = 0;
        for (int i = 0; i < pilot_path_length(r); i++) {
            const LinePoint *q = pilot_path_point(r, i);
            double ahead = (q->x - p[0]) * fx + (q->z - p[2]) * fz;
            if (ahead > 150)
                break;
            reach = std::fmax(reach, ahead);
            worst = std::fmax(worst, std::fabs((q->x - p[0]) * -fz + (q->z - p[2]) * fx));
        }
        EXPECT_GT(reach, 100) << "the path does not reach into the next segment";
        EXPECT_LT(worst, 25) << "ft off its lane within 150 ft of the gate";
    }
}

// Within a couple of seconds of a jump the controller stops braking and holds at
// least its present speed to the lip, so a line must already be at its take-off
// speed there: lines that braked from 55 ft/s to 35 at the last moment sent the
// field over the far end of Fernbottom's table-tops at the first speed.
TEST_F(PilotRace, TheShippedLinesReachTheirTakeOffSpeedBeforeTheRunUp)
{
    for (const char *track : {"fernbottom", "millbrook"}) {
        ASSERT_EQ(load_track(track), 1) << track;
        for (int skill = 0; skill < 3; skill++) {
            SCOPED_TRACE(std::string(track) + " skill " + std::to_string(skill));
            ASSERT_TRUE(load_lines(track, skill));
            int jumps = 0;
            for (int s = 0; s < line_segment_count(); s++) {
                for (int i = 0; i < LINE_SLOTS; i++) {
                    const std::vector<LinePoint> &p = line_slot(s, i)->points;
                    for (size_t j = 1; j + 1 < p.size(); j++) {
                        if (!(p[j].speed < 0 && p[j + 1].speed < 0 && p[j - 1].speed >= 0))
                            continue;
                        jumps++;
                        // The two seconds before the lip: eight points.
                        for (size_t k = j >= 8 ? j - 8 : 0; k < j; k++)
                            EXPECT_LE(std::fabs(p[k].speed), 1.4 * std::fabs(p[j].speed))
                                << "segment " << s << " line " << i << " point " << k;
                    }
                }
            }
            EXPECT_GT(jumps, 0);
        }
        lines_clear();
        free_track();
    }
}

} // namespace
