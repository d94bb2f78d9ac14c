// The time trial: one rider against the ghost of its fastest lap. Each lap ends
// with the lap's demo kept as the fastest when it was, and the ghost and the
// recording begin again from the lap line.
#include "race/race.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/datafile.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/order.h"
#include "race/race_local.h"
#include "race/race_observer.h"
#include "race/replay.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// The record race.cpp owns.
static RaceState &race = race_state_edit();

static void rider_before_first_lap_line(Racer *racer)
{
    const TimingTables &t = timing_tables();
    if (t.checkpoint_count <= 0)
        return;
    int g = std::max(0, t.first_lap_count - 2);
    int c = race_gate_checkpoint(g);
    if (c < 0)
        return;
    const TimingGate &gate = t.checkpoints[c];
    double heading = atan2(-gate.dx, -gate.dz);
    reset_racer_physics(racer);
    place_racer(racer, track_terrain(), gate.x, terrain_height(track_terrain(), gate.x, gate.z),
                gate.z, heading);
    set_gates_passed(&racer->gates, g);
    race_tell(&RaceObserver::racer_reset, racer->gates.slot, racer);
}

void time_trial_start()
{
    close_demo_file();
    stop_recording();
    race_keep_only_rider();
    Racer *rider = race_racer(0);
    if (rider && timing_tables().checkpoint_count > 0)
        rider_before_first_lap_line(rider);
    race.last_lap = 0;
    update_running_order();
}

// Lap time from gate F - 1 to gate F + N - 1, 0 when a gate between was missed.
static int32_t measured_lap(const Racer *racer)
{
    const TimingTables &t = timing_tables();
    int a = t.first_lap_count - 1, b = t.first_lap_count + t.normal_lap_count - 1;
    if (a < 0 || racer->gates.gates_passed <= b)
        return 0;
    for (int g = a; g <= b; g++)
        if (gate_time(&racer->gates, g) < 0)
            return 0;
    return gate_time(&racer->gates, b) - gate_time(&racer->gates, a);
}

// The fastest lap's demo is replaced whole by a copy of the lap just ridden.
static bool copy_file(const char *from, const char *to)
{
    DataFile *in = data_open(from, "rb");
    if (!in)
        return false;
    bool ok = data_replace(to, [in](DataFile *out) {
        char chunk[1024];
        size_t n;
        bool written = true;
        while ((n = data_read(in, chunk, sizeof chunk)) > 0)
            written = written && data_write(out, chunk, n) == n;
        return written;
    });
    data_close(in);
    return ok;
}

// Laps of the rider (slot 0) and the ghost (slot 1) before this step.
static int tt_laps_rider, tt_laps_ghost;

void time_trial_count_laps()
{
    const RaceState &race = race_state();
    tt_laps_rider = race.racers[0] ? laps_for_gates(race.racers[0]->gates.gates_passed) : 0;
    tt_laps_ghost = race.racers[1] ? laps_for_gates(race.racers[1]->gates.gates_passed) : 0;
}

void time_trial_lap_end()
{
    int f = timing_tables().first_lap_count;
    Racer *rider = race_bodied(0), *ghost = race_bodied(1);
    if (ghost && laps_for_gates(ghost->gates.gates_passed) > tt_laps_ghost) {
        int32_t lap = measured_lap(ghost);
        if (lap > 0 && (race.best_lap == 0 || lap < race.best_lap))
            race.best_lap = lap;
    }
    if (!rider || laps_for_gates(rider->gates.gates_passed) <= tt_laps_rider)
        return;
    int rider_gates = rider->gates.gates_passed;
    int ghost_gates = ghost ? ghost->gates.gates_passed : -1;
    // Whether "lastlap.qkdemo" holds this lap: when its recording could not start
    // or a write failed, the file is an older lap (or part of this one), and it
    // must not replace the best lap kept so far.
    bool lap_recorded = demo_recording();
    close_demo_file();
    stop_recording();
    race_keep_only_rider();
    // Both the new recording and the new ghost start from empty rings. The old
    // ghost's states, read half a second ahead, would otherwise be blended into
    // the new ghost's first moments; and the rider's state for this very frame,
    // already written with the old lap, would keep the forced record of the new
    // lap out of its file, so that its first block (which times the ghost) would
    // fall up to 16 frames after the line and the ghost would ride ahead of its lap.
    history_clear();

    race.last_lap = measured_lap(rider);
    if (race.last_lap > 0 && (race.last_lap < race.best_lap || race.best_lap == 0))
        race.best_lap = race.last_lap;

    const char *dir = track_directory();
    std::string fast = std::string("@") + (dir ? dir : "") + "/fastlap.qkdemo";
    std::string last = std::string("@") + (dir ? dir : "") + "/lastlap.qkdemo";
    DataFile *probe = data_open(fast.c_str(), "rb");
    bool have_fast = probe != nullptr;
    if (probe)
        data_close(probe);
    if (!have_fast || (lap_recorded && rider_gates > ghost_gates && race.last_lap > 0)) {
        if (!copy_file(last.c_str(), fast.c_str()))
            vrak_log("Can't keep the lap as \"%.900s\"\n", fast.c_str());
    }

    int ghost_start = std::max(0, f - 1);
    if (open_demo(nullptr, true, dir)) {
        int personalities = 0, demo_rider = 0;
        for (int s = 1; s < RACER_SLOTS; s++) {
            ControlKind kind;
            Racer *g = race_create_slot(s, LINEUP_DEMO_RIDER, &personalities, &demo_rider, &kind);
            if (!g)
                break;
            race.racers[s] = g;
            race.kind[s] = Replayed;
            race_place_slot(s, g, Replayed);
            set_gates_passed(&g->gates, ghost_start);
            race_tell(&RaceObserver::racer_created, s, (const Racer *)g);
        }
        read_ahead();
    }
    set_gates_passed(&rider->gates, ghost_start);
    race_check_racer_gates(rider);
    start_recording(true, dir);
    record_frame(true);
    update_running_order();
}
