// The game clock: the sum of every frame's game-time advance, in seconds.
#pragma once

double game_clock();
void game_clock_advance(double seconds);
void game_clock_reset();
