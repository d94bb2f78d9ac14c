// Programs run beside the game (the race server it hosts): started, watched and
// stopped. Kept apart from vrak.h: only the few that start programs include it.
#pragma once

#include <string>
#include <vector>

// A child program: started with its arguments (args[0] is the program's path), its
// output into log_path (appended; null: the game's own). The handle is 0 when it
// could not be started.
typedef int VrakChild;
VrakChild vrak_child_start(const std::vector<std::string> &args, const char *log_path);
// Still running; a child that ended is collected and its handle forgotten.
bool vrak_child_running(VrakChild child);
// Asks it to stop (SIGTERM) and waits up to `seconds` for it, then kills it. True
// when it stopped of itself.
bool vrak_child_stop(VrakChild child, double seconds);
