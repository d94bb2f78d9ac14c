// Back to track: a rider's own way out of a dead end. A rider off the course area
// (beyond the height field, far from every stretch of the course for a few seconds,
// or past no gate for a minute) asks, and is stood upright at rest just past the
// last checkpoint it passed, heading along the course and clear of the others, as
// the marshals put back a lost computer rider. In a race it is then held there for
// a few seconds; in a time trial the lap clock running on is the cost.
#include "race/back_to_track.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "race/race_local.h"
#include "race/race_observer.h"
#include "sim/contact.h"
#include "sim/racer.h"
#include "sim/racer_pose.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

const double FAR_BEYOND_GATE = 40;         // ft past a checkpoint's reach: off the course
const int32_t FAR_TICKS = 3 * TICK_RATE;   // that long far off before the key works
const int32_t LOST_TICKS = 60 * TICK_RATE; // or no gate passed for a minute
const int32_t HOLD_TICKS = 5 * TICK_RATE;  // the time a put-back costs in a race
const double PAST_CHECKPOINT = 6;          // ft beyond the checkpoint's line
const double CLEAR_DISTANCE = 8;           // ft from any other racer's frame
const double SIDE_STEP = 6;                // ft across the course per try

struct {
    int32_t far_since[RACER_SLOTS]; // frame the rider went far off, -1 while near
    int32_t hold[RACER_SLOTS];      // ticks the rider is still held after a put-back
} back;

const dReal *frame_position(const Racer *r)
{
    return dBodyGetPosition(r->bodies[BODY_FRAME]);
}

double segment_distance(double px, double pz, const TimingGate &a, const TimingGate &b)
{
    double dx = b.x - a.x, dz = b.z - a.z;
    double len2 = dx * dx + dz * dz;
    double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (pz - a.z) * dz) / len2, 0.0, 1.0) : 0;
    return std::hypot(px - (a.x + t * dx), pz - (a.z + t * dz));
}

// The course is taken as the checkpoints joined up in lap order (both lap lists),
// each stretch with the reach of its wider end.
bool far_from_course(double x, double z)
{
    const TimingTables &t = timing_tables();
    if (t.checkpoint_count <= 0)
        return false;
    const int32_t *lists[2] = {t.lap_entries, t.lap_entries + t.first_lap_count};
    int counts[2] = {t.first_lap_count, t.normal_lap_count};
    for (int l = 0; l < 2; l++) {
        for (int i = 0; i < counts[l]; i++) {
            int a = lists[l][i] % TIMING_ONLY_FLAG;
            int b = lists[l][(i + 1) % counts[l]] % TIMING_ONLY_FLAG;
            if (a < 0 || b < 0 || a >= t.checkpoint_count || b >= t.checkpoint_count)
                continue;
            const TimingGate &ga = t.checkpoints[a], &gb = t.checkpoints[b];
            double reach = std::max(ga.radius, gb.radius) + FAR_BEYOND_GATE;
            if (segment_distance(x, z, ga, gb) <= reach)
                return false;
        }
    }
    return true;
}

bool outside_field(double x, double z)
{
    const Terrain *t = track_terrain();
    return t && (x < 0 || z < 0 || x > t->extent || z > t->extent);
}

int32_t last_gate_frame(const Racer *r)
{
    for (int g = r->gates.gates_passed - 1; g >= 0; g--) {
        int32_t f = gate_time(&r->gates, g);
        if (f >= 0)
            return f;
    }
    return race_state().start_frame;
}

bool clear_of_others(const Racer *racer, double x, double z)
{
    const RaceState &race = race_state();
    for (int s = 0; s < RACER_SLOTS; s++) {
        const Racer *o = race.racers[s];
        if (!o || o == racer || !o->bodies[BODY_FRAME])
            continue;
        const dReal *q = frame_position(o);
        if (std::hypot(q[0] - x, q[2] - z) < CLEAR_DISTANCE)
            return false;
    }
    return true;
}

// Where the rider goes: just past the last checkpoint passed, along its direction,
// or its own grid place before the first; a little to one side or the other when
// someone stands there.
void put_back_place(const Racer *racer, double *x, double *z, double *heading)
{
    const TimingTables &t = timing_tables();
    int c = race_gate_checkpoint(racer->gates.gates_passed - 1);
    if (racer->gates.gates_passed <= 0 || c < 0 || c >= t.checkpoint_count) {
        race_grid_position(racer->gates.slot, x, z, heading);
        return;
    }
    const TimingGate &g = t.checkpoints[c];
    double len = std::hypot(g.dx, g.dz);
    double dx = len > 0 ? g.dx / len : 0, dz = len > 0 ? g.dz / len : -1;
    double cx = g.x + dx * PAST_CHECKPOINT, cz = g.z + dz * PAST_CHECKPOINT;
    // The bike's forward axis is its -z: heading h turns it to (-sin h, 0, -cos h).
    *heading = atan2(-dx, -dz);
    *x = cx, *z = cz;
    for (int k = 1; k <= 6 && !clear_of_others(racer, *x, *z); k++) {
        double side = (k % 2 ? 1 : -1) * SIDE_STEP * ((k + 1) / 2);
        if (std::fabs(side) > g.radius)
            break;
        *x = cx - dz * side, *z = cz + dx * side;
    }
}

void stand_racer(Racer *racer, double x, double z, double heading)
{
    double orientation[4] = {std::cos(heading / 2), 0, std::sin(heading / 2), 0};
    const Terrain *t = track_terrain();
    double ground = t ? terrain_height(t, x, z) : frame_position(racer)[1];
    double position[3] = {x, ground + racer->model.frame_position.y, z};
    pose_racer(racer, position, orientation, 0, 0, 0, nullptr, 0, 0);
    for (dBodyID b : racer->bodies) {
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
    for (int k = 0; t && k < 400 && terrain_touch_test(racer, t); k++)
        move_racer(racer, 0, 0.25, 0);
}

} // namespace

void back_to_track_reset(int slot)
{
    if (slot < 0 || slot >= RACER_SLOTS)
        return;
    back.far_since[slot] = -1;
    back.hold[slot] = 0;
}

void back_to_track_watch(Racer *racer)
{
    int s = racer->gates.slot;
    if (s < 0 || s >= RACER_SLOTS || !racer->bodies[BODY_FRAME])
        return;
    const dReal *p = frame_position(racer);
    if (!far_from_course(p[0], p[2]))
        back.far_since[s] = -1;
    else if (back.far_since[s] < 0)
        back.far_since[s] = race_state().frame;
}

bool back_to_track_hold(Racer *racer)
{
    int s = racer->gates.slot;
    if (s < 0 || s >= RACER_SLOTS || back.hold[s] <= 0)
        return false;
    back.hold[s]--;
    racer->front_brake = 1;
    racer->rear_brake = 1;
    racer->throttle = 0;
    racer->back_up = 0;
    racer->dab = 1;
    return true;
}

int32_t back_to_track_held(int slot)
{
    return slot >= 0 && slot < RACER_SLOTS ? back.hold[slot] : 0;
}

BackToTrack back_to_track(int slot)
{
    const RaceState &race = race_state();
    if (slot < 0 || slot >= RACER_SLOTS || race.kind[slot] != LocalRider)
        return BACK_NOT_RIDDEN;
    Racer *racer = race_bodied(slot);
    if (!racer || racer->finished || racer->gates.finished)
        return BACK_NOT_RIDDEN;
    if (race.frame <= race.start_frame && !race.time_trial) {
        game_message("Back to Track works once the race has started");
        return BACK_NOT_STARTED;
    }
    if (racer->crash_countdown > 0) {
        game_message("Back to Track once you are back on the bike");
        return BACK_CRASHED;
    }
    const dReal *p = frame_position(racer);
    bool far = back.far_since[slot] >= 0 && race.frame - back.far_since[slot] >= FAR_TICKS;
    bool lost = !race.time_trial && race.frame - last_gate_frame(racer) >= LOST_TICKS;
    if (!outside_field(p[0], p[2]) && !far && !lost) {
        game_message("You are on the course: Back to Track is for riders off it");
        return BACK_ON_COURSE;
    }
    double x, z, heading;
    put_back_place(racer, &x, &z, &heading);
    stand_racer(racer, x, z, heading);
    back.far_since[slot] = -1;
    race_tell(&RaceObserver::racer_reset, slot, racer);
    if (race.time_trial) {
        game_message("Back on the track");
        return BACK_PUT_BACK;
    }
    back.hold[slot] = HOLD_TICKS;
    game_message("Back on the track: held for 5 seconds");
    return BACK_PUT_BACK;
}
