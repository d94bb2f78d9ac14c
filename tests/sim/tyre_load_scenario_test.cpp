// The grip of a tyre follows the load on it. Braking shifts weight from the rear
// wheel to the front, so a rear wheel braked hard on grip 1 locks and slides with
// no more friction than its (lightened) load; under full throttle the rear gains
// load and with it the grip that drives the bike.
#include <gtest/gtest.h>

#include <cmath>

#include "core/vec3.h"
#include "sim/drivetrain.h"
#include "sim/racer_body.h"
#include "sim/racer_joints.h"
#include "sim/racer_pose.h"
#include "sim/step.h"
#include "sim/world.h"
#include "sim/world_tick.h"
#include "tests/sim/rolling_racer.h"
#include "tests/sim/test_terrain.h"
#include "tests/support/physics_world.h"
#include "track/terrain.h"

namespace
{

struct Grip {
    double worst_ratio; // largest friction / load of the watched tyre (1 s on)
    double mean_load;   // its mean load over the same time, lbf
    double weight;      // of the whole bike and rider, lbf
    double decel_g;     // mean deceleration over that time (negative: gaining speed)
};

// Rolls the 450 at the given speed along -z on grip 1 and holds the inputs for
// 2 s, watching the rear tyre's contact from 0.5 s on.
Grip ride(double speed, float throttle, float rear_brake)
{
    Terrain ground = flat_terrain(1.0f);
    Grip g = {0, 0, 0, 0};
    Racer *racer = create_racer("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(racer, nullptr);
    if (!racer)
        return g;
    double rear_outer = set_rolling(racer, 128, 128, speed);
    // Engine turning with the wheel in the gear that suits the speed.
    racer->gear = speed > 40 ? 2 : 0;
    racer->engine_speed = speed / rear_outer * gear_reduction(racer);
    g.weight = racer->total_mass * PHYSICS_GRAVITY;

    StepContext ctx = {};
    ctx.terrain = &ground;
    Racer *racers[1] = {racer};
    const int from = 64, ticks = 256;
    double v0 = 0, sum_load = 0;
    int counted = 0;
    for (int tick = 0; tick < ticks; tick++) {
        apply_input(racer, {.rear_brake = rear_brake, .throttle = throttle, .clutch = 1});
        ctx.tick = tick + 1;
        world_tick(racers, 1, &ctx);
        const dReal *v = dBodyGetLinearVel(racer->bodies[BODY_FRAME]);
        if (tick == from)
            v0 = -v[2];
        if (tick < from)
            continue;
        const Racer::WheelContact &rear = racer->wheel_contacts[WHEEL_REAR];
        if (rear.depth <= 0)
            continue;
        const dReal *force = rear.feedback.f1;
        double load =
            force[0] * rear.normal[0] + force[1] * rear.normal[1] + force[2] * rear.normal[2];
        double along[3];
        for (int k = 0; k < 3; k++)
            along[k] = force[k] - load * rear.normal[k];
        if (load > 1)
            g.worst_ratio = std::fmax(g.worst_ratio, vec3_length(along) / load);
        sum_load += load;
        counted++;
    }
    const dReal *v = dBodyGetLinearVel(racer->bodies[BODY_FRAME]);
    g.decel_g = (v0 + v[2]) / ((ticks - 1 - from) * TICK) / PHYSICS_GRAVITY;
    g.mean_load = counted ? sum_load / counted : 0;
    destroy_racer(racer);
    return g;
}

class TyreLoadScenario : public PhysicsWorldTest
{
};

// The full rear brake at 40 mph locks the wheel: the friction is then grip times
// load (the pyramid allows √2 of it across two directions, but a straight skid
// uses one), the load falls well below half the weight, and the bike slows at
// about the 0.35 g that a real bike manages on its rear brake alone.
TEST_F(TyreLoadScenario, ABrakedRearWheelGripsWithTheLoadItKeeps)
{
    Grip g = ride(58.7, 0, 1);
    EXPECT_LE(g.worst_ratio, 1.05);
    EXPECT_GT(g.worst_ratio, 0.9); // it does slide
    EXPECT_LT(g.mean_load, 0.4 * g.weight);
    EXPECT_GT(g.decel_g, 0.28);
    EXPECT_LT(g.decel_g, 0.42);
}

// Full throttle in first gear from 15 mph: the rear carries more than its share
// of the weight, and as it spins its friction reaches grip times that load, no
// more and no less.
TEST_F(TyreLoadScenario, ADrivenRearWheelGainsLoadAndGrip)
{
    Grip g = ride(22, 1, 0);
    EXPECT_LE(g.worst_ratio, 1.05);
    EXPECT_GT(g.worst_ratio, 0.97); // the spinning tyre uses all of it
    EXPECT_GT(g.mean_load, 0.55 * g.weight);
    EXPECT_LT(g.decel_g, -0.4); // it drives the bike on hard
}

} // namespace
