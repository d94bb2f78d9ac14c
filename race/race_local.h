// Shared by the race's own files (race/) and its tests: the one RaceState record as
// a writer sees it. Everyone else reads race_state() and changes the race only
// through the setters of race.h.
#pragma once

#include <cstdint>

#include "race/race.h"

RaceState &race_state_edit();

// Seeking back in a demo: every racer forgets the gates it passed after frame, the
// results are no longer final and the running order is rebuilt.
void race_rewind_gates(int32_t frame);
// Network race: the false-start rule for the local rider, before its step.
void false_start_check(Racer *racer);
