// The game clock.
#include "core/game_clock.h"

// Starts at zero; only game_clock_reset brings it back there.
static double clock_seconds = 0;

double game_clock()
{
    return clock_seconds;
}

void game_clock_advance(double seconds)
{
    clock_seconds += seconds;
}

void game_clock_reset()
{
    clock_seconds = 0;
}
