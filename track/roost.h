// Roost particles: earth and water thrown by the tyres, a fixed pool of
// TRACK_PARTICLES that fly under gravity and drag until they fall below the ground.
// Each particle moves the billboard the track reserved for it when it was loaded
// (Track::particle_first on), with the size, growth, colour and fade of the tile's
// roost slot that threw it; the particles have no effect on the simulation. The
// wheels that throw them are the simulation's (sim/roost.h).
#pragma once

#include "track/track.h"

struct RoostParticle {
    float position[3]; // ft
    float velocity[3]; // ft/s
    int billboard;     // the billboard it moves; outside the table when there is none
    int tile, slot;    // the tile type and its roost slot that threw it
    int next;          // the next in its list, -1 at the end
};

// Takes a particle from the free list and puts it at the head of the active list,
// with its billboard shown at the position. False when every particle is in flight.
bool spawn_particle(const float position[3], const float velocity[3], int tile, int slot);
// One tick of flight for every particle in flight (after every racer's step). A
// particle that falls below the ground, leaves the field or goes beyond what a
// float holds is put back on the free list and its billboard hidden.
void update_particles();
// Every particle back on the free list in pool order, every billboard hidden (a new
// race).
void clear_particles();
// How many are in flight, and a particle of the pool (tests, tools).
int particles_in_flight();
const RoostParticle &roost_particle(int index);
// The index of the first particle in flight (-1: none) and of the first free one.
int particles_first_active();
int particles_first_free();
