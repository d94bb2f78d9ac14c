// The world tick. Contacts are made before the world step because they are joints
// of the contact group that the step consumes; each racer's step comes after it,
// because its forces and motors are for the next step and it reads what this one
// did (joint feedback, velocities).
#include "sim/world_tick.h"

#include <vector>

#include "sim/contact.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

bool racer_contacts_on(Racer *racer, const Terrain *terrain)
{
    if (!racer)
        return false;
    if (!terrain || terrain == track_terrain())
        return racer_contacts(racer);
    bool any = wheel_terrain_contact(racer, terrain, CONTACT_FRONT, true);
    any |= wheel_terrain_contact(racer, terrain, CONTACT_REAR, true);
    any |= part_terrain_contacts(racer, terrain, true);
    if (track_directory())
        any |= static_object_contacts(racer);
    return any;
}

// The active racers of a tick with their speeds and reaches, fastest first; the
// storage is kept between ticks so that a tick allocates nothing.
struct Collider {
    Racer *racer;
    double speed;
    double reach;
};
static std::vector<Collider> colliders;

// A pair that fell into each other passes through until the two are out of reach.
static bool tangled(const Collider &a, const Collider &b)
{
    Racer *ra = a.racer, *rb = b.racer;
    if (ra->tangled_with != rb->gates.slot && rb->tangled_with != ra->gates.slot)
        return false;
    if (!racers_out_of_reach(ra, a.reach, rb, b.reach))
        return true;
    if (ra->tangled_with == rb->gates.slot)
        ra->tangled_with = -1;
    if (rb->tangled_with == ra->gates.slot)
        rb->tangled_with = -1;
    return false;
}

static void collide(Racer *const *racers, int count, const Terrain *terrain, int tick)
{
    colliders.clear();
    for (int i = 0; i < count; i++) {
        Racer *r = racers[i];
        if (!r || !is_racer_active(r))
            continue;
        racer_contacts_on(r, terrain);
        colliders.push_back({r, racer_frame_speed(r), racer_reach(r)});
    }
    // Insertion sort: at most 160 entries, stable for equal speeds.
    for (size_t i = 1; i < colliders.size(); i++) {
        Collider c = colliders[i];
        size_t j = i;
        for (; j > 0 && colliders[j - 1].speed < c.speed; j--)
            colliders[j] = colliders[j - 1];
        colliders[j] = c;
    }
    // Pairs too far apart to touch are passed over before any part is looked at;
    // they would find nothing, so the contact rules would do nothing either.
    for (size_t i = 0; i < colliders.size(); i++) {
        for (size_t j = i + 1; j < colliders.size(); j++) {
            const Collider &ca = colliders[i], &cb = colliders[j];
            Racer *a = ca.racer, *b = cb.racer;
            if (tangled(ca, cb) || racers_out_of_reach(a, ca.reach, b, cb.reach))
                continue;
            RiderTouch touch = rider_contacts(a, b, rider_contact_mode(a, b, tick), false);
            rider_contact_rules(a, b, touch, tick);
            bool touched = touch.a_parts || touch.b_parts;
            if (touched && tick - a->touch_run_frame >= TANGLE_TICKS &&
                tick - b->touch_run_frame >= TANGLE_TICKS && racer_frame_speed(a) < TANGLE_SPEED &&
                racer_frame_speed(b) < TANGLE_SPEED) {
                a->tangled_with = b->gates.slot;
                b->tangled_with = a->gates.slot;
            }
        }
    }
}

bool world_tick(Racer *const *racers, int count, const StepContext *ctx,
                const WorldTickCalls *calls)
{
    if (!physics_world_exists())
        return true;
    for (int i = 0; i < count; i++) {
        if (racers[i] && !racer_bodies_sane(racers[i]))
            return false;
    }
    const Terrain *terrain = ctx ? ctx->terrain : nullptr;
    int tick = ctx ? ctx->tick : 0;
    contacts_begin_tick(tick, calls ? calls->statue_touched : nullptr);
    if (calls && calls->contacts)
        calls->contacts();
    else
        collide(racers, count, terrain, tick);
    if (calls && calls->before_world_step)
        calls->before_world_step();
    physics_world_step();
    if (calls && calls->after_world_step)
        calls->after_world_step();

    // The step's laws read heights from the terrain the contacts used.
    StepContext local = ctx ? *ctx : StepContext{};
    if (!local.terrain)
        local.terrain = track_terrain();
    for (int i = 0; i < count; i++) {
        Racer *r = racers[i];
        if (!r)
            continue;
        if (calls && calls->before_step)
            calls->before_step(r);
        racer_step(r, &local);
        if (calls && calls->after_step)
            calls->after_step(r);
    }
    return true;
}
