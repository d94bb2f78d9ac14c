// How the game around the race hears what happened in it. Each consumer (the
// renderer, the engine sound, the main loop, the auto pilot; the network client,
// the console and the editor as they come) adds one observer table at start-up and
// dispatches inside itself; every added table hears every event, in the order they
// were added. Tables are written with named members, and members left null do
// nothing.
#pragma once

struct Racer;

struct RaceObserver {
    // Whose table this is ("render", "sound", ...): a table that finds no room is
    // reported by this name.
    const char *name = nullptr;
    // Loading-screen text ("Resetting...", "Loading track...", "Loading bikes...").
    void (*status_text)(const char *text) = nullptr;
    // A track was loaded, or is about to be freed (track() and timing_tables() are
    // still intact during the call).
    void (*track_loaded)() = nullptr;
    void (*track_freed)() = nullptr;
    // A racer was created in a slot, or is about to be freed.
    void (*racer_created)(int slot, const Racer *racer) = nullptr;
    void (*racer_freed)(int slot, const Racer *racer) = nullptr;
    // A racer was put on the grid or back at a start (time trial): whatever was kept
    // of its race so far (a path, a line being recorded, a pose) starts over.
    void (*racer_reset)(int slot, Racer *racer) = nullptr;
    // new_race has finished: every racer is placed and the driven slot is chosen.
    void (*race_started)() = nullptr;
    // A new track is about to be loaded (after the old one was freed).
    void (*track_loading)() = nullptr;
};

// Room for the game's consumers (render, sound, the main loop, the auto pilot, the
// network, the console and the editor) and one more.
enum { RACE_OBSERVERS = 8 };

// Adds a table (copied). Adding the same table again replaces its copy. False when
// every place is taken: the table is not added, and race_observer_failure() says
// whose it was. A consumer that cannot hear the race must not run without it, so
// start-up stops then.
[[nodiscard]] bool race_add_observer(const RaceObserver *observer);
void race_remove_observer(const RaceObserver *observer);
// Why the last refused table was refused, naming its consumer ("" when none was).
const char *race_observer_failure();
