// Plain values for the engine sound from a racer's bodies and drivetrain.
#include "sound/engine_feed.h"

#include "sim/drivetrain.h"
#include "sim/racer.h"
#include "sim/rider_eye.h"

// Copies a racer's engine speed, torque and frame motion into an EngineFeed, and a rider body's
// eye point, right axis and velocity into a SoundListener, so the synthesis reads only plain
// values.
EngineFeed engine_feed(const Racer *racer)
{
    EngineFeed feed = {};
    feed.rpm = engine_rpm(racer);
    // Without a frame body only the engine speed is filled; torque, position, velocity and volume
    // stay zero.
    if (!racer->bodies[BODY_FRAME])
        return feed;
    feed.torque = racer->step_torque;
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(racer->bodies[BODY_FRAME]);
    for (int i = 0; i < 3; i++) {
        feed.position[i] = p[i];
        feed.velocity[i] = v[i];
    }
    return feed;
}

SoundListener rider_listener(const Racer *racer, double h)
{
    SoundListener l = {};
    dBodyID rider = racer->bodies[BODY_RIDER];
    // Without a rider body the listener stays all zero.
    if (!rider)
        return l;
    dVector3 eye, right;
    double local[3];
    rider_eye_point(h, local);
    // The eye point is given in the rider body's own frame and turned into world coordinates here.
    dBodyGetRelPointPos(rider, local[0], local[1], local[2], eye);
    // The rider body's local x axis, in world terms, becomes the listener's right.
    dBodyVectorToWorld(rider, 1, 0, 0, right);
    const dReal *v = dBodyGetLinearVel(rider);
    for (int i = 0; i < 3; i++) {
        l.position[i] = eye[i];
        l.velocity[i] = v[i];
        l.right[i] = right[i];
    }
    return l;
}
