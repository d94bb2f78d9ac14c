// The crash half of the racer step: the two tests that throw the rider off, the
// crashed sequence (tethers while the rider slides, the count-down once at rest,
// the pull back onto the seat and the re-mount) and the two leg points that the
// drawing code hangs the rider's legs from.
#include <cmath>

#include "sim/assists.h"
#include "sim/contact.h"
#include "sim/racer_joints.h"
#include "sim/rider_feet.h"
#include "sim/step_local.h"
#include "sim/world.h"
#include "track/terrain.h"

// Past these the rider body cannot have stayed on the bike (ft/s, ft/s², squared).
static const double SLIP_LIMIT_SQ = 961;
// Both limits are squares, so the tests compare squared lengths and take no square root; this one
// is 1376² in ft/s².
static const double ACCELERATION_LIMIT_SQ = 1893376;

// The terrain lookup takes floats, so the point is narrowed to float precision. Without a terrain
// the ground is flat at height 0.
double step_ground_height(const Terrain *terrain, double x, double z)
{
    return terrain ? terrain_height(terrain, (float)x, (float)z) : 0;
}

// Measures the rider body's velocity relative to the frame's velocity at the same point, so a fast
// but steady ride never trips it. For example, a gap of 35 ft/s squares to 1225, which is over 961
// and throws the rider; a gap of 30 ft/s squares to 900, which does not.
bool crash_by_velocity(const double rider_velocity[3], const double frame_velocity_at_rider[3])
{
    double d[3];
    for (int k = 0; k < 3; k++)
        d[k] = rider_velocity[k] - frame_velocity_at_rider[k];
    return vec3_dot(d, d) > SLIP_LIMIT_SQ;
}

// The history slot is four ticks old, so multiplying by 0.25/TICK gives the mean acceleration over
// those four ticks.
bool crash_by_acceleration(const double rider_velocity[3], const double previous[3])
{
    double a[3];
    for (int k = 0; k < 3; k++)
        a[k] = (rider_velocity[k] - previous[k]) * 0.25 / TICK;
    // Adding gravity cancels free fall: falling freely gives a[1] = -32, which becomes 0. Only
    // pushes from contacts and joints count towards the limit.
    a[1] += PHYSICS_GRAVITY;
    return vec3_dot(a, a) > ACCELERATION_LIMIT_SQ;
}

// Each leg point takes the rider body's velocity at its foot, so the legs start a crash moving
// with the rider instead of from rest.
void legs_on_feet(Racer *racer, const Terrain *terrain)
{
    FootTargets f;
    foot_targets(racer, terrain, &f);
    dBodyID rider = racer->bodies[BODY_RIDER];
    for (int i = 0; i < 2; i++) {
        dVector3 v;
        dBodyGetPointVel(rider, f.feet[i][0], f.feet[i][1], f.feet[i][2], v);
        for (int c = 0; c < 3; c++) {
            racer->leg_points[i].position[c] = f.feet[i][c];
            racer->leg_points[i].velocity[c] = v[c];
        }
    }
}

// crash_count is clamped to 0..15 to pick a knockout slot and is increased afterwards, so the
// first crash uses slot 0. For example, with a delay of 128 in that slot the countdown becomes 512
// + 128 = 640. Negative delays count as 0.
static void throw_rider(Racer *racer, const StepContext *ctx)
{
    detach_rider_mount(racer);
    legs_on_feet(racer, ctx ? ctx->terrain : nullptr);
    int slot = racer->crash_count < 0 ? 0 : racer->crash_count > 15 ? 15 : racer->crash_count;
    int delay = ctx && ctx->knockout_delays ? ctx->knockout_delays[slot] : 0;
    racer->crash_countdown = CRASH_TICKS + (delay > 0 ? delay : 0);
    racer->crash_count++;
}

// The request flag is cleared before the crashed check, so a request that arrives while the rider
// is already down is dropped, not kept for later.
void step_detect_crash(Racer *racer, const StepContext *ctx)
{
    // A contact's request (landing on the head, hitting an object) is acted on once.
    bool requested = racer->crash_requested;
    racer->crash_requested = false;
    if (racer->crash_countdown != 0)
        return;
    dBodyID rider = racer->bodies[BODY_RIDER];
    const dReal *rp = dBodyGetPosition(rider);
    const dReal *rv = dBodyGetLinearVel(rider);
    double v[3] = {rv[0], rv[1], rv[2]};
    dVector3 fv;
    dBodyGetPointVel(racer->bodies[BODY_FRAME], rp[0], rp[1], rp[2], fv);
    double frame_v[3] = {fv[0], fv[1], fv[2]};
    int tick = ctx ? ctx->tick : 0;
    // Ticks index a four-slot ring, so this tick's slot holds the velocity from four ticks ago.
    // The double modulo keeps negative ticks in range, for example -1 maps to 3. Without a context
    // the tick counts as 0.
    const double *previous = racer->velocity_history[((tick % 4) + 4) % 4];
    if (requested || crash_by_velocity(v, frame_v) || crash_by_acceleration(v, previous))
        throw_rider(racer, ctx);
}

// The seat is the model's rider offset from the frame, carried into world space by the frame's
// current pose. Position and rotation are set before the mount is attached, so the mount is made
// with the rider on the seat.
void seat_rider(Racer *racer)
{
    const BikeModel &m = racer->model;
    dBodyID frame = racer->bodies[BODY_FRAME];
    dBodyID rider = racer->bodies[BODY_RIDER];
    dVector3 seat;
    dBodyGetRelPointPos(frame, m.rider_position.x - m.frame_position.x,
                        m.rider_position.y - m.frame_position.y,
                        m.rider_position.z - m.frame_position.z, seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    attach_rider_mount(racer);
}

// The leg on the low side walks back to its footpeg.
static void steer_leg_to_peg(Racer *racer, double roll)
{
    // A negative roll picks leg 0, any other roll picks leg 1. The target sits 3 above and 1 along
    // z from that peg, in frame coordinates.
    int side = roll < 0 ? 0 : 1;
    dVector3 target;
    dBodyGetRelPointPos(racer->bodies[BODY_FRAME], RIDER_PEGS[side][0], RIDER_PEGS[side][1] + 3,
                        RIDER_PEGS[side][2] + 1, target);
    RacerLegPoint &leg = racer->leg_points[side];
    double d[3];
    for (int c = 0; c < 3; c++)
        d[c] = (target[c] - leg.position[c]) * 32;
    // The gap is scaled by 32 and the speed capped at 4. A 1 ft gap gives d = 32, which is
    // normalised to 4 ft/s; a 0.01 ft gap gives d = 0.32, which gives 1.28 ft/s.
    double len = vec3_length(d);
    for (int c = 0; c < 3; c++)
        leg.velocity[c] = 4 * (len > 1 ? d[c] / len : d[c]);
}

void step_crashed_sequence(Racer *racer)
{
    const BikeModel &m = racer->model;
    dBodyID frame = racer->bodies[BODY_FRAME];
    dBodyID rider = racer->bodies[BODY_RIDER];
    dBodyID fork = racer->bodies[BODY_FORK_UPPER];

    // While the rider moves faster than 2 ft/s the countdown does not run, so it only counts down
    // once the rider is at rest.
    if (step_body_speed(rider) > 2) {
        // Still sliding: the hands keep hold of the bars and the rider stays near.
        for (int i = 0; i < 2; i++)
            tether(rider, RIDER_ARM_ROOTS[i], fork, RIDER_GRIPS[i],
                   0.875 * (RIDER_UPPER_ARM + RIDER_FOREARM));
        // This holds until the countdown first drops below CRASH_TICKS, which includes the ticks
        // spent working off any knockout delay.
        if (racer->crash_countdown > CRASH_TICKS - 1) {
            static const double seat_point[3] = {0, -0.570887, 0.670607};
            static const double behind_bars[3] = {0, 1.145, 10.753};
            tether(rider, seat_point, fork, behind_bars, 8);
        }
        const Shape *rs = racer->shapes[BODY_RIDER];
        // Contacts between the loose rider and its own frame and upper fork; the step is skipped
        // when either shape is missing.
        for (int part : {BODY_FRAME, BODY_FORK_UPPER}) {
            const Shape *ps = racer->shapes[part];
            if (!rs || !ps)
                continue;
            dBodyID pb = racer->bodies[part];
            const dReal *p1 = dBodyGetPosition(rider), *p2 = dBodyGetPosition(pb);
            double pos1[3] = {p1[0], p1[1], p1[2]}, pos2[3] = {p2[0], p2[1], p2[2]};
            double rot1[12], rot2[12];
            for (int k = 0; k < 12; k++) {
                rot1[k] = dBodyGetRotation(rider)[k];
                rot2[k] = dBodyGetRotation(pb)[k];
            }
            shape_contacts(rs, rider, pos1, rot1, ps, pb, pos2, rot2, CONTACT_JOINT);
        }
    } else {
        racer->crash_countdown--;
        // On reaching zero the rider is seated and the step returns, so the pull-back tethers are
        // not made in that tick.
        if (racer->crash_countdown <= 0) {
            racer->crash_countdown = 0;
            seat_rider(racer);
            return;
        }
    }

    if (racer->crash_countdown <= CRASH_TICKS - 1) {
        // The last seconds: the rider is drawn back onto the seat, in place and in
        // orientation, as the limit closes.
        double limit =
            5 * step_clamp((racer->crash_countdown - TICK_RATE) / (3.0 * TICK_RATE), 0, 1);
        double s[3] = {m.rider_position.x - m.frame_position.x,
                       m.rider_position.y - m.frame_position.y,
                       m.rider_position.z - m.frame_position.z};
        static const double centre[3] = {0, 0, 0};
        tether(frame, s, rider, centre, limit);
        // Two more tethers, 5 either side of a point 10 above the seat, together with the centre
        // tether, hold the rider's orientation to the frame's as well as its position.
        for (double side : {-5.0, 5.0}) {
            double fp[3] = {s[0] + side, s[1] + 10, s[2]};
            double rp[3] = {side, 10, 0};
            tether(frame, fp, rider, rp, limit);
        }
        if (racer->crash_countdown <= 319)
            steer_leg_to_peg(racer, roll_angle(frame));
    }
}

// Moves a leg point onto a correction and gives it the rider body's velocity along
// the correction's direction.
static void correct_leg(dBodyID rider, RacerLegPoint *leg, const double moved[3],
                        const double direction[3])
{
    // Only the velocity along the direction is replaced by the rider's; the part across it is
    // kept. This lets a clamped leg keep swinging sideways.
    for (int c = 0; c < 3; c++)
        leg->position[c] = moved[c];
    dVector3 rv;
    dBodyGetPointVel(rider, moved[0], moved[1], moved[2], rv);
    double along = vec3_dot(leg->velocity, direction);
    double rider_along = rv[0] * direction[0] + rv[1] * direction[1] + rv[2] * direction[2];
    for (int c = 0; c < 3; c++)
        leg->velocity[c] += (rider_along - along) * direction[c];
}

void step_leg_points(Racer *racer, const StepContext *ctx)
{
    const double h = TICK;
    // The dab animation decays by 4 per second and stops at 0.
    racer->dab_anim -= (float)(4 * h);
    if (racer->dab_anim < 0)
        racer->dab_anim = 0;
    // While riding, the legs simply track the feet; only a crashed rider's legs move as free
    // points.
    if (racer->crash_countdown <= 0) {
        legs_on_feet(racer, ctx ? ctx->terrain : nullptr);
        return;
    }
    dBodyID rider = racer->bodies[BODY_RIDER];
    const Terrain *terrain = ctx ? ctx->terrain : nullptr;
    dVector3 down;
    dBodyVectorToWorld(rider, 0, -1, 0, down);
    double n[3] = {down[0], down[1], down[2]};
    for (int i = 0; i < 2; i++) {
        RacerLegPoint &leg = racer->leg_points[i];
        for (int c = 0; c < 3; c++)
            leg.position[c] += leg.velocity[c] * h;
        leg.velocity[1] -= PHYSICS_GRAVITY * h;
        double floor = step_ground_height(terrain, leg.position[0], leg.position[2]) + 0.25;
        // A leg that reaches 0.25 above the ground lands there and loses all its velocity. Every
        // tick the remaining velocity is then damped by the factor 0.9375.
        if (leg.position[1] < floor) {
            leg.position[1] = floor;
            for (double &c : leg.velocity)
                c = 0;
        }
        for (double &c : leg.velocity)
            c *= 0.9375;

        dVector3 hip;
        dBodyGetRelPointPos(rider, RIDER_HIPS[i][0], RIDER_HIPS[i][1], RIDER_HIPS[i][2], hip);
        double d[3] = {leg.position[0] - hip[0], leg.position[1] - hip[1],
                       leg.position[2] - hip[2]};
        double dist = vec3_length(d);
        const double reach = RIDER_THIGH + RIDER_SHIN;
        // A leg out of reach of its hip is pulled back onto the hip-to-leg line at full
        // thigh-plus-shin length.
        if (dist > reach) {
            double dir[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
            double moved[3] = {hip[0] + dir[0] * reach, hip[1] + dir[1] * reach,
                               hip[2] + dir[2] * reach};
            correct_leg(rider, &leg, moved, dir);
        }
        // The legs hang below the hips, never above the plane a foot lower.
        double rel[3] = {leg.position[0] - hip[0] - n[0], leg.position[1] - hip[1] - n[1],
                         leg.position[2] - hip[2] - n[2]};
        // n is the rider's unit down vector. A leg sitting at the hip gives rel = -n and side =
        // -1, so it is moved 1 along n onto the plane.
        double side = vec3_dot(rel, n);
        if (side < 0) {
            double moved[3] = {leg.position[0] - side * n[0], leg.position[1] - side * n[1],
                               leg.position[2] - side * n[2]};
            correct_leg(rider, &leg, moved, n);
        }
    }
}
