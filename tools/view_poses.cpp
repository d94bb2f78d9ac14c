// The viewer's built-in rides. Each is a control script (the lines of
// ruttmoor-sim's ride scripts: t throttle front_brake rear_brake steer
// clutch_lever dab back_up lean shift) and the moment worth a picture, found by
// riding it with ruttmoor-sim ride --flat.
#include "tools/view_poses.h"

#include <cmath>
#include <cstring>

#include "sim/racer.h"
#include "sim/racer_pose.h"
#include "sim/step.h"
#include "sim/world.h"
#include "sim/world_tick.h"

namespace
{

struct Pose {
    const char *name;
    double at;
    PoseStart start;
    std::vector<ControlLine> lines;
};

const std::vector<Pose> &poses()
{
    static const std::vector<Pose> table = {
        // Stopped on the brakes with the clutch in: a foot goes down.
        {"rest", 3, {}, {{0, 0, 0.4f, 0.4f, 0, 1, 1, 0, 0, 0}}},
        // Riding along in a straight line.
        {"ride", 5, {}, {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {0.5, 0.45f, 0, 0, 0, 0, 0, 0, 0, 0}}},
        // A steady turn, fast enough to lean the bike over as far as it goes.
        {"lean",
         6.5,
         {},
         {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
          {0.5, 0.55f, 0, 0, 0, 0, 0, 0, 0, 0},
          {4, 0.55f, 0, 0, 0.9f, 0, 0, 0, 0, 0}}},
        // On the back wheel at 20 mph, throttle open and the rider's weight back: the
        // physics carries it on from there.
        {"wheelie", 0.12, {0, 32, 29}, {{0, 1, 0, 0, 0, 0, 0, 0, 1, 0}}},
        // Off a 20 ft drop at 35 mph with the nose down: the bike lands on its front
        // wheel and the rider is thrown over the bars.
        {"crash", 1.6, {20, -25, 51}, {{0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    return table;
}

// Turns every body of the racer by angle (rad) about the world x axis through a
// point.
void turn_about_x(Racer *racer, const double pivot[3], double angle)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, angle);
    for (dBodyID b : racer->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dVector3 rel = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2], 0}, moved;
        dMultiply0_331(moved, turn, rel);
        dBodySetPosition(b, pivot[0] + moved[0], pivot[1] + moved[1], pivot[2] + moved[2]);
        dMatrix3 r;
        dMultiply0_333(r, turn, dBodyGetRotation(b));
        dBodySetRotation(b, r);
    }
}

} // namespace

bool builtin_pose(const char *name, std::vector<ControlLine> *script, PoseStart *start, double *at)
{
    for (const Pose &p : poses()) {
        if (strcmp(p.name, name) == 0) {
            *script = p.lines;
            *start = p.start;
            *at = p.at;
            return true;
        }
    }
    return false;
}

void start_racer(Racer *racer, double x, double z, const PoseStart &start)
{
    place_racer(racer, nullptr, x, 0, z, 0);
    if (start.pitch != 0) {
        const WheelRecord &w = racer->model.rear_wheel;
        const dReal *axle = dBodyGetPosition(racer->bodies[BODY_REAR_WHEEL]);
        double contact[3] = {axle[0], axle[1] - w.tyre_centre_radius - w.tyre_section_radius,
                             axle[2]};
        turn_about_x(racer, contact, start.pitch * M_PI / 180);
    }
    move_racer(racer, 0, start.height, 0);
    for (int i = 0; i < RACER_BODY_COUNT; i++)
        dBodySetLinearVel(racer->bodies[i], 0, 0, -start.speed);
    // The wheels roll with the ground.
    for (int i : {BODY_FRONT_WHEEL, BODY_REAR_WHEEL}) {
        const WheelRecord &w =
            i == BODY_FRONT_WHEEL ? racer->model.front_wheel : racer->model.rear_wheel;
        double r = w.tyre_centre_radius + w.tyre_section_radius;
        dBodySetAngularVel(racer->bodies[i], -start.speed / r, 0, 0);
    }
}

void ride_racers(const std::vector<Racer *> &racers, const Terrain *terrain,
                 const std::vector<ControlLine> &script, double seconds)
{
    StepContext ctx = {};
    ctx.terrain = terrain;
    int ticks = (int)std::ceil(seconds * TICK_RATE - 1e-9);
    size_t next = 0;
    ControlLine in = {};
    for (int tick = 0; tick < ticks; tick++) {
        double now = tick * TICK;
        while (next < script.size() && script[next].t <= now + 1e-9)
            in = script[next++];
        for (Racer *r : racers)
            apply_input(r, control_input(in, r));
        ctx.tick = tick + 1;
        world_tick(racers.data(), (int)racers.size(), &ctx);
    }
}
