// The roost particle pool: two singly linked lists (free and in flight) over a
// fixed array, so a race allocates nothing for its roost. A spawned particle goes
// to the head of the active list, a landed one to the head of the free list.
#include "track/roost.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/constants.h"
#include "track/terrain.h"
#include "track/track_local.h"

namespace
{

struct Pool {
    RoostParticle particles[TRACK_PARTICLES];
    int free_head;
    int active_head;
    int active;
};

Pool pool = [] {
    Pool p{};
    for (int i = 0; i < TRACK_PARTICLES; i++) {
        p.particles[i].next = i + 1 < TRACK_PARTICLES ? i + 1 : -1;
        p.particles[i].billboard = i;
    }
    p.free_head = 0;
    p.active_head = -1;
    return p;
}();

// The billboard a particle moves; null when the track has none for it.
Billboard *billboard_of(Track &t, const RoostParticle &p)
{
    int b = t.particle_first + p.billboard;
    if (p.billboard < 0 || p.billboard >= TRACK_PARTICLES || t.particle_first < 0 ||
        b >= (int)t.billboards.size())
        return nullptr;
    return &t.billboards[b];
}

// The slot that threw a particle; null when the track's tiles no longer have it.
const RoostType *slot_of(const Terrain *t, const RoostParticle &p)
{
    if (!t || p.tile < 0 || p.tile >= (int)t->tiles.size() || p.slot < 0 || p.slot >= ROOST_SLOTS)
        return nullptr;
    return &t->tiles[p.tile].roost[p.slot];
}

bool outside_field(const Terrain *t, const float position[3])
{
    for (int k = 0; k < 3; k++) {
        if (!std::isfinite(position[k]) || std::fabs(position[k]) > 1e7f)
            return true;
    }
    return t && (position[0] < 0 || position[2] < 0 || position[0] > t->extent ||
                 position[2] > t->extent);
}

// True when a point inside the field is surely above the ground: higher, with a
// margin for rounding, than all four samples of its cell, which bound the plane
// terrain_height interpolates there. Most particles in flight are, so the exact
// height is looked up only near the ground.
bool surely_above(const Terrain *t, const float position[3])
{
    int n = t->grid_size;
    if (n < 2 || !(t->cell > 0) || t->heights.size() != (size_t)n * n)
        return false;
    int i = std::clamp((int)(position[0] / t->cell), 0, n - 2);
    int j = std::clamp((int)(position[2] / t->cell), 0, n - 2);
    const float *row = &t->heights[(size_t)j * n + i];
    float top = std::max(std::max(row[0], row[1]), std::max(row[n], row[n + 1]));
    return position[1] > top + 0.01f + std::fabs(top) * 1e-5f;
}

} // namespace

bool spawn_particle(const float position[3], const float velocity[3], int tile, int slot)
{
    if (pool.free_head < 0)
        return false;
    int i = pool.free_head;
    RoostParticle &p = pool.particles[i];
    pool.free_head = p.next;
    for (int k = 0; k < 3; k++) {
        p.position[k] = position[k];
        p.velocity[k] = velocity[k];
    }
    p.tile = tile;
    p.slot = slot;
    Track &tr = track_edit();
    const RoostType *r = slot_of(tr.terrain, p);
    if (Billboard *b = billboard_of(tr, p)) {
        b->x = position[0], b->y = position[1], b->z = position[2];
        b->size_a = r ? r->size : 0;
        b->texture_name = r ? r->texture : nullptr;
        for (int k = 0; k < 4; k++)
            b->tint[k] = r ? r->color[k] : 0;
    }
    p.next = pool.active_head;
    pool.active_head = i;
    pool.active++;
    return true;
}

void update_particles()
{
    Track &tr = track_edit();
    const Terrain *t = tr.terrain;
    const float dt = (float)TICK;
    int previous = -1;
    for (int i = pool.active_head; i >= 0;) {
        RoostParticle &p = pool.particles[i];
        int next = p.next;
        const RoostType *r = slot_of(t, p);
        float drag = r ? r->drag : 0;
        for (int k = 0; k < 3; k++)
            p.position[k] += p.velocity[k] * dt;
        for (int k = 0; k < 3; k++)
            p.velocity[k] -= p.velocity[k] * (drag * dt);
        p.velocity[1] -= 32 * dt;
        Billboard *b = billboard_of(tr, p);
        if (b) {
            b->x = p.position[0], b->y = p.position[1], b->z = p.position[2];
            if (r) {
                b->size_a += r->grow * dt;
                for (int k = 0; k < 4; k++)
                    b->tint[k] = (uint8_t)std::clamp((int)b->tint[k] + (int)r->fade[k], 0, 255);
            }
        }
        // Outside the field there is no ground to land on: the particle is gone.
        bool landed = outside_field(t, p.position) ||
                      (p.velocity[1] < 0 && t && !surely_above(t, p.position) &&
                       terrain_height(t, p.position[0], p.position[2]) > p.position[1]);
        if (!landed) {
            previous = i;
            i = next;
            continue;
        }
        if (b)
            b->texture_name = nullptr;
        if (previous < 0)
            pool.active_head = next;
        else
            pool.particles[previous].next = next;
        p.next = pool.free_head;
        pool.free_head = i;
        pool.active--;
        i = next;
    }
}

void clear_particles()
{
    Track &tr = track_edit();
    for (int i = 0; i < TRACK_PARTICLES; i++) {
        RoostParticle &p = pool.particles[i];
        p.next = i + 1 < TRACK_PARTICLES ? i + 1 : -1;
        if (Billboard *b = billboard_of(tr, p))
            b->texture_name = nullptr;
    }
    pool.free_head = 0;
    pool.active_head = -1;
    pool.active = 0;
}

int particles_in_flight()
{
    return pool.active;
}

const RoostParticle &roost_particle(int index)
{
    return pool.particles[std::clamp(index, 0, TRACK_PARTICLES - 1)];
}

int particles_first_active()
{
    return pool.active_head;
}

int particles_first_free()
{
    return pool.free_head;
}
