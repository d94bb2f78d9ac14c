// What the engine sound needs from the simulation, taken once per frame: a racer's
// engine speed, torque and motion as plain values, and the listener at a rider's
// first-person eye. The synthesis itself never reads a Racer.
#pragma once

#include "sound/engine_sound.h"

struct Racer;

// Engine speed and torque, and the frame body's position and velocity; volume 0.
EngineFeed engine_feed(const Racer *racer);
// The first-person eye of the rider body (height 0..1 between the low and the high
// eye point), its right axis and the rider body's velocity.
SoundListener rider_listener(const Racer *racer, double first_person_height);
