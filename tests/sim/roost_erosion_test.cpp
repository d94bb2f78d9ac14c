// What the wheels do to the ground, on a flat in-memory field 1 ft a sample with the
// wheel contact records set by hand: how many particles each slot throws for a roost
// limit, how many random numbers that draws (the order is part of every recorded
// race), where roost leaves the tyre, and the ruts: queued until the bike is 10 ft
// away, earth dug and piled the way the tyre pushed it, never up a steep slope,
// never more than four a tick, and nothing read or written outside the field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/random.h"
#include "sim/contact.h"
#include "sim/roost_erosion.h"
#include "tests/sim/rolling_racer.h"
#include "tests/sim/test_terrain.h"
#include "tests/support/physics_world.h"
#include "track/roost.h"

namespace
{

// 65 x 65 samples 1 ft apart with what the shading refresh needs, heights from f.
template <typename Height> Terrain ground(Height f)
{
    Terrain t = test_terrain(5, 1, f);
    size_t n = (size_t)t.grid_size * t.grid_size;
    t.shading.assign(3 * n, 0);
    t.shadows.assign(n, 0);
    t.lighting = default_terrain_lighting();
    t.tiles[0].erosion = {1, 50, 150, 2, 4, 0.25f, 10, 15};
    return t;
}

RoostType slot(int type, float count, float slip = 0)
{
    RoostType r{};
    r.type = type;
    r.count = count;
    r.slip_threshold = slip;
    r.slow_angle = 1.5f;
    r.fast_angle = 0.2f;
    r.fast_speed = 64;
    r.size = 0.25f;
    r.vscale = 1;
    r.randomize = 15;
    return r;
}

// How many numbers were drawn from the generator since it was seeded with seed.
int draws_since(uint32_t seed)
{
    uint32_t next = random_u32();
    std::mt19937 reference(seed);
    for (int n = 0; n < 100000; n++) {
        if (reference() == next)
            return n;
    }
    return -1;
}

class WheelsOnGround : public PhysicsWorldTest
{
  protected:
    Terrain t = ground([](int, int) { return 0.0; });
    Racer *r = nullptr;

    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        r = make_racer();
        ASSERT_NE(r, nullptr);
        set_rolling(r, 32, 32, 5);
        dMatrix3 identity;
        dRSetIdentity(identity);
        for (int w = 0; w < 2; w++) {
            dBodyID b = r->bodies[w == 0 ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL];
            dBodySetRotation(b, identity);
            // Spinning forward much faster than it rolls: wheelspin.
            dBodySetAngularVel(b, -40, 0, 0);
            touch(w, 0.1);
        }
        clear_particles();
    }
    void TearDown() override
    {
        clear_particles();
        PhysicsWorldTest::TearDown();
    }
    // The wheel's record as the contacts would leave it: the tyre's lowest point
    // on the ground, and the surface's velocity there.
    void touch(int wheel, double depth)
    {
        dBodyID b = r->bodies[wheel == 0 ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL];
        const WheelRecord &w = wheel == 0 ? r->model.front_wheel : r->model.rear_wheel;
        const dReal *p = dBodyGetPosition(b);
        Racer::WheelContact &c = r->wheel_contacts[wheel];
        c = {};
        c.point[0] = p[0];
        c.point[1] = p[1] - w.tyre_centre_radius - w.tyre_section_radius;
        c.point[2] = p[2];
        c.normal[1] = 1;
        c.depth = depth;
        dVector3 v;
        dBodyGetPointVel(b, c.point[0], c.point[1], c.point[2], v);
        for (int k = 0; k < 3; k++)
            c.velocity[k] = v[k];
    }
};

TEST_F(WheelsOnGround, EachSlotThrowsItsCountUpToTheLimitInAFixedDrawOrder)
{
    const RoostType none = {}, roost = slot(ROOST_ROOST, 3), many = slot(ROOST_ROOST, 40),
                    slipping = slot(ROOST_ROOST, 3, 1000), splash = slot(ROOST_SPLASH, 4);
    struct Case {
        const char *what;
        RoostType slots[2];
        int limit;
        int particles; // both wheels together
        int draws;     // the limit's one, a count's one per slot reached, four a particle
    } cases[] = {
        {"a whole count", {roost, none}, 1000, 6, 1 + 2 * (1 + 3 * 4)},
        {"ten a slot and wheel at most", {many, none}, 1000, 20, 1 + 2 * (1 + 10 * 4)},
        {"the limit's hundreds", {many, none}, 300, 6, 1 + 2 * (1 + 3 * 4)},
        {"nothing with the roost off", {roost, none}, 0, 0, 1},
        {"an empty first slot ends the list", {none, roost}, 1000, 0, 1 + 2 * 0},
        {"a splash after a roost below its slip", {slipping, splash}, 1000, 8, 1 + 2 * (2 + 4 * 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t.tiles[0].roost[0] = c.slots[0];
        t.tiles[0].roost[1] = c.slots[1];
        clear_particles();
        random_seed(77);
        emit_roost(r, &t, c.limit, 5, true);
        EXPECT_EQ(particles_in_flight(), c.particles);
        EXPECT_EQ(draws_since(77), c.draws);
        for (int i = particles_first_active(); i >= 0; i = roost_particle(i).next) {
            for (int k = 0; k < 3; k++) {
                ASSERT_TRUE(std::isfinite(roost_particle(i).position[k]));
                ASSERT_TRUE(std::isfinite(roost_particle(i).velocity[k]));
            }
        }
    }
}

TEST_F(WheelsOnGround, FractionsOfCountsAndLimitsComeByChance)
{
    struct Case {
        float count;
        int limit;
        int low, high;      // particles from both wheels in one tick
        double mean, slack; // over the ticks
    } cases[] = {
        {2.5f, 1000, 4, 6, 5, 0.25}, // two or three a wheel, half and half
        {10, 50, 0, 2, 1, 0.15},     // one a wheel in about half the ticks, else none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        t.tiles[0].roost[0] = slot(ROOST_ROOST, c.count);
        random_seed(3);
        int total = 0;
        const int ticks = 400;
        for (int i = 0; i < ticks; i++) {
            clear_particles();
            emit_roost(r, &t, c.limit, i, true);
            int n = particles_in_flight();
            ASSERT_TRUE(n == c.low || n == c.high || n == (c.low + c.high) / 2) << n;
            total += n;
        }
        EXPECT_NEAR((double)total / ticks, c.mean, c.slack);
    }
}

TEST_F(WheelsOnGround, RoostLeavesTheTyreBehindAndAboveTheContact)
{
    t.tiles[0].roost[0] = slot(ROOST_ROOST, 1);
    emit_roost(r, &t, 1000, 0, true);
    ASSERT_EQ(particles_in_flight(), 2);
    // Pool order: the front wheel's particle first, then the rear's.
    for (int w = 0; w < 2; w++) {
        SCOPED_TRACE(w);
        const RoostParticle &p = roost_particle(w);
        const Racer::WheelContact &c = r->wheel_contacts[w];
        EXPECT_GE(p.position[2], c.point[2]);
        EXPECT_GE(p.position[1], c.point[1]);
        EXPECT_NEAR(p.position[0], c.point[0], 1e-4);
    }

    // A splash from a wheel with no speed along the ground has no direction: nothing.
    t.tiles[0].roost[0] = slot(ROOST_SPLASH, 5);
    for (dBodyID b : r->bodies)
        dBodySetLinearVel(b, 0, -3, 0);
    clear_particles();
    emit_roost(r, &t, 1000, 0, true);
    EXPECT_EQ(particles_in_flight(), 0);

    // Without this tick's contacts the wheels are tested here: in the air, nothing.
    t.tiles[0].roost[0] = slot(ROOST_ROOST, 3);
    move_racer(r, 0, 20, 0);
    emit_roost(r, &t, 1000, 0, false);
    EXPECT_EQ(particles_in_flight(), 0);
    EXPECT_EQ(r->wheel_contacts[0].depth, 0);
    EXPECT_EQ(r->wheel_contacts[1].depth, 0);
}

class Ruts : public WheelsOnGround
{
  protected:
    // The rear wheel pushed along the ground in the step just taken: the ground
    // pushed the wheel towards -x with force lbf, so the tyre pushed the earth +x.
    void push(double force, double x = 32, double z = 32)
    {
        touch(1, 0.1);
        Racer::WheelContact &c = r->wheel_contacts[1];
        c.point[0] = x, c.point[2] = z;
        c.joined = true;
        c.feedback.f1[0] = -force;
        r->wheel_contacts[0].depth = 0;
    }
    void frame_at(double x, double z)
    {
        const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
        move_racer(r, x - p[0], 0, z - p[2]);
    }
    float height(int i, int j) const { return t.heights[(size_t)j * t.grid_size + i]; }
    int queued() const { return (r->ruts.write - r->ruts.read + RUT_QUEUE_SIZE) % RUT_QUEUE_SIZE; }
};

TEST_F(Ruts, EarthMovesTheWayTheTyrePushedOnceTheBikeIsAway)
{
    for (dBodyID b : r->bodies)
        dBodySetLinearVel(b, 20, 0, 0);
    push(300);
    frame_at(32, 36);
    std::vector<float> flat = t.heights;
    erode_racer(r, &t, 100);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(t.heights, flat); // the bike is within 10 ft of its rut

    r->wheel_contacts[1].depth = 0;
    frame_at(32, 50);
    erode_racer(r, &t, 100);
    EXPECT_EQ(queued(), 0);
    // 300 lbf is past the upper force: the full 2 ft displacement, dug at the
    // point and piled 2 ft on in +x, each bump 100/2048 ft deep.
    float a = 100.0f / 2048;
    EXPECT_NEAR(height(32, 32), -a + a * 0.5f, 1e-6);
    EXPECT_NEAR(height(34, 32), a - a * 0.5f, 1e-6);
    EXPECT_LT(height(31, 32), 0);
    EXPECT_GT(height(35, 32), 0);
    double sum = 0;
    for (float h : t.heights)
        sum += h;
    EXPECT_NEAR(sum, 0, 1e-5); // moved, not made
    EXPECT_GT(t.modification_count, 0);
}

TEST_F(Ruts, WeakSlowOrUphillPushesMoveNothing)
{
    struct Case {
        const char *what;
        double force, speed;
        bool steep;
        int queued;
    } cases[] = {
        {"below the lower force", 40, 20, false, 0},
        {"below the speed erosion starts at", 300, 8, false, 0},
        {"half way up the speed ramp", 90, 12.5, false, 0}, // 45 lbf counted: below 50
        {"into a slope steeper than the tile's", 300, 20, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t = ground([&](int i, int) { return c.steep ? (double)i : 0.0; });
        r->ruts.read = r->ruts.write = 0;
        for (dBodyID b : r->bodies)
            dBodySetLinearVel(b, c.speed, 0, 0);
        push(c.force);
        frame_at(32, 32);
        erode_racer(r, &t, 100);
        EXPECT_EQ(queued(), c.queued);
        std::vector<float> before = t.heights;
        r->wheel_contacts[1].depth = 0;
        frame_at(32, 60);
        erode_racer(r, &t, 100);
        EXPECT_EQ(t.heights, before);
        EXPECT_EQ(queued(), 0);
    }
}

TEST_F(Ruts, TheQueueHoldsAtMost1023AndFourLeaveItATick)
{
    for (dBodyID b : r->bodies)
        dBodySetLinearVel(b, 20, 0, 0);
    push(300);
    frame_at(32, 32);
    for (int i = 0; i < 1100; i++)
        erode_racer(r, &t, 100);
    EXPECT_EQ(queued(), RUT_QUEUE_SIZE - 1);
    r->wheel_contacts[1].depth = 0;
    frame_at(32, 60);
    erode_racer(r, &t, 100);
    EXPECT_EQ(queued(), RUT_QUEUE_SIZE - 1 - 4);
}

TEST_F(Ruts, RutsAtTheFieldsEdgesStayInsideIt)
{
    for (dBodyID b : r->bodies)
        dBodySetLinearVel(b, 20, 0, 0);
    // Corners and edges, pushing outwards and inwards.
    const double points[][3] = {{0, 0, 300},   {0.2, 0.3, -300}, {64, 64, -300},
                                {64, 10, 300}, {10, 64, -300},   {63.9, 0.1, 300}};
    frame_at(200, 200);
    for (const auto &p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        t = ground([](int, int) { return 0.0; });
        r->ruts.read = r->ruts.write = 0;
        push(p[2], p[0], p[1]);
        erode_racer(r, &t, 100);
        EXPECT_EQ(queued(), 0);
        EXPECT_EQ(t.heights.size(), (size_t)65 * 65);
        for (int j = 0; j < 65; j++) {
            for (int i = 0; i < 65; i++) {
                if (height(i, j) != 0) {
                    EXPECT_LT(std::hypot(i - p[0], j - p[1]), 4 + 2 + 1e-3);
                }
            }
        }
    }
}

} // namespace
