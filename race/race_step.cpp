// The game step: replayed poses, the contacts between bikes (the network race's
// own rules here), the world tick with each racer's inputs before its step and its
// gates after, the starting gates, recording and read-ahead, and the time trial's
// laps. Also the off-course rule that judges who is still racing.
#include "core/messages.h"
#include "race/race.h"

#include <algorithm>
#include <cstdint>

#include "platform/vrak.h"
#include "race/back_to_track.h"
#include "race/demo.h"
#include "race/order.h"
#include "race/race_local.h"
#include "race/replay.h"
#include "sim/contact.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/roost_erosion.h"
#include "sim/setup.h"
#include "sim/step.h"
#include "sim/world_tick.h"
#include "track/gates.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

// The record race.cpp owns.
static RaceState &race = race_state_edit();

// ---------------------------------------------------------------------------
// Off course

// Off course at race gate g: slower from the gates before it to the gates after it
// than the leading racer that timed that stretch, by the scale plus the bias.
bool racer_off_course(const Racer *r, int g)
{
    int32_t b = race.start_frame;
    for (int k = g - 1; k >= g - 3 && k >= 0; k--) {
        int32_t t = gate_time(&r->gates, k);
        if (t >= 0) {
            b = t;
            break;
        }
    }
    int32_t c = race.frame;
    for (int k = g; k < r->gates.gates_passed; k++) {
        int32_t t = gate_time(&r->gates, k);
        if (t >= 0) {
            c = t;
            break;
        }
    }
    for (int i = 0; i < race.order_count; i++) {
        int s = race.order[i].slot;
        const Racer *o = s >= 0 && s < RACER_SLOTS ? race.racers[s] : nullptr;
        if (!o || o->gates.gates_passed <= g)
            continue;
        int32_t t0 = gate_time(&o->gates, g - 1), t1 = gate_time(&o->gates, g);
        if (t0 < 0 || t1 < 0)
            continue;
        double dt = TICK;
        return (t1 - t0) * dt * race.off_course_scale + race.off_course_bias <= (c - b) * dt;
    }
    return false;
}

bool racer_out_of_race(const Racer *r)
{
    if (r->finished || r->gates.finished || r->gates.gates_passed <= 0)
        return true;
    for (int g = r->gates.gates_passed - 1; g >= r->gates.gates_passed - 4 && g >= 0; g--) {
        if (racer_off_course(r, g))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Gates

// A racer's front wheel against the gates; a crossing changes the running order.
void race_check_racer_gates(Racer *r)
{
    const dReal *w = dBodyGetPosition(r->bodies[BODY_FRONT_WHEEL]);
    float front[3] = {(float)w[0], (float)w[1], (float)w[2]};
    if (check_gates(&r->gates, front, race.frame, race.total_laps, order_leader_gates_passed()))
        update_running_order();
}

void race_rewind_gates(int32_t frame)
{
    for (int s = 0; s < RACER_SLOTS; s++) {
        Racer *r = race_racer(s);
        if (!r)
            continue;
        int g = r->gates.gates_passed;
        while (g > 0 && (gate_time(&r->gates, g - 1) > frame || gate_time(&r->gates, g - 1) < 0))
            g--;
        if (g != r->gates.gates_passed)
            set_gates_passed(&r->gates, g);
    }
    race.results_final = false;
    update_running_order();
}

// ---------------------------------------------------------------------------
// game_step

void reset_off_course_rules()
{
    race.off_course_bias = 10;
    race.off_course_scale = 1.5f;
}

// A peer's last report is under a second old.
static bool state_is_recent(int slot)
{
    int32_t newest = history_newest_frame(slot);
    return newest >= 0 && race.frame - newest < (int32_t)(1 / TICK);
}

// Network race: only the local rider is collided with the track, and with the peers
// that may still be met on the course. A peer it hits is simulated for a while
// (its activity rises; Racer::activity) and then follows its reports again.
static void collide_network()
{
    if (race.local_slot == NO_SLOT)
        return;
    Racer *local = race_bodied(race.local_slot);
    if (!local)
        return;
    bool judged =
        race.order_count > 1 && (race.frame - race.start_frame) * TICK > race.off_course_bias;
    bool local_racing = !racer_out_of_race(local);
    Racer *list[RACER_SLOTS];
    double speed[RACER_SLOTS];
    int n = 0;
    for (int s = 0; s < RACER_SLOTS; s++) {
        Racer *r = race_bodied(s);
        if (!r || s == race.local_slot || race.kind[s] != Replayed || !state_is_recent(s))
            continue;
        if (judged && local_racing && racer_out_of_race(r))
            continue;
        list[n] = r;
        speed[n] = racer_frame_speed(r);
        n++;
    }
    racer_contacts(local);
    for (int i = 0; i < n; i++)
        if (is_racer_active(list[i]))
            racer_contacts(list[i]);
    if (race.network_warmup)
        return;
    for (int i = 1; i < n; i++) {
        for (int j = i; j > 0 && speed[j - 1] < speed[j]; j--) {
            std::swap(list[j], list[j - 1]);
            std::swap(speed[j], speed[j - 1]);
        }
    }
    for (int i = 0; i < n; i++) {
        RiderTouch touch =
            rider_contacts(local, list[i], rider_contact_mode(local, list[i], race.frame), true);
        if (!touch.a_parts && !touch.b_parts)
            continue;
        rider_contact_rules(local, list[i], touch, race.frame);
        Racer *peer = list[i];
        if (peer->activity <= 0) {
            for (dBodyID b : peer->bodies) {
                dBodySetLinearVel(b, 0, 0, 0);
                dBodySetAngularVel(b, 0, 0, 0);
            }
        }
        nudge_racer(peer);
    }
}

// A peer's activity fades by a tick a frame; when it drops out of simulation its
// bodies stop where they are.
static void fade_peer(Racer *r)
{
    bool was_active = is_racer_active(r);
    fade_racer(r);
    if (was_active && !is_racer_active(r)) {
        for (dBodyID b : r->bodies) {
            dBodySetLinearVel(b, 0, 0, 0);
            dBodySetAngularVel(b, 0, 0, 0);
        }
    }
}

// Network race, the local rider before and after the drop.
void false_start_check(Racer *racer)
{
    if (race.false_start_hold > 0) {
        race.false_start_hold--;
        racer->front_brake = 1;
        racer->rear_brake = 1;
        racer->back_up = 0;
        racer->clutch = 0;
        racer->throttle = 0;
        racer->dab = 1;
        return;
    }
    if (race.frame > race.start_frame)
        return;
    racer->dab = 1;
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    double d2 = 0;
    for (int k = 0; k < 3; k++)
        d2 += (p[k] - race.start_position[k]) * (p[k] - race.start_position[k]);
    if (d2 >= 9) {
        race.false_start_hold = (race.start_frame - race.frame) + (int32_t)(15 / TICK);
        game_message("15 second false start penalty");
    }
}

static bool is_finished_hook(Racer *racer)
{
    return is_finished(racer);
}

// The inputs of a racer's step: the auto pilot's, or the network rules'.
static void before_racer_step(Racer *r)
{
    int s = r->gates.slot;
    if (race.kind[s] == AutoPilot)
        race_auto_pilot().step(r);
    if (race.network && race.kind[s] == Replayed)
        fade_peer(r);
    if (race.network && race.kind[s] == LocalRider && s == race.local_slot)
        false_start_check(r);
    if (race.kind[s] == LocalRider)
        back_to_track_hold(r);
}

// Offline every racer is timed here; in a network race only the local rider, the
// peers being timed from their own reports.
static void after_racer_step(Racer *r)
{
    if (!race.network || race.kind[r->gates.slot] == LocalRider)
        race_check_racer_gates(r);
    if (race.kind[r->gates.slot] == LocalRider)
        back_to_track_watch(r);
}

// A racer's bodies went beyond what the world step can take (world_tick refused to
// step): the race stops here with a message, rather than the physics library
// stopping the whole program inside the step.
static void stop_out_of_range()
{
    for (int s = 0; s < RACER_SLOTS; s++) {
        Racer *r = race_bodied(s);
        if (r && !racer_bodies_sane(r)) {
            vrak_log("Racer %d (%.3s) left the physics' range at frame %d: race stopped\n", s,
                     r->plate, (int)race.frame);
            break;
        }
    }
    game_message("The physics went out of range: the race was stopped");
    race.stopped = true;
}

// Roost from every racer's wheels, the racers taken in turn from a place that moves
// on by one each tick, so that every racer gets its turn at being first. A replayed
// racer took no part in the contacts: its wheels are tested here.
static void throw_roost()
{
    Racer *list[RACER_SLOTS];
    int n = 0;
    for (int s = 0; s < RACER_SLOTS; s++) {
        if (Racer *r = race_bodied(s))
            list[n++] = r;
    }
    if (n == 0)
        return;
    const Terrain *t = track_terrain();
    for (int m = 0; m < n; m++) {
        Racer *r = list[(m + (uint32_t)race.frame % n) % n];
        int s = r->gates.slot;
        bool contacts_valid = race.kind[s] != Replayed && is_racer_active(r);
        emit_roost(r, t, race.roost_limit, race.frame, contacts_valid);
    }
}

// Ruts under the wheels of every racer ridden here (a replayed racer's forces are
// not its own), when the race erodes.
static void erode_terrain()
{
    Terrain *t = track_terrain();
    if (!(race.erode > 0) || !t)
        return;
    for (int s = 0; s < RACER_SLOTS; s++) {
        Racer *r = race_bodied(s);
        if (r && race.kind[s] != Replayed)
            erode_racer(r, t, race.erode);
    }
}

void game_step()
{
    if (race.stopped)
        return;
    // In a network warm-up the peers are shown a second behind, where their
    // reports have surely arrived.
    int32_t shown = race.network && race.network_warmup ? race.frame - WARMUP_DELAY : race.frame;
    for (int s = 0; s < RACER_SLOTS; s++)
        if (race_bodied(s) && race.kind[s] == Replayed)
            sample_history(s, shown);
    if (race.time_trial)
        time_trial_count_laps();

    StepContext ctx{};
    ctx.tick = race.frame;
    ctx.race_start_tick = race.start_frame;
    ctx.terrain = track_terrain();
    ctx.gates_race = timing_tables().checkpoint_count > 0;
    ctx.is_finished = is_finished_hook;
    ctx.align_target = race_auto_pilot().align_target;
    Racer *racers[RACER_SLOTS];
    for (int s = 0; s < RACER_SLOTS; s++)
        racers[s] = race_bodied(s);
    const WorldTickCalls calls = {
        .contacts = race.network ? collide_network : nullptr,
        .before_world_step = throw_roost,
        .after_world_step = erode_terrain,
        .before_step = before_racer_step,
        .after_step = after_racer_step,
        .statue_touched = race_statue_touched,
    };
    if (!world_tick(racers, RACER_SLOTS, &ctx, &calls)) {
        stop_out_of_range();
        return;
    }
    update_particles();
    race_drop_starting_gates();
    race.frame++;
    if (race.network && (race.frame & 0x1ff) == 0x1ff)
        update_running_order();
    record_frame(false);
    if (demo_playing())
        read_ahead();
    if (race.time_trial)
        time_trial_lap_end();
}
