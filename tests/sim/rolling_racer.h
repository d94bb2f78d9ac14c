// Scenario tests that start a bike already rolling: a freshly reset racer put down
// with its frame at (x, z) on flat ground and moving along -z at a speed, every
// body with it and both wheels spinning to match.
#pragma once

#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"

// Returns the rear tyre's outer radius, for the engine speed that suits a gear.
inline double set_rolling(Racer *racer, double x, double z, double speed)
{
    reset_racer_physics(racer);
    const dReal *f = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    move_racer(racer, x - f[0], 0, z - f[2]);
    for (dBodyID b : racer->bodies)
        dBodySetLinearVel(b, 0, 0, -speed);
    const WheelRecord &front = racer->model.front_wheel, &rear = racer->model.rear_wheel;
    double front_outer = front.tyre_centre_radius + front.tyre_section_radius;
    double rear_outer = rear.tyre_centre_radius + rear.tyre_section_radius;
    dBodySetAngularVel(racer->bodies[BODY_FRONT_WHEEL], -speed / front_outer, 0, 0);
    dBodySetAngularVel(racer->bodies[BODY_REAR_WHEEL], -speed / rear_outer, 0, 0);
    return rear_outer;
}
