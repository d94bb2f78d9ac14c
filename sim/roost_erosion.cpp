// Roost from the wheels and ruts under them. The order in which random numbers
// are drawn is part of the race: a slot's count draws one, each particle three for
// its scatter and one more (a splash's speed, a roost's angle), always in the same
// order, so a demo and a rerun from the same seed stay byte for byte the same.
#include "sim/roost_erosion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/constants.h"
#include "core/random.h"
#include "core/vec3.h"
#include "sim/contact.h"
#include "sim/racer.h"
#include "track/roost.h"
#include "track/terrain.h"

namespace
{

constexpr double PI = 3.14159265358979323846;

// (random mod 2^31) / 2^31: in [0, 1).
double random_unit()
{
    return (random_u32() % 2147483648u) / 2147483648.0;
}

// (random mod 2^24) / (2^24 - 1): in [0, 1].
double random_scatter()
{
    return (random_u32() % 16777216u) / 16777215.0;
}

// The tile type under a point; null when the terrain has no usable tiles.
const TileType *tile_under(const Terrain *t, double x, double z, int *index)
{
    size_t m = t ? (size_t)std::max(t->tile_map_size, 0) : 0;
    if (m == 0 || t->tile_map.size() < m * m)
        return nullptr;
    int i = tile_at(t, (float)x, (float)z);
    if (i < 0 || (size_t)i >= t->tiles.size())
        return nullptr;
    if (index)
        *index = i;
    return &t->tiles[i];
}

dBodyID wheel_body(const Racer *r, int wheel)
{
    return r->bodies[wheel == CONTACT_FRONT ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL];
}

// A ramp from 0 at lo to 1 at hi, clamped. A range that is empty or reversed (the
// tile loader refuses those, but a tool may build its own tiles) is a step at hi.
double ramp(double v, double lo, double hi)
{
    if (!(hi > lo))
        return v >= hi ? 1 : 0;
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

// A particle the full pool could not take still draws its four numbers, so the race
// goes on as if it had been thrown; the rest of its work is skipped.
bool pool_full()
{
    if (particles_first_free() >= 0)
        return false;
    for (int k = 0; k < 4; k++)
        random_u32();
    return true;
}

void spawn(const double position[3], const double velocity[3], int tile, int slot)
{
    float p[3], v[3];
    for (int k = 0; k < 3; k++) {
        p[k] = (float)position[k];
        v[k] = (float)velocity[k];
    }
    spawn_particle(p, v, tile, slot);
}

// A splash: particles thrown up on both sides of the wheel's travel along the ground.
void splash(const Racer::WheelContact &c, dBodyID body, const RoostType &s, int n, int frame,
            int tile, int slot)
{
    const dReal *lv = dBodyGetLinearVel(body);
    const double *N = c.normal;
    double v[3] = {lv[0], lv[1], lv[2]};
    double along = vec3_dot(v, N);
    double vt[3] = {v[0] - along * N[0], v[1] - along * N[1], v[2] - along * N[2]};
    double speed = vec3_length(vt);
    // A wheel standing still along the ground has no direction to splash in: it
    // throws nothing (and draws nothing) this tick.
    if (!(speed > 1e-9) || !std::isfinite(speed))
        return;
    double t[3] = {vt[0] / speed, vt[1] / speed, vt[2] / speed}, side[3];
    vec3_cross(N, t, side);
    double d0[3], d1[3];
    for (int k = 0; k < 3; k++) {
        d0[k] = (N[k] + side[k]) * speed * 0.70710678;
        d1[k] = (N[k] - side[k]) * speed * 0.70710678;
    }
    for (int j = 0; j < n; j++) {
        if (pool_full())
            continue;
        const double *d = ((j ^ frame) & 1) == 0 ? d0 : d1;
        double lead = j * TICK / n;
        double position[3], velocity[3];
        for (int k = 0; k < 3; k++)
            position[k] = c.point[k] + d[k] * lead;
        double u[3] = {random_scatter(), random_scatter(), random_scatter()};
        double scale = random_unit() * s.vscale;
        for (int k = 0; k < 3; k++)
            velocity[k] = (d[k] + s.randomize * (u[k] - 0.5)) * scale;
        spawn(position, velocity, tile, slot);
    }
}

// v turned by angle about the unit axis a.
void turn(const double v[3], const double a[3], double angle, double out[3])
{
    double c = std::cos(angle), s = std::sin(angle), across[3];
    vec3_cross(a, v, across);
    double along = vec3_dot(a, v) * (1 - c);
    for (int k = 0; k < 3; k++)
        out[k] = v[k] * c + across[k] * s + a[k] * along;
}

// Roost: earth thrown off the tyre behind the contact, over a spread that opens
// as a spinning wheel slows and closes as it spins faster.
void roost(const Racer::WheelContact &c, dBodyID body, const RoostType &s, int n, double cap,
           int tile, int slot)
{
    const double *cv = c.velocity;
    if ((double)s.slip_threshold * s.slip_threshold > vec3_dot(cv, cv))
        return;
    const dReal *lv = dBodyGetLinearVel(body);
    double v[3] = {lv[0], lv[1], lv[2]};
    double spread = PI / 64;
    if (vec3_dot(cv, v) < 0) {
        // The tyre's surface moves against the wheel's travel: wheelspin.
        const dReal *av = dBodyGetAngularVel(body);
        double w2 = av[0] * av[0] + av[1] * av[1] + av[2] * av[2];
        double q =
            ramp(w2, (double)s.slow_speed * s.slow_speed, (double)s.fast_speed * s.fast_speed);
        spread = std::min(cap, s.slow_angle + q * (s.fast_angle - s.slow_angle));
    }
    const dReal *p = dBodyGetPosition(body);
    const dReal *rot = dBodyGetRotation(body);
    double centre[3] = {p[0], p[1], p[2]};
    double axle[3] = {rot[0], rot[4], rot[8]};
    double spoke[3] = {c.point[0] - centre[0], c.point[1] - centre[1], c.point[2] - centre[2]};
    for (int j = 0; j < n; j++) {
        if (pool_full())
            continue;
        double theta = spread * random_scatter();
        // A forward-rolling wheel turns by a negative angle about its axle, so the
        // point lies on the tyre behind and above the contact.
        double turned[3], at[3];
        turn(spoke, axle, -theta, turned);
        for (int k = 0; k < 3; k++)
            at[k] = centre[k] + turned[k];
        dVector3 pv;
        dBodyGetPointVel(body, at[0], at[1], at[2], pv);
        double lead = j * TICK / n;
        double position[3], velocity[3];
        for (int k = 0; k < 3; k++)
            position[k] = at[k] + pv[k] * lead;
        double u[3] = {random_scatter(), random_scatter(), random_scatter()};
        for (int k = 0; k < 3; k++)
            velocity[k] = (pv[k] + s.randomize * (u[k] - 0.5)) * s.vscale;
        spawn(position, velocity, tile, slot);
    }
}

void wheel_roost(Racer *r, const Terrain *t, int wheel, int most, double cap, int frame,
                 bool contacts_valid)
{
    Racer::WheelContact &c = r->wheel_contacts[wheel];
    if (!contacts_valid)
        wheel_roost_contact(r, t, wheel);
    if (!(c.depth > 0))
        return;
    int tile = 0;
    const TileType *type = tile_under(t, c.point[0], c.point[2], &tile);
    if (!type)
        return;
    dBodyID body = wheel_body(r, wheel);
    for (int slot = 0; slot < ROOST_SLOTS; slot++) {
        const RoostType &s = type->roost[slot];
        if (s.type == ROOST_NONE)
            break;
        double whole = std::floor((double)s.count);
        int n = (int)whole + (random_unit() < s.count - whole ? 1 : 0);
        n = std::min(n, most);
        if (n <= 0)
            continue;
        if (s.type == ROOST_SPLASH)
            splash(c, body, s, n, frame, tile, slot);
        else if (s.type == ROOST_ROOST)
            roost(c, body, s, n, cap, tile, slot);
    }
}

} // namespace

void emit_roost(Racer *racer, const Terrain *terrain, int roost_limit, int frame,
                bool contacts_valid)
{
    if (!racer)
        return;
    int limit = std::clamp(roost_limit, 0, 1000);
    // The draw is made even when the limit is a whole hundred or nothing at all.
    int most = limit / 100 + ((int)(random_u32() % 100) < limit % 100 ? 1 : 0);
    if (most == 0 || !terrain)
        return;
    wheel_roost(racer, terrain, CONTACT_FRONT, most, PI / 8, frame, contacts_valid);
    wheel_roost(racer, terrain, CONTACT_REAR, most, 2 * PI, frame, contacts_valid);
}

void record_rut(Racer *racer, const Terrain *terrain, int wheel)
{
    Racer::RutQueue &q = racer->ruts;
    const Racer::WheelContact &c = racer->wheel_contacts[wheel];
    if (!(c.depth > 0) || (q.write + 1) % RUT_QUEUE_SIZE == q.read)
        return;
    // Only the force of the terrain joint of the step just taken moves earth.
    if (!c.joined || c.from_shape)
        return;
    const TileType *type = tile_under(terrain, c.point[0], c.point[2], nullptr);
    if (!type)
        return;
    const ErosionParams &e = type->erosion;
    const dReal *lv = dBodyGetLinearVel(wheel_body(racer, wheel));
    double speed = std::sqrt(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]);
    double k = ramp(speed, e.off_speed, e.on_speed);
    float fx = (float)(k * c.feedback.f1[0]), fz = (float)(k * c.feedback.f1[2]);
    float *entry = q.entries[q.write];
    entry[0] = (float)c.point[0];
    entry[1] = (float)c.point[2];
    entry[2] = fx;
    entry[3] = fz;
    float f2 = fx * fx + fz * fz;
    if (std::isfinite(f2) && f2 > e.lower * e.lower && f2 > 1.0f / 1024)
        q.write = (q.write + 1) % RUT_QUEUE_SIZE;
}

void erode_racer(Racer *racer, Terrain *terrain, float erode)
{
    if (!racer || !terrain)
        return;
    record_rut(racer, terrain, CONTACT_FRONT);
    record_rut(racer, terrain, CONTACT_REAR);
    Racer::RutQueue &q = racer->ruts;
    const dReal *frame = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    terrain_bumps_begin(terrain);
    for (int n = 0; n < 4 && q.read != q.write; n++) {
        const float *entry = q.entries[q.read];
        float x = entry[0], z = entry[1], fx = entry[2], fz = entry[3];
        double dx = x - frame[0], dz = z - frame[2];
        if (dx * dx + dz * dz < 100)
            break; // it waits until the bike is 10 ft away
        q.read = (q.read + 1) % RUT_QUEUE_SIZE;
        const TileType *type = tile_under(terrain, x, z, nullptr);
        if (!type)
            continue;
        const ErosionParams &e = type->erosion;
        float force = std::sqrt(fx * fx + fz * fz);
        if (!(force > 0))
            continue;
        float d = (float)ramp(force, e.lower, e.upper) * e.displacement;
        // Earth goes the way the tyre pushed the ground.
        float tx = x - fx / force * d, tz = z - fz / force * d;
        if (terrain_height(terrain, tx, tz) - terrain_height(terrain, x, z) > d * e.max_slope)
            continue; // not up a slope steeper than the tile's steepest
        float a = (erode / 2048.0f) * e.depth;
        terrain_bump(terrain, x, z, e.radius, -a);
        terrain_bump(terrain, tx, tz, e.radius, a);
    }
    terrain_bumps_end(terrain);
}
