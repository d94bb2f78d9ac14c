// The few numbers every layer of the game counts in. Each has this one name; a rule
// that means "one second of ticks" or "every racer slot" says so through them.
#pragma once

// The simulation runs at a fixed rate: every frame count in the race, the demos and
// the replay history is in these ticks.
constexpr int TICK_RATE = 128;           // ticks per second
constexpr double TICK = 1.0 / TICK_RATE; // seconds per tick

// A race has this many racer slots (the grid's starting gates, the series' entrants
// and the riders a demo may hold are all one per slot); NO_SLOT is "no racer".
constexpr int RACER_SLOTS = 160;
constexpr int NO_SLOT = RACER_SLOTS;
