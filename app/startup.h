// The program's entry: start-up in its fixed order, the main loop, and shutdown in
// the reverse order.
#pragma once

// Returns the process exit status.
int game_main(int argc, char **argv);
// Every consumer of the race's news adds its one observer table, in the order they
// hear it: the auto pilot, the renderer, the engine sound, the main loop. False when
// one finds no room: the problem, naming whose table it was, is on standard error
// and in the log, and the game does not start.
bool startup_observe_races();
