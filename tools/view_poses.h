// The viewer's poses: racers ridden by a control script on flat ground, and the
// built-in rides that bring a bike to the poses worth looking at.
#pragma once

#include <vector>

#include "tools/sim_tool.h"

struct Racer;
struct Terrain;

// How a ride begins: the bike let go this high above the ground (ft), its nose
// turned up about the rear tyre's contact (degrees), already rolling forward at
// this speed (ft/s).
struct PoseStart {
    double height = 0, pitch = 0, speed = 0;
};

// The script, the start and the moment (s) of a built-in pose: "rest", "ride",
// "lean", "wheelie", "crash". False for another name.
bool builtin_pose(const char *name, std::vector<ControlLine> *script, PoseStart *start, double *at);
// Stands a racer on flat ground at height 0 at x, z facing -z, then starts it as
// given.
void start_racer(Racer *racer, double x, double z, const PoseStart &start);
// Rides every racer with the same script for `seconds` of simulated time, as the
// game's world tick does.
void ride_racers(const std::vector<Racer *> &racers, const Terrain *terrain,
                 const std::vector<ControlLine> &script, double seconds);
