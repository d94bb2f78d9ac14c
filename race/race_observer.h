// How the game around the race hears what happened in it. Each consumer (the
// renderer, the engine sound, the network client, the main loop, the auto pilot)
// adds one observer table; every added table hears every event, in the order they
// were added. Members left null do nothing.
#pragma once

struct Racer;

struct RaceObserver {
    // Loading-screen text ("Resetting...", "Loading track...", "Loading bikes...").
    void (*status_text)(const char *text);
    // A track was loaded, or is about to be freed (track() and timing_tables() are
    // still intact during the call).
    void (*track_loaded)();
    void (*track_freed)();
    // A racer was created in a slot, or is about to be freed.
    void (*racer_created)(int slot, const Racer *racer);
    void (*racer_freed)(int slot, const Racer *racer);
    // A racer was put on the grid or back at a start (time trial): whatever was kept
    // of its race so far (a path, a line being recorded, a pose) starts over.
    void (*racer_reset)(int slot, Racer *racer);
    // new_race has finished: every racer is placed and the driven slot is chosen.
    void (*race_started)();
    // A new track is about to be loaded (after the old one was freed).
    void (*track_loading)();
};

enum { RACE_OBSERVERS = 8 };

// Adds a table (copied; at most RACE_OBSERVERS). Adding the same table again
// replaces its copy. False when there is no room.
bool race_add_observer(const RaceObserver *observer);
void race_remove_observer(const RaceObserver *observer);
