// What the wheels do to the ground: the roost they throw (particles of the track's
// pool, track/roost.h) and the ruts they dig. Both read the tile under each wheel's
// contact (its roost slots and erosion parameters, track/terrain.h) and run inside
// the game step: the roost before the world step, from the contacts just made, and
// erosion after it, from the forces the step applied. The roost draws its random
// numbers from the program's one generator in a fixed order, so the same race with
// the same roost limit throws the same particles.
#pragma once

struct Racer;
struct Terrain;

// Both wheels' roost for one racer: the front wheel's spread capped at pi/8, then
// the rear wheel's at 2 pi. roost_limit is the most particles in flight (0..1000):
// a slot throws at most limit / 100 particles a tick (one more, by chance, for the
// rest of the hundred). contacts_valid: the racer's wheel records are this tick's;
// otherwise each wheel is tested against the ground here, without a joint.
// frame picks the side each splash particle goes to.
void emit_roost(Racer *racer, const Terrain *terrain, int roost_limit, int frame,
                bool contacts_valid);

// Queues the point one wheel pushed in the world step just taken, with the force
// of its contact joint scaled by how fast the wheel moves; nothing when the wheel is
// off the ground, its joint gave no force, the force is too small to move earth or
// the queue is full.
void record_rut(Racer *racer, const Terrain *terrain, int wheel);

// Records both wheels' ruts and erodes up to four of the oldest queued points that
// the bike is at least 10 ft from: earth dug at the point and piled where the tyre
// pushed it, unless that place is higher than the tile's steepest slope allows.
// erode is the race's factor (0..100); the terrain changes by terrain_bump.
void erode_racer(Racer *racer, Terrain *terrain, float erode);
