// The grid: where each slot lines up behind its starting gate, putting a racer
// there at the start, and the starting gates' bars, which stand until the start
// and then fall (held up while a bike leans on them).
#include "race/race.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "race/back_to_track.h"
#include "race/race_local.h"
#include "race/race_observer.h"
#include "sim/contact.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// The record race.cpp owns.
static RaceState &race = race_state_edit();

// A replayed rider follows its recorded pose; at speed its own steering lock is held
// to about 2.5° (≈ π/72), so the front wheel stays where the pose puts it.
constexpr double REPLAYED_STEERING_LOCK = 0.04363323;
// A starting gate's bar stands 3π/16 (33.75°) up from its statue's own pose and
// turns down to it as it falls.
constexpr double GATE_BAR_SWING = 3 * M_PI / 16;

void race_grid_position(int s, double *x, double *z, double *heading)
{
    const TimingTables &t = timing_tables();
    int g = t.starting_gate_count;
    if (g > 0) {
        const StartingGate &gate = t.starting_gates[s % g];
        double row = s / g + 0.0625;
        *x = gate.x + sin(gate.angle) * row * 10;
        *z = gate.z + cos(gate.angle) * row * 10;
        *heading = gate.angle;
        return;
    }
    const Terrain *terrain = track_terrain();
    double half = terrain ? terrain->extent / 2.0 : 0;
    *x = half + 5 * s;
    *z = half;
    *heading = 0;
}

// A racer put on the grid at its slot's place, ready for the start.
void race_place_slot(int slot, Racer *racer, ControlKind kind)
{
    double x, z, heading;
    // A rider in a network warm-up rides apart from the field (nobody collides with
    // it), from the first gate's front row.
    bool warming_up = race.network && race.network_warmup && slot == race.local_slot;
    race_grid_position(warming_up ? 0 : slot, &x, &z, &heading);
    reset_racer_physics(racer);
    place_racer(racer, track_terrain(), x, terrain_cell_height(track_terrain(), x, z), z, heading);
    racer->gates.slot = slot;
    if (kind == Replayed) {
        racer->activity = 0;
        sleep_racer(racer);
        racer->setup.roll_damping = 100;
        racer->setup.full_lock_speed = 5;
        racer->setup.restricted_lock_speed = 50;
        racer->setup.restricted_lock = REPLAYED_STEERING_LOCK;
    } else {
        racer->activity = 1;
        wake_racer(racer);
    }
    race_tell(&RaceObserver::racer_reset, slot, racer);
    back_to_track_reset(slot);
    if (kind == LocalRider) {
        race.false_start_hold = 0;
        const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++)
            race.start_position[k] = (float)p[k];
    }
}

// The gate objects' orientations as the track placed them; the bar turns from there.
static float gate_base[RACER_SLOTS][3][3];
static const void *gate_base_track;

// The last tick a racer touched each statue of the track (track().statues
// indices), -1 never; sized when a race is set up, so a tick allocates nothing.
static std::vector<int32_t> statue_touched;

void race_statue_touched(int statue, int32_t tick)
{
    if (statue < 0)
        return;
    if ((size_t)statue >= statue_touched.size())
        statue_touched.resize((size_t)statue + 1, -1);
    statue_touched[(size_t)statue] = tick;
}

int32_t race_statue_touched_tick(int statue)
{
    return statue >= 0 && (size_t)statue < statue_touched.size() ? statue_touched[(size_t)statue]
                                                                 : -1;
}

void race_remember_gate_bases()
{
    statue_touched.assign(track().statues.size(), -1);
    if (gate_base_track == track_directory())
        return;
    const TimingTables &t = timing_tables();
    const Track &tr = track();
    for (int g = 0; g < t.starting_gate_count && g < RACER_SLOTS; g++) {
        int i = t.starting_gates[g].statue;
        if (i >= 0 && i < (int)tr.statues.size())
            memcpy(gate_base[g], tr.statues[i].orientation, sizeof gate_base[g]);
    }
    gate_base_track = track_directory();
}

// The base orientation turned by angle about the gate's own x axis. A statue's
// rows are its axes in world terms, so the turn (rows (1, 0, 0), (0, c, s),
// (0, -s, c)) mixes the base's rows: it multiplies the base from the left.
static void pose_gate_statue(int gate, double angle)
{
    int i = timing_tables().starting_gates[gate].statue;
    if (i < 0 || i >= (int)track().statues.size())
        return;
    float c = (float)cos(angle), s = (float)sin(angle);
    const float turn[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    float o[3][3];
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            o[r][k] = turn[r][0] * gate_base[gate][0][k] + turn[r][1] * gate_base[gate][1][k] +
                      turn[r][2] * gate_base[gate][2][k];
    track_set_statue_orientation(i, o);
}

// ---------------------------------------------------------------------------
// The bars fall

void race_drop_starting_gates()
{
    int d = race.network && race.network_warmup ? WARMUP_DELAY : 0;
    if ((race.start_frame + d) * TICK + 10 < race.frame * TICK)
        return;
    TimingTables &t = timing_tables_edit();
    for (int g = 0; g < t.starting_gate_count; g++) {
        StartingGate &gate = t.starting_gates[g];
        if (gate.statue < 0 || race.gate_bar[g] <= 0)
            continue;
        if (race.frame > race.start_frame + d) {
            if (race_statue_touched_tick(gate.statue) != race.frame)
                race.gate_bar[g] = std::max(0.0f, race.gate_bar[g] - 8 * (float)TICK);
        }
        gate.bar = race.gate_bar[g];
        pose_gate_statue(g, gate.bar * GATE_BAR_SWING);
    }
}

void race_settle_racers()
{
    const Terrain *t = track_terrain();
    if (!t)
        return;
    for (int s = 0; s < RACER_SLOTS; s++) {
        Racer *r = race_bodied(s);
        if (!r)
            continue;
        move_racer(r, 0, 0.125, 0);
        // Bounded like place_racer: 100 ft above any ground there is.
        for (int i = 0; i < 400 && terrain_touch_test(r, t); i++)
            move_racer(r, 0, 0.25, 0);
        move_racer(r, 0, -0.125, 0);
    }
}
