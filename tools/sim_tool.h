// What the commands of ruttmoor-sim share across its source files: the exit
// statuses, the track load with its messages, the setup keys, placing a racer and
// the clutch lever. sim_main.cpp owns these; sim_bench.cpp runs "bench".
#pragma once

#include <cstdio>
#include <vector>

struct Racer;
struct RacerInput;
struct Terrain;

enum {
    EXIT_DONE = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
};

// The data check and the track load every command needs. False after the reason
// has been printed.
bool load_track_for_command(const char *directory);
// The bike setup as the game has it at start-up (defaults and the stability
// preset); ride and race start from it.
void reset_setup_as_game();
// Computer riders race with their bike's own setup, as the racer was made (normal
// physics, none of the player's settings: restore_default_racer_setup). new_race
// gives the player's setup to the racer the camera follows even when it is a
// computer rider (with the game's defaults that means arcade physics); the tools
// put such a rider back on its own setup, so that a field of computer riders rides
// alike, and the seeding rider rides as the riders who will use its lines.
void followed_rides_as_computer_rider();
// KEY=VALUE onto the rider's setup. False after the reason has been printed.
bool set_setup_value(const char *assignment);

// One line of a control script: the inputs that hold from time t on.
struct ControlLine {
    double t; // s from the start, never less than the line before
    float throttle, front_brake, rear_brake, steer, clutch_lever, dab, back_up, lean;
    int shift; // -1, 0, +1
};
// Reads a control script; false after the reason has been printed.
bool read_control_script(const char *path, std::vector<ControlLine> *out);
// A script line as one tick of inputs for a racer (its clutch lever moved from the
// racer's present engagement).
RacerInput control_input(const ControlLine &line, const Racer *racer);
// Endless flat ground at height 0 with one tile type of the given friction.
void make_flat_terrain(Terrain *t, float friction);

// A point of a track's "route", the racing line the track generator drew.
struct RoutePoint {
    double x, z, speed; // ft, ft, ft/s
};
// Reads "@<track>/route"; false when it is missing or too short.
bool read_route(const char *track, std::vector<RoutePoint> *out);

// The help texts (sim_help.cpp). print_tool_help with a null command gives the
// overview; false when the command is unknown.
bool print_tool_help(const char *command, FILE *out);
void print_tool_usage(FILE *out);
// The command's usage line, or every command's when it is unknown.
void print_command_usage(const char *command, FILE *out);
void print_tool_version(FILE *out);
// True when the name is a bike of the catalogue; otherwise says so on standard error.
bool known_bike(const char *name);

// --record-audio (sim_audio.cpp): the engines of ride or race recorded as the game
// records them, heard from the followed slot. Open (false after the reason was
// printed) before the racers' engine sounds are made; sim_audio_tick before each
// tick (the frame's engine sound updates when a frame is due, the tick log);
// sim_audio_after_tick after it (one mixed block appended); close frees the engine
// sounds (false when the file could not be written). A camera of the loaded track
// (0 the first; -1 none) hears the engines instead of the followed rider's seat.
bool sim_audio_open(const char *path, const char *tick_log, int camera = -1);
void sim_audio_tick(int tick, const Racer *const *racers, int count, int followed,
                    bool (*absent)(int slot));
void sim_audio_after_tick();
bool sim_audio_close();

// "bench" and its options; the exit status.
int run_bench(char **args);
// "online": riders through a game server.
int run_online(char **args);
// "race" and its options; the exit status.
int run_race(char **args);
// The race's "result POS NUMBER BIKE LAPS TOTAL_S BEST_LAP BEST_S PENALTY_S" lines,
// in the running order (the final results once the race has them).
void print_results();
// "seed": the learnt lines a track ships with.
int run_seed(char **args);
// "export-pov" (sim_export.cpp).
int run_export_pov(char **args);
