// Where the rider's feet go, for the crash sequence's leg points and for the
// skeleton that draws him.
#include "sim/rider_feet.h"

#include <algorithm>
#include <cmath>

#include "sim/assists.h"
#include "sim/step_local.h"

static void world_point(dBodyID body, const double local[3], double out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
    for (int c = 0; c < 3; c++)
        out[c] = w[c];
}

static void move_toward(double *point, const double *target, double amount)
{
    for (int c = 0; c < 3; c++)
        point[c] += amount * (target[c] - point[c]);
}

void foot_targets(const Racer *racer, const Terrain *terrain, FootTargets *out)
{
    dBodyID frame = racer->bodies[BODY_FRAME];
    dBodyID rider = racer->bodies[BODY_RIDER];
    const int k = racer->crash_countdown;

    // On the pegs; once thrown, the feet leave them, spread, rise and move back as
    // the crash goes on.
    for (int i = 0; i < 2; i++) {
        double t[3] = {RIDER_PEGS[i][0], RIDER_PEGS[i][1], RIDER_PEGS[i][2]};
        if (k >= 1) {
            // The first second of the crash moves them; after it they stay put.
            double q = std::min(k, TICK_RATE);
            double sx = 0.5 * step_clamp(2 * q / TICK_RATE - 1, 0, 1);
            double sy = step_clamp(2 * q / TICK_RATE, 0, 1);
            double sz = step_clamp(q / TICK_RATE * 4 / 3, 0, 1);
            t[0] += i == 0 ? -sx : sx;
            t[1] += 1.75 * sy;
            t[2] += sz;
        }
        world_point(frame, t, out->feet[i]);
        out->weights[i] = 0;
    }

    if (racer->dab_anim != 0 && k < TICK_RATE) {
        // A dab puts the low-side foot (both when upright) on the ground beside the
        // hip, further forward the faster and the more leaned the bike.
        dVector3 z;
        dBodyVectorToWorld(frame, 0, 0, 1, z);
        const dReal *v = dBodyGetLinearVel(frame);
        double speed = step_clamp(-(z[0] * v[0] + z[1] * v[1] + z[2] * v[2]) / 15, 0, 1);
        double roll = roll_angle(frame);
        double e = step_clamp(std::fabs(roll) * 4 / M_PI, 0, 1);
        double reach = (1.25 * speed - 0.25) * e * 2.5;
        double ox = -z[0] * reach, oz = -z[2] * reach;
        double hips[2][3];
        for (int i = 0; i < 2; i++)
            world_point(rider, RIDER_HIPS[i], hips[i]);
        double dhx = hips[1][0] - hips[0][0], dhz = hips[1][2] - hips[0][2];
        for (int i = 0; i < 2; i++) {
            bool down = i == 0 ? roll > -0.1 : roll < 0.1;
            if (!down)
                continue;
            double across = i == 0 ? 0.5 * e - 0.5 : 0.5 - 0.5 * e;
            double ground[3];
            ground[0] = hips[i][0] + dhx * across + ox;
            ground[2] = hips[i][2] + dhz * across + oz;
            ground[1] = step_ground_height(terrain, ground[0], ground[2]) + 0.125;
            out->weights[i] = racer->dab_anim;
            move_toward(out->feet[i], ground, out->weights[i]);
        }
    }

    if (k > 0) {
        // Thrown: the feet follow the free leg points, all the way at first, then
        // back toward the pegs as the rider is put back on the bike.
        double g = step_clamp(2.0 * k - TICK_RATE, 1, TICK_RATE) / TICK_RATE;
        for (int i = 0; i < 2; i++) {
            move_toward(out->feet[i], racer->leg_points[i].position, g);
            out->weights[i] = 1;
        }
    }
}
