// Shared by the race's own files (race/) and its tests: the one RaceState record as
// a writer sees it, and what the race's files (race.cpp: the record, observers and
// new_race; grid.cpp; time_trial.cpp; race_step.cpp) call in each other. Everyone
// else reads race_state() and changes the race only through the setters of race.h.
#pragma once

#include <cstdint>

#include "core/constants.h"
#include "race/race.h"
#include "race/race_observer.h"

RaceState &race_state_edit();

// In a network warm-up the peers are shown a second (less one tick) behind, where
// their reports have surely arrived; the starting gates stay up as long for them.
constexpr int WARMUP_DELAY = TICK_RATE - 1;

// The racer in a slot as the race changes it, null when the slot is empty. The race
// created every racer it holds; everyone else sees them const through race_state().
Racer *race_racer(int slot);
// The racer in a slot when it has a body to simulate (a record without bodies, as
// the main loop's tests make, is left alone).
Racer *race_bodied(int slot);
// The auto pilot's table, every member set.
const RaceAutoPilot &race_auto_pilot();
// The added observers' tables, every member set.
const RaceObserver *race_observers(int *count);
// Calls one member of every observer: race_tell(&RaceObserver::racer_created, slot, r).
template <typename Member, typename... Args> void race_tell(Member member, Args... args)
{
    int count;
    const RaceObserver *tables = race_observers(&count);
    for (int i = 0; i < count; i++)
        (tables[i].*member)(args...);
}

// Creates the racer for one slot from its lineup code. Returns null for an empty
// slot; *kind says how it is driven.
Racer *race_create_slot(int slot, int code, int *next_personality, int *next_demo_rider,
                        ControlKind *kind);
// Frees every racer but slot 0 and makes those slots Replayed (time trial).
void race_keep_only_rider();

// The grid (grid.cpp): a racer put at its slot's place; the starting gates'
// statues as the track placed them (read again when the track changed); the bars
// falling after the start.
void race_place_slot(int slot, Racer *racer, ControlKind kind);
void race_remember_gate_bases();
// The contacts' news that a racer touched a statue in a tick, and the last tick
// each statue was touched in this race (-1 never): a gate leaned on holds.
void race_statue_touched(int statue, int32_t tick);
int32_t race_statue_touched_tick(int statue);
void race_drop_starting_gates();

// A racer's front wheel against the gates; a crossing changes the running order.
void race_check_racer_gates(Racer *racer);
// Seeking back in a demo: every racer forgets the gates it passed after frame, the
// results are no longer final and the running order is rebuilt.
void race_rewind_gates(int32_t frame);
// Network race: the false-start rule for the local rider, before its step.
void false_start_check(Racer *racer);

// The time trial's laps: counted before each step, and a lap that ended in it
// closed after it.
void time_trial_count_laps();
void time_trial_lap_end();
