// The rider's bike setup in a racer: the setup a racer starts with, writing the
// setup (core/bike_setup.h) into a racer with the rule that the mechanic cannot
// work on a moving bike, and gear selection.
#pragma once

#include "core/bike_setup.h"

struct BikeModel;
struct Racer;

// The setup block a racer starts with, before any apply_setup.
void set_default_racer_setup(Racer *racer);
// A racer whose bodies exist put back on that setup, its rider's mass spread with
// it: how a computer rider rides when it was given the player's setup.
void restore_default_racer_setup(Racer *racer);

// Writes the current setup into the racer. Refused while the frame moves faster
// than 0.125 ft/s; a second refusal within 10 s of game time tells the player the
// mechanic can't keep up. The arcade flag stays off where the game mode forbids it.
// True when applied.
bool apply_setup(Racer *racer, bool arcade_allowed);
// The same with the frame's speed given (ft/s).
bool apply_setup_at_speed(Racer *racer, double frame_speed, bool arcade_allowed);
// Forgets earlier refusals, so the next one is silent again.
void setup_forget_refusals();
// Parts of apply_setup the setup menus apply on their own, at once and whether the
// bike moves or not: the assist values, and the flags of the choice settings.
void apply_assist_settings(Racer *racer);
void apply_setup_flags(Racer *racer, bool arcade_allowed);

// Stock teeth plus an adjustment of at most two either way, never under 3.
int adjusted_sprocket(int stock_teeth, double adjustment);

// A shift request of -1, 0 or +1. Acts only when it differs from the previous
// request and never while crashed; the gear moves by the request within the gears
// the bike has.
void request_shift(Racer *racer, int request);

// Parts that need the rigid bodies. Until the racer's bodies exist these do
// nothing: the speeds are 0 and the masses are left alone.
double racer_frame_speed(const Racer *racer);   // ft/s
double racer_forward_speed(const Racer *racer); // ft/s along the frame's -z
void apply_rider_mass_distribution(Racer *racer, double distribution);
