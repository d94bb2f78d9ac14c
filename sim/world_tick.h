// One tick of the physics world for a set of racers: every active racer's contacts
// with the ground and the track's objects, then every pair of them (fastest first),
// the world step, then each racer's own step in slot order. The race runs its game
// step through this, and so do the headless tools, so a benchmark measures what the
// game runs.
#pragma once

#include "core/constants.h"
#include "sim/step.h"

struct Racer;
struct Terrain;

// The contacts of one racer with a terrain (null, or the loaded track's: the loaded
// track's terrain and objects) and with the loaded track's static objects. True when
// anything touched.
bool racer_contacts_on(Racer *racer, const Terrain *terrain);

// What the caller does inside the tick; every member may be null.
struct WorldTickCalls {
    // Makes the tick's contacts instead of the racer-against-track and pair contacts
    // (a network race collides only the local rider with its peers).
    void (*contacts)() = nullptr;
    // Between the contacts and the world step (the roost thrown from this tick's
    // contacts), and just after the world step (erosion from its forces).
    void (*before_world_step)() = nullptr;
    void (*after_world_step)() = nullptr;
    // Just before and just after one racer's step (its inputs for the step; what the
    // step did, such as gate crossings).
    void (*before_step)(Racer *racer) = nullptr;
    void (*after_step)(Racer *racer) = nullptr;
    // A racer touched a track object (track().statues index) in this tick's contacts.
    void (*statue_touched)(int statue, int tick) = nullptr;
};

// racers[0..count) in slot order; null entries are skipped. ctx->terrain null
// means the loaded track's terrain for the contacts (and flat ground at 0 for the
// laws that read heights when no track is loaded). Two racers that have touched for
// TANGLE_TICKS while all but stopped have fallen into each other: they pass through
// each other (their tangled_with slots, Racer::gates.slot) until they are apart.
// False, with nothing done, when a racer's bodies are beyond what the world step can
// integrate (racer_bodies_sane): the physics library would stop the program inside
// the step, so the caller ends what it runs instead.
bool world_tick(Racer *const *racers, int count, const StepContext *ctx,
                const WorldTickCalls *calls = nullptr);

constexpr int TANGLE_TICKS = 3 * TICK_RATE;
constexpr double TANGLE_SPEED = 10; // ft/s
