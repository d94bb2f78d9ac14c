// Back to track: the rider ridden from this machine, off the course area, asks to
// be set back on the course at the last checkpoint it passed.
#pragma once

#include <cstdint>

struct Racer;

enum BackToTrack {
    BACK_PUT_BACK,    // set on the course (in a race, held there for a few seconds)
    BACK_ON_COURSE,   // still on the course area: nothing done, a message says so
    BACK_NOT_STARTED, // before the start: nothing done, a message says so
    BACK_CRASHED,     // down: nothing done until the rider is back on the bike
    BACK_NOT_RIDDEN,  // a replay, an empty or finished slot, one not ridden here
};

// The request for the rider of a slot. Only a rider ridden from here (the slot's
// kind LocalRider) is ever moved: a replay has none. Off the course area is beyond
// the height field, far from every stretch of the course for 3 s or more, or, in a
// race, past no gate for a minute.
BackToTrack back_to_track(int slot);

// The race's own calls: a slot's state afresh (its rider put on the grid), a local
// rider's distance from the course once a tick, and the hold after a put-back
// (brakes on, throttle closed; true while it lasts).
void back_to_track_reset(int slot);
void back_to_track_watch(Racer *racer);
bool back_to_track_hold(Racer *racer);
// Ticks the rider of a slot is still held after a put-back.
int32_t back_to_track_held(int slot);
