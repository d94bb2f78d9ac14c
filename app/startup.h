// The program's entry: start-up in its fixed order, the main loop, and shutdown in
// the reverse order.
#pragma once

// Returns the process exit status.
int game_main(int argc, char **argv);
