// The rider's limbs as the simulation and the drawing code share them: where his
// arms and legs attach on the rider body, the grips and footpegs they reach for on
// the bike, the limb lengths, and where his feet go (on the pegs, dabbing to the
// ground, flying off in a crash). The crash sequence hangs its leg points from the
// feet; the skeleton that draws the rider reaches for the same points.
#pragma once

#include "sim/racer.h"

struct Terrain;

// Points of every catalogue entry, in feet. Side 1 (index 0) is the -x side.
// Rider-body coordinates: the shoulder ends of the arms, the hips, the neck.
constexpr double RIDER_ARM_ROOTS[2][3] = {{-0.556, 0.580375, -0.654514},
                                          {0.556, 0.580375, -0.654514}};
constexpr double RIDER_HIPS[2][3] = {{-0.269, -0.570887, 0.670607}, {0.269, -0.570887, 0.670607}};
constexpr double RIDER_NECK[3] = {0, 0.808383, -0.943369};
// The handlebar grips on the fork upper body, the footpegs on the frame body.
constexpr double RIDER_GRIPS[2][3] = {{-1.097, 1.145, 0.753}, {1.097, 1.145, 0.753}};
constexpr double RIDER_PEGS[2][3] = {{-0.6, -0.557, 0.584}, {0.6, -0.557, 0.584}};
constexpr double RIDER_UPPER_ARM = 0.9, RIDER_FOREARM = 1.15;
constexpr double RIDER_THIGH = 1.328, RIDER_SHIN = 1.701;

struct FootTargets {
    double feet[2][3]; // world positions
    double weights[2]; // 0..1: how far each foot follows the ground or a leg point
};

// Where the feet go now. Reads the frame, the rider body, crash_countdown,
// dab_anim and the leg points; terrain null is flat ground at height 0.
void foot_targets(const Racer *racer, const Terrain *terrain, FootTargets *out);
