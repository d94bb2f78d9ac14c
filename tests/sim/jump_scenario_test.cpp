// A jump off a straight ramp with a sharp lip, on normal physics, through the
// real step: the bike leaves the ground and the ground never pulls on a wheel as
// it goes.
#include <gtest/gtest.h>

#include <cmath>

#include "core/constants.h"
#include "sim/drivetrain.h"
#include "sim/racer_body.h"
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

// 512 ft square, 4 ft cells; the bike rides along -z from z = 460. A straight
// ramp rises from z = 300 to the lip at z = 276, 6 ft high (14°), then the ground
// drops straight back to 0.
const float CELL = 4;
double ramp_height(int, int j)
{
    double z = j * CELL;
    if (z > 300 || z < 276)
        return 0;
    return (300 - z) / 24 * 6;
}

struct Flight {
    double airborne_s; // the first flight off the ramp
    double worst_pull; // lowest upward force of the ground on a wheel, lbf
};

// Rolls the 450 at the given speed (ft/s) in second or third gear with the
// throttle held, until it lands after the ramp.
Flight jump(double speed, float throttle)
{
    Terrain ground = test_terrain(6, CELL, ramp_height);
    Flight out = {0, 0};
    Racer *racer = create_racer("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(racer, nullptr);
    if (!racer)
        return out;
    double rear_outer = set_rolling(racer, 256, 460, speed);
    racer->gear = speed > 45 ? 2 : 1;
    racer->engine_speed = speed / rear_outer * gear_reduction(racer);

    StepContext ctx = {};
    ctx.terrain = &ground;
    Racer *racers[1] = {racer};
    dBodyID frame = racer->bodies[BODY_FRAME];
    int air_ticks = 0;
    for (int tick = 0; tick < 1024; tick++) {
        apply_input(racer, {.throttle = throttle, .clutch = 1});
        ctx.tick = tick + 1;
        world_tick(racers, 1, &ctx);
        for (const Racer::WheelContact &w : racer->wheel_contacts)
            if (w.depth > 0)
                out.worst_pull = std::fmin(out.worst_pull, w.feedback.f1[1]);
        bool airborne = racer->wheel_contacts[WHEEL_FRONT].depth <= 0 &&
                        racer->wheel_contacts[WHEEL_REAR].depth <= 0;
        if (airborne && dBodyGetPosition(frame)[2] < 310)
            air_ticks++;
        else if (air_ticks > 0)
            break;
    }
    out.airborne_s = air_ticks * TICK;
    destroy_racer(racer);
    return out;
}

class JumpScenario : public PhysicsWorldTest
{
};

// Over the lip the ground holds the wheels up and lets them go; it does not pull
// one down, beyond the few lbf that the tyre's grip, bounded by the load of the
// tick before, keeps for the one tick in which the load vanishes. (The lip's
// corner, in the wheel's plane under the tread, once gave a sideways contact
// normal, and the tyre's grip then pulled the front wheel down by 160 lbf as it
// left, pitching the bike nose-down by 20°/s in one tick.)
TEST_F(JumpScenario, TheGroundDoesNotPullAWheelDownOverTheLip)
{
    for (double speed : {45.0, 66.0}) {
        SCOPED_TRACE(speed);
        Flight f = jump(speed, 0.5f);
        EXPECT_GT(f.airborne_s, 0.3);
        EXPECT_GT(f.worst_pull, -25);
    }
}

} // namespace
