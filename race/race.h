// The race: the one RaceState record, setting up a race (grid, personalities, time
// trial) and the fixed-rate game step that advances every bike on the track.
// Readers get the record through race_state() as a const view; the few changes made
// from outside go through the setters below.
#pragma once

#include <cstdint>

#include "core/constants.h"

struct Racer;
struct RacerInput;

enum {
    NOT_KNOWN_LAPS = 1000000, // halfway_lap / total_laps before they are known
};

enum ControlKind {
    LocalRider = 0, // inputs from this machine
    Replayed = 1,   // pose taken from the replay history
    AutoPilot = 2,  // inputs from the auto pilot
};

// Lineup codes given to new_race, one per slot.
enum {
    LINEUP_DEMO_RIDER = 0,
    LINEUP_LOCAL = 1,
    LINEUP_AUTO_PILOT = 2,
    LINEUP_AUTO_125 = 3,
    LINEUP_AUTO_250 = 4,
    LINEUP_NETWORK = 5,
    LINEUP_NUMBER = 1000, // 1000 + n: the auto pilot with bike number n
};

struct OrderEntry {
    int32_t slot;
    int32_t gates_passed;
    int32_t time; // frame of the last gate passed (0 if none); + penalty in results
};

struct RaceState {
    int32_t frame;        // advanced by one at the end of every game step
    int32_t start_frame;  // the starting gate drops (race clock zero)
    int32_t five_seconds; // 5 s of ticks
    int32_t duration;     // frames; 0 = race by laps only
    int32_t configured_laps;
    int32_t halfway_lap;              // NOT_KNOWN_LAPS until known
    int32_t total_laps;               // NOT_KNOWN_LAPS in a timed race before the time runs out
    const Racer *racers[RACER_SLOTS]; // changed only by the race (race_local.h)
    ControlKind kind[RACER_SLOTS];
    OrderEntry order[RACER_SLOTS];
    int order_count;
    OrderEntry results[RACER_SLOTS];
    int results_count;
    bool results_final;
    // The physics went beyond what it can integrate (a body flung out of range):
    // the race was stopped with a message and nothing moves until the next one.
    bool stopped;
    bool time_trial;
    // The slot driven from this machine (its inputs, the false-start rule, the network
    // contact rules); which racer the camera follows is the main loop's own choice.
    int32_t local_slot;
    int32_t false_start_hold;    // frames the local rider is still held
    float start_position[3];     // the local rider's frame after placement
    int32_t best_lap, last_lap;  // time-trial lap times in frames, 0 = none
    float gate_bar[RACER_SLOTS]; // per starting gate: 1 up, 0 down
    // Per slot, for the cutting penalty shown on the HUD and the series.
    int32_t penalty[RACER_SLOTS];    // frames added for cutting
    int32_t laps_taken[RACER_SLOTS]; // laps taken away for cutting
    int skill;                       // line file in use: 0 novice, 1 amateur, 2 expert
    bool network;                    // a network race (the client sets it)
    float off_course_bias;           // s, 10 unless a server sets it
    float off_course_scale;          // 1.5 unless a server sets it
    // Network race with the local rider in warm-up (server slot 160): it neither keeps
    // the race open nor counts towards the field's segment times. The client sets it.
    bool network_warmup;
    int roost_limit; // the race's RaceConfig::roost_limit
    float erode;     // the race's RaceConfig::erode
};

const RaceState &race_state();
// True while a track is loaded (a race can run).
bool race_track_loaded();
void race_set_track_loaded(bool loaded);
// The next race reads its track again even when it is the one loaded.
void race_force_reload();
// Marks every slot empty and Replayed.
void race_clear_slots();
// Where the racer of a slot lines up (ft, and the heading in radians): behind its
// starting gate, a row of the gate count every 10 ft; across the middle of the
// field on a track without gates.
void race_grid_position(int slot, double *x, double *z, double *heading);

// The narrow ways others change the race.
// Demo playback and seeking move the race clock.
void race_set_frame(int32_t frame);
// The network client: whether this is a network race and whether the local rider is
// in warm-up (server slot 160), and the off-course rule's values from the server.
void race_set_network(bool network, bool warmup);
void race_set_off_course_rules(float bias, float scale);
// A network peer passed race gate `gate` at `frame` (a gate time the server sent,
// or one a server was told): its time is stored and its gates passed become
// gate + 1. Out-of-range gates and empty slots are ignored. The caller then updates
// the running order.
void race_set_peer_gate(int slot, int gate, int32_t frame);
// The racer of a slot carries this bike number and rider name from now on (a
// rider's changed description, a headless client's riders named as the server
// knows them); the plate is cut to its 7 characters. An empty slot is ignored.
void race_set_racer_identity(int slot, const char *plate, const char *name);
// One tick of inputs for the racer in a slot, before the next game step: the local
// rider, ride scripts and network peers. An empty slot ignores them.
void race_set_input(int slot, const RacerInput &input);
// The racer of a slot takes the rider's setup again (the menus changed it), whole
// or only its assists or flags, or the catalogue's default setup (a tool's
// computer rider rides without the player's settings). An empty slot ignores it.
enum RiderSetupPart {
    RIDER_SETUP_ALL,
    RIDER_SETUP_ASSISTS,
    RIDER_SETUP_FLAGS,
    RIDER_SETUP_DEFAULT
};
void race_change_setup(int slot, RiderSetupPart part, bool arcade_allowed);
// A tool that rides a racer by its own hand between game steps (the line seeder
// gives it a path and drives it): the racer of a slot to change, null when empty.
Racer *race_racer_to_ride(int slot);

// The computer riders and their line learning, as the race sees them. The auto pilot
// sets the table once; members left null do nothing (a racer given a personality
// then gets personality 1, and no auto-align target is found).
struct RaceAutoPilot {
    // Save the lines of the skill in use; load those of a skill for a track.
    void (*save_lines)();
    void (*load_lines)(const char *track, int skill);
    void (*set_personality)(Racer *racer, const char *name);
    // One frame of driving, before the racer's own step.
    void (*step)(Racer *racer);
    // The auto-align target ahead on the track.
    bool (*align_target)(const Racer *racer, double out[3]);
};
// Copies the table; null puts the do-nothing defaults back.
void race_set_auto_pilot(const RaceAutoPilot *pilot);

// What to race, as the caller chose it (the menus, the command line, a tool or a
// test): the race reads no settings to learn it.
struct RaceConfig {
    // Track directory; null or empty races on the track already loaded.
    const char *track = nullptr;
    // RACER_SLOTS lineup codes, or null for a time trial.
    const int *lineup = nullptr;
    int laps = 1;
    int duration_frames = 0; // 0 = by laps only
    int skill = 0;           // line files: 0 novice, 1 amateur, 2 expert
    bool record_demo = false;
    // Play the demo chosen with open_demo: its track, race length and riders
    // replace the ones given here.
    bool play_demo = false;
    // The most roost particles in flight (StartupOptions::roost_limit). The roost
    // draws from the one random generator, so the same race needs the same limit.
    int roost_limit = 1000;
    // A network race: the server's start frame (-1: the race draws its own) and the
    // rider descriptions of the LINEUP_NETWORK slots (RACER_SLOTS entries, null for
    // none): "bike|rider|bike texture|wheel texture|head texture\nnumber\nname".
    int start_frame = -1;
    const char *const *peer_descriptions = nullptr;
    // A game server's race: no slot is driven from here (every slot is a peer).
    bool no_local_slot = false;
    // A network race from the start (its end-of-race rules apply at set-up already).
    bool network = false;
    // A network race the local rider rides in warm-up (not in the server's field):
    // it lines up at the first gate's front row, whatever its slot.
    bool network_warmup = false;
    // Terrain erosion, 0..100 (StartupOptions::erode): 0 leaves the ground as it is.
    // The wheels' ruts change the riding, so the same race needs the same value.
    double erode = 0;
};

// The physics world racers are made in, for a program that sets up races without
// simulating them itself (the game server); the game and the tools make it with
// the simulation's own calls.
bool race_open_world();
void race_close_world();
// Sets up a race. False when the track fails to load.
bool new_race(const RaceConfig &config);
// Advances the race by one tick.
void game_step();
// Frees every racer and the track (shutdown).
void free_racers();
void race_free_track();
// The time-trial start: only the rider in slot 0 stays, placed before the first-lap
// line.
void time_trial_start();

// After the ground was edited: every racer is lifted an eighth of a foot, then a
// quarter at a time while it still meets the terrain, and let down the eighth again.
void race_settle_racers();

// Off course at race gate g: the racer took longer from the gates before g to the
// gates after it than scale x the leading racer's time for that stretch + bias.
bool racer_off_course(const Racer *racer, int g);
// Finished, no gate passed yet, or off course at one of its last four gates.
bool racer_out_of_race(const Racer *racer);
// Back to the 10 s bias and 1.5 scale (the network game mode changed).
void reset_off_course_rules();
