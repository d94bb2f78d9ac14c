// Hosting a race from the Multiplayer menu: the game starts the race server
// (ruttmoor-server) on this machine with the New Race settings and connects to it,
// so players on one network race without a command line. The server lives as long
// as the game that started it, or until it is hosted again.
#pragma once

#include <string>

enum { HOST_PORT = 19800 };

// Starts the server (stopping one hosted before) on the track, laps and minutes
// given, and connects to it. False, with the reason for the menu in *why, when
// the server could not be started.
bool host_race_start(const char *track, int laps, int minutes, std::string *why);
// A hosted server is running.
bool host_race_running();
// Once a frame: a hosted server that stopped by itself is reported once.
void host_race_tick();
// Leaves the race and stops the hosted server (quitting, or hosting again).
void host_race_stop();
