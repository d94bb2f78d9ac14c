// The auto pilot's controller: turning the path ahead into throttle, brakes, clutch,
// steering and dab. drive_path follows the path (aim point, lean, grip, jumps,
// traffic); recover brings a bike that lost its path back onto it.
//
// Upright and resting bikes: the lean radius of an upright bike is infinite and is
// handled as straight running; at rest the velocity frame falls back to the world
// axes and times to reach a point use a small floor speed, so that every value the
// controller hands on stays finite.
#include <cmath>
#include <limits>

#include "autopilot/lines.h"
#include "autopilot/pilot.h"
#include "autopilot/pilot_local.h"
#include "core/vec3.h"
#include "race/race.h"
#include "sim/assists.h"
#include "sim/drivetrain.h"
#include "sim/racer.h"
#include "sim/racer_joints.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

constexpr double PI = 3.14159265358979323846;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double MIN_SPEED = 1e-3;               // ft/s, for times to reach a point
constexpr double NOSE_SETTLING_RATE = 0.3926991; // ≈ π/8 rad/s of pitch, nose down

double clampd(double x, double lo, double hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

// The path at a real index q: linear between the points around it.
void path_at(const PilotState &st, double q, double out[3])
{
    int i = (int)q;
    double f = q - i;
    const LinePoint &a = path_point(st, i), &b = path_point(st, i + 1);
    out[0] = a.x + (b.x - a.x) * f;
    out[1] = a.y + (b.y - a.y) * f;
    out[2] = a.z + (b.z - a.z) * f;
}

void point_of(const LinePoint &p, double out[3])
{
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

// Lean radius of the present roll at speed v and load k: infinite when upright.
double lean_radius(double v, double k, double roll)
{
    double t = std::tan(roll);
    if (std::fabs(t) < 1e-12)
        return INF;
    return -v * v / (PHYSICS_GRAVITY * k * t);
}

// The velocity box of a bike (2 ft either side, 4 ft behind, 4 + v ahead) at height 0.
void bike_box(const double pos[3], const VelocityFrame &f, double v, double out[4][3])
{
    double base[3] = {pos[0], 0, pos[2]};
    pilot_path_box(base, f.x, f.z, -2, -4 - v, 2, 4, out);
}

// Racer's frame body speed, velocity frame and position.
struct Motion {
    double pos[3], vel[3], v;
    VelocityFrame f;
};

void motion_of(const Racer *racer, Motion *m)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(racer->bodies[BODY_FRAME]);
    for (int k = 0; k < 3; k++) {
        m->pos[k] = p[k];
        m->vel[k] = v[k];
    }
    m->v = std::sqrt(vec3_dot(m->vel, m->vel));
    pilot_velocity_frame(m->vel, &m->f);
}

// No corner of a bike's box lies farther than this from the bike in x and z (the
// frame's two axes are perpendicular there and at most unit long), with a foot to
// spare; infinite for a box squeezed flat, which the corner tests see as touching
// everything.
double box_reach(const Motion &m)
{
    if (!(m.f.x[0] * m.f.x[0] + m.f.x[2] * m.f.x[2] > 1e-6))
        return INF;
    return std::sqrt(4 + (4 + m.v) * (4 + m.v)) + 1;
}

// Step 8: the nearest bike ahead whose box touches this one's may lower the target.
double traffic(Racer *racer, const Motion &me, double r, double vt)
{
    const RaceState &race = race_state();
    double mine[4][3];
    bike_box(me.pos, me.f, me.v, mine);
    double my_reach = box_reach(me);
    double d[3] = {-me.f.z[0], -me.f.z[1], -me.f.z[2]};
    const Racer *nearest = nullptr;
    Motion near_m{};
    double best = 1000000;
    for (int s = 0; s < RACER_SLOTS; s++) {
        const Racer *o = race.racers[s];
        if (!o || o == racer)
            continue;
        Motion om;
        motion_of(o, &om);
        // Boxes too far apart for any corner to meet are passed over unbuilt.
        double apart = my_reach + box_reach(om);
        double gx = om.pos[0] - me.pos[0], gz = om.pos[2] - me.pos[2];
        if (gx * gx + gz * gz > apart * apart)
            continue;
        double box[4][3];
        bike_box(om.pos, om.f, om.v, box);
        if (!pilot_boxes_touch(mine, box))
            continue;
        double qp[3] = {om.pos[0] - me.pos[0], 0, om.pos[2] - me.pos[2]};
        double dq[3] = {-om.f.z[0], -om.f.z[1], -om.f.z[2]};
        double ahead = vec3_dot(qp, d), behind = -vec3_dot(qp, dq);
        double d2 = qp[0] * qp[0] + qp[2] * qp[2];
        if (ahead > behind && d2 < best) {
            best = d2;
            nearest = o;
            near_m = om;
        }
    }
    if (!nearest)
        return vt;
    AvoidInput in{};
    in.race_time = std::fmin((race.frame - race.start_frame) * TICK, 100);
    for (int k = 0; k < 3; k++) {
        in.position[k] = me.pos[k];
        in.other_position[k] = near_m.pos[k];
        in.other_velocity[k] = near_m.vel[k];
    }
    in.r = r;
    in.frame = me.f;
    in.v = me.v;
    in.vt = vt;
    bool clear = false;
    double result = pilot_avoid_speed(&in, &clear);
    if (clear)
        line_ring_clear(racer->gates.slot);
    return result;
}

} // namespace

void pilot_velocity_frame(const double velocity[3], VelocityFrame *out)
{
    double v = std::sqrt(vec3_dot(velocity, velocity));
    if (!(v > 0)) {
        *out = VelocityFrame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        return;
    }
    double d[3] = {velocity[0] / v, velocity[1] / v, velocity[2] / v};
    *out = VelocityFrame{{-d[2], 0, d[0]}, {0, 1, 0}, {-d[0], -d[1], -d[2]}};
}

double steer_radius(const double target[3], const double position[3], double r,
                    const VelocityFrame *f)
{
    double D[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    double x = vec3_dot(D, f->x), z = -vec3_dot(D, f->z);
    if (z <= 0)
        return x >= 0 ? 10 : -10;
    double qx, qz;
    if (std::isinf(r)) {
        // Straight running: the lean circle is the line of motion.
        qx = 0, qz = z;
    } else {
        double ex = x - r, ez = z, l = std::sqrt(ex * ex + ez * ez);
        if (l > 0)
            qx = r + std::fabs(r) * ex / l, qz = std::fabs(r) * ez / l;
        else
            qx = 0, qz = 0;
    }
    double xp = x - 2 * (qx - x), zp = z - 2 * (qz - z);
    if (std::fabs(xp) < 0.000001)
        xp = xp < 0 ? -0.000001 : 0.000001;
    return (xp * xp + zp * zp) / (2 * xp);
}

void pilot_path_box(const double base[3], const double x_axis[3], const double z_axis[3], double x0,
                    double z0, double x1, double z1, double out[4][3])
{
    const double xs[4] = {x0, x0, x1, x1}, zs[4] = {z0, z1, z1, z0};
    for (int k = 0; k < 4; k++)
        for (int c = 0; c < 3; c++)
            out[k][c] = base[c] + xs[k] * x_axis[c] + zs[k] * z_axis[c];
}

// The end points of side b0b1 lie on different sides of the line through a0a1.
static bool straddles(const double a0[3], const double a1[3], const double b0[3],
                      const double b1[3])
{
    double nx = a0[2] - a1[2], nz = a1[0] - a0[0];
    double s0 = (b0[0] - a0[0]) * nx + (b0[2] - a0[2]) * nz;
    double s1 = (b1[0] - a0[0]) * nx + (b1[2] - a0[2]) * nz;
    return (s0 >= 0 && s1 < 0) || (s1 >= 0 && s0 < 0);
}

// Point p lies inside (or on) the box, in x and z.
static bool inside(const double box[4][3], const double p[3])
{
    bool pos = false, neg = false;
    for (int k = 0; k < 4; k++) {
        const double *a0 = box[k], *a1 = box[(k + 1) % 4];
        double c = (a1[0] - a0[0]) * (p[2] - a0[2]) - (a1[2] - a0[2]) * (p[0] - a0[0]);
        pos |= c > 0;
        neg |= c < 0;
    }
    return !(pos && neg);
}

// Every side of one box is tried against every side of the other, and a box lying
// wholly inside the other counts too: comparing only sides of the same number would
// never see a bike riding the same way, whose sides all run parallel to ours.
bool pilot_boxes_touch(const double a[4][3], const double b[4][3])
{
    for (int k = 0; k < 4; k++) {
        int k1 = (k + 1) % 4;
        for (int l = 0; l < 4; l++) {
            int l1 = (l + 1) % 4;
            if (straddles(a[k], a[k1], b[l], b[l1]) && straddles(b[l], b[l1], a[k], a[k1]))
                return true;
        }
    }
    return inside(a, b[0]) || inside(b, a[0]);
}

double pilot_avoid_speed(const AvoidInput *in, bool *clear_ring)
{
    double t = in->race_time;
    double w = clampd((t - 3) * 0.5, 0, 1) * clampd((t - 120) * -0.01, 0, 1);
    const double *P = in->position, *Q = in->other_position, *Vo = in->other_velocity;
    double pq[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
    double D = std::sqrt(vec3_dot(pq, pq));
    double h[3];
    if (std::isinf(in->r)) {
        for (int k = 0; k < 3; k++)
            h[k] = in->frame.x[k];
    } else {
        for (int k = 0; k < 3; k++)
            h[k] = Q[k] - (P[k] + in->r * in->frame.x[k]);
    }
    double hh = vec3_dot(h, h);
    double Vt[3] = {Vo[0], Vo[1], Vo[2]};
    if (hh > 0) {
        double s = vec3_dot(Vo, h) / hh;
        for (int k = 0; k < 3; k++)
            Vt[k] -= h[k] * s;
    }
    double s = vec3_dot(Vt, in->frame.z) < 0 ? std::sqrt(vec3_dot(Vt, Vt)) : 0;
    double L = 8 * w + 12, vt = in->vt, v = in->v;
    if (D < L) {
        double s2 = (1 - 0.25 * w) * s;
        return s2 <= vt ? s2 : vt;
    }
    if (s < vt) {
        double g = (s - v) * -0.2;
        double y = -2.5 * g * g + v * g - (g * s + D);
        if (y > -L) {
            vt = vt + (s - vt) * clampd((y + L) / 3, 0, 1);
            *clear_ring = true;
        }
    }
    return vt;
}

// Below this speed (ft/s) a bike whose front wheel is down is standing, not flying.
static const double STANDING_SPEED = 2;

void speed_control(const Racer *racer, double v, double vt, RacerInput *in)
{
    // The throttle and brakes of the air are for a bike in flight. One standing with
    // its front wheel down and its rear wheel hung just off the ground (its belly on
    // a whoop's crest, its back wheel over the trough) would wait there with the
    // throttle shut, and the riders behind pile into it: it rides out on the
    // ground's rules instead.
    bool rear_down = racer->wheel_contacts[WHEEL_REAR].depth > 0;
    bool hung_up = racer->wheel_contacts[WHEEL_FRONT].depth > 0 && v < STANDING_SPEED;
    if (rear_down || hung_up) {
        if (v < vt) {
            input_give(in, INPUT_THROTTLE, (float)(v < vt - 1 ? 1 : vt - v));
            input_give(in, INPUT_FRONT_BRAKE, 0);
            input_give(in, INPUT_REAR_BRAKE, 0);
        } else {
            input_give(in, INPUT_THROTTLE, 0);
            float b = (float)clampd(v - vt, 0, 1);
            input_give(in, INPUT_FRONT_BRAKE, b);
            input_give(in, INPUT_REAR_BRAKE, b);
        }
        if (racer->gear > 0)
            input_give(in, INPUT_CLUTCH, 1);
        else
            input_give(in, INPUT_CLUTCH,
                       (float)clampd(
                           (engine_rpm(racer) - (racer->model.downshift_rpm - 1000)) / 1000, 0, 1));
        return;
    }
    input_give(in, INPUT_FRONT_BRAKE, 0);
    input_give(in, INPUT_REAR_BRAKE, 0);
    double w[3];
    const dReal *av = dBodyGetAngularVel(racer->bodies[BODY_FRAME]);
    dBodyVectorFromWorld(racer->bodies[BODY_FRAME], av[0], av[1], av[2], w);
    double yf = dBodyGetPosition(racer->bodies[BODY_FRONT_WHEEL])[1];
    double yr = dBodyGetPosition(racer->bodies[BODY_REAR_WHEEL])[1];
    if (w[0] < -PI / 4 || (yf < yr && w[0] < 0)) {
        // The nose is dropping: drive the rear wheel to lift it.
        input_give(in, INPUT_THROTTLE, 1);
        input_give(in, INPUT_CLUTCH, 0.125f);
        return;
    }
    input_give(in, INPUT_THROTTLE, 0);
    if (yf > yr + 1 && w[0] >= -NOSE_SETTLING_RATE) {
        // Stopping the rear wheel brings the nose down.
        input_give(in, INPUT_CLUTCH, 0);
        input_give(in, INPUT_REAR_BRAKE, 1);
    } else {
        input_give(in, INPUT_CLUTCH, 0.125f);
    }
}

// ---------------------------------------------------------------------------
// drive_path, step by step: where to aim, how far the ground lets the bike lean,
// the steering that makes it lean so, and the throttle. Angles are in radians.
// Several tuned values are written as the decimals they were tuned to (close to
// the fractions of π named beside them) and kept to the digit: a change in the
// eighth place changes every race after a few seconds, and the riders' learnt
// lines were measured with these.

namespace
{

constexpr double STALL_SECONDS = 3;          // no cursor advance for this long: recover
constexpr double FALLEN_UP = 0.5;            // frame's up axis below this (lying past 60°)...
constexpr double FALLEN_SPEED = 3;           // ...and slower than this, ft/s: the bike is down
constexpr int RECOVERY_ADVANCES = 3;         // cursor advances a recovery lasts
constexpr double CRAWL_SPEED = 5;            // ft/s: slower than this the rider dabs
constexpr double RECOVERY_AIM_FEET = 20;     // a recovering bike heads for its path this far off
constexpr double RECOVERY_SEARCH_FEET = 150; // of path before the cursor searched for it
constexpr double MOVING_SPEED = 1.5;         // ft/s: a recovering bike slower than this...
constexpr double BLOCKED_SECONDS = 2;        // ...for this long is blocked and backs off...
constexpr double ROUND_SECONDS = 5;          // ...as is one no nearer its cursor point in this...
constexpr double PROGRESS_FEET = 1;          // ...(nearer by this much)...
constexpr double BACK_UP_SECONDS = 3;        // ...paddling back this long (three pushes)
constexpr double POINT_SECONDS = 0.25;       // time between two line points
constexpr int JUMP_LOOKAHEAD = 20;           // points searched for a jump (5 s of line)
constexpr double NO_JUMP = 1000000;          // seconds to the jump when none is near

constexpr double LEAN_GAIN = 4;               // roll rate wanted per radian of lean error
constexpr int START_AIM_POINTS = 4;           // before the first gate: aim 1 s ahead
constexpr int STRAIGHT_LOOKAHEAD = 6;         // points after this one tried for a straight
constexpr double STRAIGHT_CONE = 8;           // straight ahead: sideways within 1/8 of ahead
constexpr double CALM_POINTS = 20;            // see aim()
constexpr double CALM_PER_POINT = 0.05882353; // ≈ 1/17
constexpr double UPRIGHT_ROLL = 0.3926991;    // ≈ π/8: less roll than this is upright
constexpr double JUMP_AIM_SECONDS = 2;        // nearer a take-off, aim along the jump

constexpr double MAX_GRIP_LEAN = 1.1780972; // ≈ 3π/8: the most any ground holds
constexpr double GRIP_LOOKAHEAD = 0.25;     // s: where the front wheel is about to be
constexpr int GRIP_POINTS = 5;              // path points ahead whose ground is tried

constexpr double FRONT_SLIDE_CUT = 16;      // ft/s of front slide that takes all throttle
constexpr double NO_LEAN_SPEED = 7.5;       // ft/s: slower, the bike is held upright
constexpr double FULL_LEAN_SPEED = 10;      // ft/s: faster, it may lean fully
constexpr double JUMP_PREPARE_SECONDS = 3;  // before a take-off: upright and on the gas
constexpr double HALF_PI = 1.5707964;       // ≈ π/2: the lean limit far from a jump
constexpr double JUMP_LEAN_CUT = 1.3744469; // ≈ 7π/16: what the limit loses at take-off
constexpr double LIP_SECONDS = 1;           // a take-off this near: the bike is on its face
constexpr double INV_PI = 0.31830987;       // ≈ 1/π
constexpr double DEGREE = 0.017453292;      // ≈ π/180

constexpr double MAX_ROLL_ERROR = 0.125;     // rad/s of roll-rate error steered at once
constexpr double STEER_GAIN = 4;             // steering per rad/s of roll-rate error
constexpr double ROUGH_SECONDS = 0.5;        // after a wheel leaves the ground...
constexpr double ROUGH_MAX_RATE = 1;         // ...the most roll rate asked for, rad/s
constexpr double FRONT_GRIP_SPEED = 4;       // ft/s of front slide: steer into the slide
constexpr double GRIP_THROTTLE_HOLD = 0.125; // s after a grip limit the gas may only fall
constexpr double THROTTLE_STEP = 0.03125;    // the most the throttle moves in a tick

// What drive_path works out in one tick, in the order it does.
struct DriveTick {
    Motion me;
    double p;              // position on the path (point index and fraction)
    int here;              // the point at or behind the bike
    double target_speed;   // ft/s, lowered by traffic, grip and raised for jumps
    double traffic_limit;  // ft/s a bike ahead allows, infinite when none slows this one
    int jump;              // first point of the next take-off, -1 for none
    double jump_time;      // seconds to it, NO_JUMP for none
    double roll;           // the frame's roll
    double omega[3];       // the frame's angular velocity in its own axes
    double load;           // wheel load over the bike's weight, at least 1
    double radius;         // the lean radius of the present roll (infinite upright)
    double gain;           // roll rate wanted per radian of lean error
    double max_rate;       // the most roll rate asked for
    bool rough;            // a wheel left the ground moments ago (whoops, landings)
    double aim[3];         // the point steered for
    double turn_radius;    // the radius that reaches it
    double lean;           // the lean wanted
    double throttle_share; // how much of the speed control's throttle to give
};

// The next take-off on the path: two points in a row marked with a negative speed,
// within JUMP_LOOKAHEAD points. Its time counts the points to it plus the time to
// reach the path point the bike is at.
void find_jump(const PilotState &st, DriveTick *d)
{
    d->jump = -1;
    d->jump_time = NO_JUMP;
    int end = std::min((int)st.path.size(), d->here + JUMP_LOOKAHEAD);
    for (int i = d->here; i < end; i++) {
        if (path_point(st, i).speed < 0 && path_point(st, i + 1).speed < 0) {
            double a[3];
            point_of(path_point(st, d->here), a);
            const double *P = d->me.pos;
            double to[3] = {a[0] - P[0], a[1] - P[1], a[2] - P[2]};
            d->jump = i;
            d->jump_time = (i - d->here) * POINT_SECONDS +
                           std::sqrt(vec3_dot(to, to)) / std::fmax(d->me.v, MIN_SPEED);
            return;
        }
    }
}

// The wheels' ground load in bike weights, less the weight itself: a bike pressed
// into a berm may lean further and turns tighter at the same lean. At least 1, and
// 1 when the contacts give nothing sensible.
double wheel_load(const Racer *racer)
{
    double load = (racer->wheel_contacts[WHEEL_FRONT].feedback.f1[1] +
                   racer->wheel_contacts[WHEEL_REAR].feedback.f1[1]) /
                  (PHYSICS_GRAVITY * racer->total_mass);
    double k = std::fmax(load - 1, 1);
    return std::isfinite(k) ? k : 1;
}

// Step 1, aim. Before the first gate the bike rides the start straight and aims a
// second ahead. After it: the more of the next points lie straight ahead, the
// further it aims (3 points on a straight while upright, else 2), and the calmer
// the lean control. Within JUMP_AIM_SECONDS of a take-off the aim swings round to
// the jump's own direction, so the bike leaves the ramp straight.
void aim(const Racer *racer, const PilotState &st, DriveTick *d)
{
    const double *P = d->me.pos;
    if (racer->gates.gates_passed < 1) {
        path_at(st, d->p + START_AIM_POINTS, d->aim);
        return;
    }
    int j = d->here + 1, end = std::min((int)st.path.size(), d->here + 1 + STRAIGHT_LOOKAHEAD);
    for (; j < end; j++) {
        const LinePoint &q = path_point(st, j);
        double e[3] = {q.x - P[0], 0, q.z - P[2]};
        double ez = vec3_dot(e, d->me.f.z), ex = vec3_dot(e, d->me.f.x);
        if (!(ez < 0 && std::fabs(ex) <= -ez / STRAIGHT_CONE))
            break;
    }
    int straight = j - (d->here + 1);
    double calm = clampd((straight - CALM_POINTS) * -CALM_PER_POINT, 0, 1);
    d->gain = LEAN_GAIN * calm;
    d->max_rate *= calm;
    if (d->jump_time >= JUMP_AIM_SECONDS) {
        bool far = straight > 4 && std::fabs(d->roll) < UPRIGHT_ROLL;
        path_at(st, d->p + (far ? 3 : 2), d->aim);
        return;
    }
    // The point 3 ahead, moved by the jump's own direction (its point 3 on from the
    // take-off) as the take-off nears: fully half a second before it.
    double u = clampd((d->jump_time - JUMP_AIM_SECONDS) * -2, 0, 1);
    double a[3], b[3], c[3];
    point_of(path_point(st, d->here + 3), a);
    point_of(path_point(st, d->jump + 3), b);
    point_of(path_point(st, d->jump), c);
    for (int q = 0; q < 3; q++)
        d->aim[q] = a[q] + (P[q] + b[q] - c[q] - a[q]) * u;
}

// Step 2, lean limit. The lean that turns on the aim's radius at this speed and
// load, held to what the ground can take: under the next path points and where the
// front wheel is about to be, the ground's slope across the bike and its friction
// bound the lean. When grip limits the lean the target speed drops to what the
// allowed lean turns at, and the throttle is held back for a moment.
void lean_limit(Racer *racer, PilotState *st, int32_t frame, DriveTick *d)
{
    double v = d->me.v;
    double R = d->turn_radius;
    double wanted = std::atan2(-v * v / R, PHYSICS_GRAVITY * d->load);
    d->lean = wanted;
    const Terrain *terrain = track_terrain();
    if (!terrain)
        return;
    dBodyID frame_body = racer->bodies[BODY_FRAME];
    for (int q = 0; q <= GRIP_POINTS; q++) {
        double x, z;
        if (q < GRIP_POINTS) {
            const LinePoint &pt = path_point(*st, d->here + GRIP_POINTS - 1 - q);
            x = pt.x, z = pt.z;
        } else {
            const dReal *fw = dBodyGetPosition(racer->bodies[BODY_FRONT_WHEEL]);
            const dReal *fv = dBodyGetLinearVel(racer->bodies[BODY_FRONT_WHEEL]);
            x = fw[0] + GRIP_LOOKAHEAD * fv[0], z = fw[2] + GRIP_LOOKAHEAD * fv[2];
        }
        float nw[3];
        terrain_face_normal(terrain, (float)x, (float)z, nw);
        double nb[3];
        dBodyVectorFromWorld(frame_body, nw[0], nw[1], nw[2], nb);
        double slope = std::atan2(nb[0], nb[1]);
        int tile = tile_at(terrain, (float)x, (float)z);
        double mu = 1;
        if (tile >= 0 && tile < (int)terrain->tiles.size() &&
            terrain->tiles[tile].friction_count > 0)
            mu = terrain->tiles[tile].friction[0].mu;
        double most = std::fmin(std::atan(mu), MAX_GRIP_LEAN);
        d->lean = clampd(d->lean, d->roll - slope - most, d->roll - slope + most);
    }
    if (d->lean != wanted) {
        d->target_speed =
            std::fmin(d->target_speed, std::sqrt(std::tan(std::fabs(d->lean)) * PHYSICS_GRAVITY *
                                                 d->load * std::fabs(R)));
        st->grip_limit_frame = frame;
    }
}

// Slow bikes are held upright (a lean at walking pace only topples them) with full
// throttle; a sliding front wheel takes throttle away; before a take-off the bike
// straightens up, keeps at least the jump's speed and leans no faster than π/8 a
// second, so it leaves the ramp square. The jump's speed never overrides a bike
// ahead: one fallen on the take-off face, or crawling up it, was ridden into at
// full speed by every rider behind, and the pile grew for a lap.
void slow_and_jump_rules(const PilotState &st, double front_slide, DriveTick *d)
{
    double v = d->me.v;
    d->throttle_share = clampd((front_slide - FRONT_SLIDE_CUT) * -(1 / FRONT_SLIDE_CUT), 0, 1);
    if (v < NO_LEAN_SPEED) {
        d->lean = 0;
        d->throttle_share = 1;
    } else if (v < FULL_LEAN_SPEED) {
        double w = (v - NO_LEAN_SPEED) * 0.4; // 0 to 1 between the two speeds
        d->lean *= w;
        d->throttle_share = 1 - (1 - d->throttle_share) * w;
    }
    if (d->jump_time < JUMP_PREPARE_SECONDS) {
        // 0 three seconds before the take-off, 1 from a second before it.
        double w = clampd((d->jump_time - JUMP_PREPARE_SECONDS) * -0.5, 0, 1);
        d->throttle_share = d->throttle_share + (1 - d->throttle_share) * w;
        double jump_speed = std::fabs(path_point(st, d->here).speed) + 2;
        d->target_speed = d->target_speed + (std::fmax(jump_speed, v) - d->target_speed) * w;
        d->target_speed = std::fmin(d->target_speed, d->traffic_limit);
        double limit = HALF_PI - JUMP_LEAN_CUT * w;
        d->lean = clampd(d->lean, -limit, limit);
        d->max_rate =
            d->max_rate + (UPRIGHT_ROLL - d->max_rate) *
                              clampd((d->jump_time - JUMP_PREPARE_SECONDS) * -0.33333334, 0, 1);
    }
}

// Step 3, steering. A bike leans by steering out of the turn first: the roll rate
// wanted is the lean error times the gain (twice as fast when it brings the bike
// back towards upright, so it never falls over), and the bars turn against the
// difference between that and the roll rate it has. The steering lock narrows to
// a few degrees at speed, wider the bigger the lean error. While the front wheel
// slides it steers into the slide instead.
void steer(Racer *racer, double front_slide, DriveTick *d, RacerInput *in)
{
    double rho = d->roll;
    double e = (d->lean - rho) * d->gain;
    double m = d->max_rate;
    // Over rough ground the lean is brought back slowly, never at the doubled rate:
    // a bike that leaves a whoop's crest while it is being swung back upright keeps
    // rolling in the air and lands on its other side.
    if (d->rough)
        m = std::fmin(m, ROUGH_MAX_RATE);
    else if ((rho >= 0 && e < 0) || (rho < 0 && e >= 0))
        m *= 2;
    e = clampd(e, -m, m);

    racer->setup.full_lock_speed = 1;
    racer->setup.restricted_lock_speed = 50;
    racer->setup.restricted_lock =
        clampd((clampd(std::fabs(e) * INV_PI, 0, 1) * 4 + 1) * DEGREE, 0, PI / 4);

    double spin = d->omega[2];
    double q = clampd(e - spin, -MAX_ROLL_ERROR, MAX_ROLL_ERROR);
    double lean_steer = (spin - (e - q)) * STEER_GAIN;
    double slide_steer = steer_toward(racer, front_slip_angle(racer));
    double bars = slide_steer;
    if (racer->wheel_contacts[WHEEL_FRONT].depth > 0) {
        double grip = clampd((front_slide - FRONT_GRIP_SPEED) * -(1 / FRONT_GRIP_SPEED), 0, 1);
        bars = slide_steer + (lean_steer - slide_steer) * grip;
    }
    input_give(in, INPUT_STEER, (float)clampd(std::isfinite(bars) ? bars : 0, -1, 1));
}

// Step 4, throttle: the speed control's throttle, scaled by the slide and jump
// rules. Just after grip limited the lean it opens by at most THROTTLE_STEP a tick
// (opening up at the limit would slide the rear wheel out) and may close at once;
// otherwise it opens at once and closes by at most THROTTLE_STEP a tick, so the
// bike does not pitch onto its front wheel.
void throttle(const Racer *racer, PilotState *st, int32_t frame, const DriveTick &d, RacerInput *in)
{
    double t = d.throttle_share * input_as_applied(racer, *in).throttle;
    double prev = st->pilot_throttle;
    if (st->grip_limit_frame * TICK + GRIP_THROTTLE_HOLD > frame * TICK)
        t = clampd(t, 0, prev + THROTTLE_STEP);
    else
        t = clampd(t, prev - THROTTLE_STEP, 1);
    st->pilot_throttle = (float)t;
    input_give(in, INPUT_THROTTLE, (float)clampd(t, 0, 1));
}

// Off the lip: the front wheel has left the take-off face, the rear wheel is still
// on it and the nose is dropping. The speed control shuts the throttle whenever the
// bike is up to its jump speed, and a rear wheel left to roll off the lip pitches
// the bike forward: it landed front first, up to 50° nose down, and crashed. Drive
// the rear wheel until it leaves, as the rules of the air do once it has.
void off_the_lip(const Racer *racer, const DriveTick &d, RacerInput *in)
{
    if (d.jump_time < LIP_SECONDS && racer->wheel_contacts[WHEEL_REAR].depth > 0 &&
        racer->wheel_contacts[WHEEL_FRONT].depth <= 0 && d.omega[0] < 0) {
        input_give(in, INPUT_THROTTLE, 1);
        input_give(in, INPUT_FRONT_BRAKE, 0);
        input_give(in, INPUT_REAR_BRAKE, 0);
    }
}

} // namespace

// A bike lying on its side at walking pace without a crash (a low fall keeps the
// rider on board): it cannot ride on, and waiting for the stall to show costs the
// rider seconds while the field runs into it.
static bool fallen_over(const Racer *racer)
{
    dBodyID frame_body = racer->bodies[BODY_FRAME];
    const dReal *v = dBodyGetLinearVel(frame_body);
    double speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return dBodyGetRotation(frame_body)[5] < FALLEN_UP && speed2 < FALLEN_SPEED * FALLEN_SPEED;
}

void drive_path(Racer *racer, PilotState *st, RacerInput *in)
{
    int32_t frame = race_state().frame;
    restart_back_off(st, frame);
    if ((frame - st->advance_frame) * TICK > STALL_SECONDS || fallen_over(racer)) {
        st->recovery = RECOVERY_ADVANCES;
        return;
    }

    DriveTick d;
    d.p = path_position(racer);
    d.here = (int)d.p;
    double f = d.p - d.here;
    double s0 = std::fabs(path_point(*st, d.here).speed);
    double s1 = std::fabs(path_point(*st, d.here + 1).speed);
    d.target_speed = s0 + (s1 - s0) * f;
    motion_of(racer, &d.me);
    // At walking pace, queueing in a jam, a foot down keeps the bike up.
    input_give(in, INPUT_DAB, d.me.v < CRAWL_SPEED ? 1 : 0);
    find_jump(*st, &d);

    dBodyID frame_body = racer->bodies[BODY_FRAME];
    d.roll = roll_angle(frame_body);
    const dReal *av = dBodyGetAngularVel(frame_body);
    dBodyVectorFromWorld(frame_body, av[0], av[1], av[2], d.omega);
    d.load = wheel_load(racer);
    d.radius = lean_radius(d.me.v, d.load, d.roll);
    d.max_rate = PI / d.load;
    if (racer->wheel_contacts[WHEEL_FRONT].depth <= 0 ||
        racer->wheel_contacts[WHEEL_REAR].depth <= 0)
        st->off_ground_frame = frame;
    d.rough = st->off_ground_frame > 0 && (frame - st->off_ground_frame) * TICK < ROUGH_SECONDS;
    d.gain = LEAN_GAIN;

    double free_speed = d.target_speed;
    d.target_speed = traffic(racer, d.me, d.radius, d.target_speed);
    d.traffic_limit = d.target_speed < free_speed ? d.target_speed : INF;
    aim(racer, *st, &d);
    d.turn_radius = steer_radius(d.aim, d.me.pos, d.radius, &d.me.f);
    lean_limit(racer, st, frame, &d);

    const Racer::WheelContact &front = racer->wheel_contacts[WHEEL_FRONT];
    double front_slide = std::sqrt(vec3_dot(front.velocity, front.velocity));
    slow_and_jump_rules(*st, front_slide, &d);
    steer(racer, front_slide, &d, in);
    speed_control(racer, d.me.v, d.target_speed, in);
    off_the_lip(racer, d, in);
    throttle(racer, st, frame, d, in);
}

// The square of the distance from a path point to p, across the ground.
static double flat_distance2(const LinePoint &q, const dReal *p)
{
    return (q.x - p[0]) * (q.x - p[0]) + (q.z - p[2]) * (q.z - p[2]);
}

// Where a recovering bike heads: the point of its path a little way ahead of the
// one nearest to it, or the cursor point if that comes first. The cursor may lie
// 50 ft on round a tight turn, and the straight way there ran across the inside of
// the turn into the tuff blocks that line it, where the bike stood at full throttle
// until the marshals came. The search goes back no further than the turn: a bike
// thrown across the infield lies nearer to the path's stretch of some seconds ago,
// and heading for it meant riding that part of the lap again, its next gate behind
// it, until the marshals came.
static void recovery_aim(const Racer *racer, const PilotState &st, double out[3])
{
    int n = (int)st.path.size();
    point_of(path_point(st, st.cursor), out);
    if (n == 0)
        return;
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    auto d2 = [&](int i) { return flat_distance2(path_point(st, i), p); };
    int last = std::min(st.cursor, n - 1), nearest = last;
    double back = 0;
    for (int i = last - 1; i >= 0 && back < RECOVERY_SEARCH_FEET; i--) {
        const LinePoint &a = path_point(st, i), &b = path_point(st, i + 1);
        back += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
        if (d2(i) < d2(nearest))
            nearest = i;
    }
    for (int i = nearest; i < last; i++)
        if (d2(i) >= RECOVERY_AIM_FEET * RECOVERY_AIM_FEET) {
            point_of(path_point(st, i), out);
            return;
        }
}

// The point of the path nearest the bike (the path must not be empty).
static int nearest_path_point(const Racer *racer, const PilotState &st)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    int nearest = 0;
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < (int)st.path.size(); i++) {
        double d2 = flat_distance2(st.path[i], p);
        if (d2 < best)
            best = d2, nearest = i;
    }
    return nearest;
}

// A recovering bike that has stood still for a while, whatever its throttle, has its
// nose against something: a tuff block, a fallen bike, the bank of a berm. Driving
// on only pushes it harder into it (one stood so at full throttle for half a minute
// at the inside of a turn until the marshals came). One that rides round and round
// at walking pace, leaning too far to stand itself up and never nearer its cursor
// point, is as lost (one circled so for 20 s at the exit of a turn). The rider
// stops, paddles the bike back, turning the bars towards where it is going, and
// then rides on. True while it backs off.
static bool back_off(const Racer *racer, PilotState *st, int32_t frame, const double aim[3],
                     RacerInput *in)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(racer->bodies[BODY_FRAME]);
    double speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    if (speed > MOVING_SPEED)
        st->moving_frame = frame;
    const LinePoint &c = path_point(*st, st->cursor);
    double feet = std::sqrt(flat_distance2(c, p));
    if (st->cursor != st->progress_cursor || feet < st->progress_feet - PROGRESS_FEET) {
        st->progress_cursor = st->cursor;
        st->progress_feet = (float)feet;
        st->progress_frame = frame;
    }
    if (frame >= st->back_up_until) {
        if ((frame - st->moving_frame) * TICK < BLOCKED_SECONDS &&
            (frame - st->progress_frame) * TICK < ROUND_SECONDS)
            return false;
        st->back_up_until = frame + (int32_t)(BACK_UP_SECONDS * TICK_RATE);
    }
    if (frame + 1 >= st->back_up_until) {
        // It gets its time to ride off again.
        st->moving_frame = st->progress_frame = frame + 1;
        st->progress_feet = (float)feet;
    }
    double local[3];
    dBodyGetPosRelPoint(racer->bodies[BODY_FRAME], aim[0], aim[1], aim[2], local);
    // Backing, the bars turn the bike the way they point: the nose swings to the aim.
    double off = std::atan2(local[0], -local[2]);
    input_give(in, INPUT_STEER, (float)clampd(off / (PI / 4), -1, 1));
    input_give(in, INPUT_BACK_UP, 1);
    input_give(in, INPUT_DAB, 1);
    input_give(in, INPUT_THROTTLE, 0);
    input_give(in, INPUT_CLUTCH, 0);
    // Paddling starts at a standstill.
    float brake = speed > CRAWL_SPEED ? 1.0f : 0.0f;
    input_give(in, INPUT_FRONT_BRAKE, brake);
    input_give(in, INPUT_REAR_BRAKE, brake);
    return true;
}

void recover(Racer *racer, PilotState *st, RacerInput *in)
{
    const RaceState &race = race_state();
    int32_t frame = race.frame;
    int n = (int)st->path.size();
    double V = 0.5;
    if ((frame - st->advance_frame) * TICK > 40) {
        // Long without reaching the cursor point: head on from the point of the path
        // nearest the bike. (A point of the lap picked at random, as this once was,
        // sent a bike that had dragged itself along a row of tuff blocks to 30 ft of
        // its cursor point off to one 224 ft back across the course.)
        st->recovery = RECOVERY_ADVANCES;
        st->cursor = n > 0 ? std::min(nearest_path_point(racer, *st) + 1, n - 1) : 0;
        st->advance_frame = frame;
    }
    double X[3];
    recovery_aim(racer, *st, X);
    int Y = (int)path_position(racer);
    int J = -1;
    for (int i = Y; i < std::min(n, Y + 20); i++)
        if (path_point(*st, i).speed < 0 && path_point(*st, i + 1).speed < 0) {
            J = i;
            break;
        }

    if (back_off(racer, st, frame, X, in))
        return;
    if ((frame - st->advance_frame) * TICK > 19) {
        // Stuck: drag the front wheel towards the cursor point with half the bike's
        // weight lifted off the ground.
        dBodyID fw = racer->bodies[BODY_FRONT_WHEEL];
        const dReal *wp = dBodyGetPosition(fw), *wv = dBodyGetLinearVel(fw);
        double dir[3] = {X[0] - wp[0], X[1] - wp[1], X[2] - wp[2]};
        double dl = std::sqrt(vec3_dot(dir, dir));
        double want[3] = {0, 0, 0};
        if (dl > 0)
            for (int k = 0; k < 3; k++)
                want[k] = dir[k] / dl * 5;
        double e[3] = {wv[0] - want[0], wv[1] - want[1], wv[2] - want[2]};
        double el2 = vec3_dot(e, e);
        if (el2 >= 0.0625) {
            double el = std::sqrt(el2);
            double s = -2000 * clampd((el - 0.25) * 0.8, 0, 1) / el;
            dBodyAddForce(fw, e[0] * s, 0, e[2] * s);
        }
        dBodyAddForce(racer->bodies[BODY_FRAME], 0, 16 * racer->total_mass, 0);
        double rate = dJointGetHingeAngleRate(racer->joints[JOINT_STEERING]);
        input_give(in, INPUT_STEER, (float)clampd(-(steering_angle(racer) + rate) / 4, -1, 1));
        input_give(in, INPUT_DAB, 1);
        input_give(in, INPUT_THROTTLE, 0);
        input_give(in, INPUT_CLUTCH, 0);
        input_give(in, INPUT_FRONT_BRAKE, 0);
        input_give(in, INPUT_REAR_BRAKE, 0);
        return;
    }

    input_give(in, INPUT_DAB, 0);
    dBodyID frame_body = racer->bodies[BODY_FRAME];
    double local[3];
    dBodyGetPosRelPoint(frame_body, X[0], X[1], X[2], local);
    double lx = local[0], lz = local[2];
    const dReal *lv = dBodyGetLinearVel(frame_body);
    double v = std::sqrt(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]);
    double rho = roll_angle(frame_body);
    double vt = 15;
    if (v < 10) {
        V = 1.0 / 6;
        input_give(in, INPUT_DAB, 1);
        if (std::fabs(rho) > 1.0 / 6)
            vt = 5;
    } else if (v < 20) {
        V *= (v - 10) * 0.1 * 2 / 3 + 1.0 / 6;
    }
    double a;
    if (std::fabs(lx) > -lz) {
        a = lx < 0 ? V : -V;
        // Turning round to a point behind: at walking pace, so the turn stays on
        // the course instead of swinging out 50 ft and round the next gate.
        vt = 5;
    } else if (lz != 0) {
        a = clampd(0.5 * lx / lz, -V, V);
    } else {
        a = 0;
    }
    if (-lz < 4 * std::fabs(lx) || (J >= Y && J <= Y + 8 && J >= 0))
        st->recovery = RECOVERY_ADVANCES;
    double omega[3];
    const dReal *av = dBodyGetAngularVel(frame_body);
    dBodyVectorFromWorld(frame_body, av[0], av[1], av[2], omega);
    input_give(in, INPUT_STEER,
               (float)clampd(2 * (omega[2] - clampd(4 * (a - rho), -4, 4)), -1, 1));
    speed_control(racer, v, vt, in);
}
