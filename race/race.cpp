// The race: the one RaceState record, the auto pilot's table and the observers,
// the racers in their slots, and new_race, which tears the last race down and
// builds the next one in a fixed order (personalities, track, grid, demo, race
// length). The grid and the starting gates are in grid.cpp, the time trial in
// time_trial.cpp, the game step in race_step.cpp. The computer riders sit behind
// the auto pilot's table; everything around the race (loading screen, renderer,
// engine sounds, main loop) hears what happened through the observer tables.
#include "core/intern.h"
#include "core/messages.h"
#include "core/random.h"
#include "race/race.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/datafile.h"
#include "core/options.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/order.h"
#include "race/race_local.h"
#include "race/race_observer.h"
#include "race/replay.h"
#include "race/roster.h"
#include "race/series.h"
#include "sim/contact.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"
#include "sim/setup.h"
#include "sim/step.h"
#include "sim/world.h"
#include "sim/world_tick.h"
#include "track/gates.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

static RaceState initial_race()
{
    RaceState r{};
    r.local_slot = NO_SLOT;
    r.off_course_bias = 10;
    r.off_course_scale = 1.5f;
    return r;
}

// The one race record, built by initial_race before any code runs. Every accessor below returns or
// edits this same object.
static RaceState race = initial_race();
static bool track_loaded;
static bool reload_wanted; // the console asked for the track to be read again
static int personality_order[ROSTER_SIZE];

static void no_save_lines() {}
static void no_load_lines(const char *, int) {}
// Without an auto pilot a computer rider still counts as one (personality 1).
static void plain_personality(Racer *racer, const char *)
{
    racer->personality = 1;
}
static void no_pilot_step(Racer *) {}
static bool no_align_target(const Racer *, double[3])
{
    return false;
}
static const RaceAutoPilot no_auto_pilot = {
    .save_lines = no_save_lines,
    .load_lines = no_load_lines,
    .set_personality = plain_personality,
    .step = no_pilot_step,
    .align_target = no_align_target,
};
// Always a complete table: race_set_auto_pilot fills each null member with a do-nothing default,
// so callers such as new_race call pilot members without checking them.
static RaceAutoPilot pilot = no_auto_pilot;

static void no_text(const char *) {}
static void no_event() {}
static void no_racer_event(int, const Racer *) {}
static void no_racer_reset(int, Racer *) {}
// The defaults race_add_observer puts into each member an added table leaves null, so race_tell
// can call every member of every table.
static const RaceObserver silent_observer = {
    .name = "nobody",
    .status_text = no_text,
    .track_loaded = no_event,
    .track_freed = no_event,
    .racer_created = no_racer_event,
    .racer_freed = no_racer_event,
    .racer_reset = no_racer_reset,
    .race_started = no_event,
    .track_loading = no_event,
};
// added keeps the caller's pointer as the key that race_add_observer and race_remove_observer
// search for. table keeps the completed copy at the same index. The first count entries are in
// use, in the order they were added.
static struct {
    const RaceObserver *added[RACE_OBSERVERS];
    RaceObserver table[RACE_OBSERVERS]; // the added tables with every member set
    int count;
    char failure[200]; // why the last refused table was refused
} observers;

Racer *race_racer(int slot)
{
    // The record stores const pointers; this hands out a writable one. The slot is not
    // range-checked here, so callers check it first.
    return const_cast<Racer *>(race.racers[slot]);
}

Racer *race_bodied(int slot)
{
    Racer *r = race_racer(slot);
    // Null for an empty slot and also for a racer whose frame body does not exist.
    return r && r->bodies[BODY_FRAME] ? r : nullptr;
}

void race_set_auto_pilot(const RaceAutoPilot *p)
{
    // The table is copied, so the caller's struct need not outlive the call. A null table restores
    // every default.
    RaceAutoPilot t = p ? *p : no_auto_pilot;
    if (!t.save_lines)
        t.save_lines = no_save_lines;
    if (!t.load_lines)
        t.load_lines = no_load_lines;
    if (!t.set_personality)
        t.set_personality = plain_personality;
    if (!t.step)
        t.step = no_pilot_step;
    if (!t.align_target)
        t.align_target = no_align_target;
    pilot = t;
}

bool race_add_observer(const RaceObserver *o)
{
    // A table already added is found again and overwritten in place, so adding it twice refreshes
    // its members without taking a second entry. A table not yet added gets index count.
    int i = 0;
    while (i < observers.count && observers.added[i] != o)
        i++;
    // The table is refused only when it is new and all RACE_OBSERVERS entries are taken. The
    // reason is kept for race_observer_failure.
    if (i == RACE_OBSERVERS) {
        snprintf(observers.failure, sizeof observers.failure,
                 "no room for the race observer of %.60s (the race holds %d tables)",
                 o->name ? o->name : "an unnamed consumer", (int)RACE_OBSERVERS);
        return false;
    }
    RaceObserver t = *o;
    const RaceObserver &d = silent_observer;
    t.name = t.name ? t.name : d.name;
    t.status_text = t.status_text ? t.status_text : d.status_text;
    t.track_loading = t.track_loading ? t.track_loading : d.track_loading;
    t.track_loaded = t.track_loaded ? t.track_loaded : d.track_loaded;
    t.track_freed = t.track_freed ? t.track_freed : d.track_freed;
    t.racer_created = t.racer_created ? t.racer_created : d.racer_created;
    t.racer_freed = t.racer_freed ? t.racer_freed : d.racer_freed;
    t.racer_reset = t.racer_reset ? t.racer_reset : d.racer_reset;
    t.race_started = t.race_started ? t.race_started : d.race_started;
    observers.added[i] = o;
    observers.table[i] = t;
    // Only a new table grows the count; a replaced one keeps its index.
    if (i == observers.count)
        observers.count++;
    return true;
}

const char *race_observer_failure()
{
    return observers.failure;
}

// Later entries shift down one place, so the remaining tables keep their order. A pointer that was
// never added is ignored.
void race_remove_observer(const RaceObserver *o)
{
    for (int i = 0; i < observers.count; i++) {
        if (observers.added[i] != o)
            continue;
        for (int k = i + 1; k < observers.count; k++) {
            observers.added[k - 1] = observers.added[k];
            observers.table[k - 1] = observers.table[k];
        }
        observers.count--;
        return;
    }
}

// These are the completed copies, not the callers' tables. Adding or removing an observer rewrites
// this array.
const RaceObserver *race_observers(int *count)
{
    *count = observers.count;
    return observers.table;
}

const RaceAutoPilot &race_auto_pilot()
{
    return pilot;
}

const RaceState &race_state()
{
    return race;
}

RaceState &race_state_edit()
{
    return race;
}

void race_set_frame(int32_t frame)
{
    race.frame = frame;
}

void race_set_network(bool network, bool warmup)
{
    race.network = network;
    // Warm-up counts only in a network race; race_set_network(false, true) leaves it false.
    race.network_warmup = network && warmup;
}

void race_set_off_course_rules(float bias, float scale)
{
    race.off_course_bias = bias;
    race.off_course_scale = scale;
}

void race_set_input(int slot, const RacerInput &input)
{
    // An out-of-range slot or an empty slot drops the input silently.
    if (slot >= 0 && slot < RACER_SLOTS && race.racers[slot])
        apply_input(race_racer(slot), input);
}

void race_change_setup(int slot, RiderSetupPart part, bool arcade_allowed)
{
    if (slot < 0 || slot >= RACER_SLOTS || !race.racers[slot])
        return;
    Racer *r = race_racer(slot);
    // Any value other than ALL, ASSISTS or FLAGS falls through to the default setup.
    if (part == RIDER_SETUP_ALL)
        apply_setup(r, arcade_allowed);
    else if (part == RIDER_SETUP_ASSISTS)
        apply_assist_settings(r);
    else if (part == RIDER_SETUP_FLAGS)
        apply_setup_flags(r, arcade_allowed);
    else
        restore_default_racer_setup(r);
}

Racer *race_racer_to_ride(int slot)
{
    return slot >= 0 && slot < RACER_SLOTS ? race_racer(slot) : nullptr;
}

bool race_track_loaded()
{
    return track_loaded;
}

void race_force_reload()
{
    reload_wanted = true;
}

void race_set_track_loaded(bool loaded)
{
    track_loaded = loaded;
}

void race_clear_slots()
{
    // Only the pointers are dropped. No racer is destroyed here and no observer is told.
    for (int i = 0; i < RACER_SLOTS; i++) {
        race.racers[i] = nullptr;
        race.kind[i] = Replayed;
    }
    race.local_slot = NO_SLOT;
}

static void status(const char *text)
{
    race_tell(&RaceObserver::status_text, text);
}

// ---------------------------------------------------------------------------
// Racers.

static void free_slot(int slot)
{
    // Observers hear racer_freed while the racer still exists, so they can read it. The slot is
    // nulled after destruction, which makes a second call a no-op.
    if (!race.racers[slot])
        return;
    race_tell(&RaceObserver::racer_freed, slot, race.racers[slot]);
    destroy_racer(race_racer(slot));
    race.racers[slot] = nullptr;
}

void free_racers()
{
    for (int i = 0; i < RACER_SLOTS; i++)
        free_slot(i);
    // The running order refers to slots, so it is emptied with them.
    race.order_count = 0;
}

void race_keep_only_rider()
{
    // Slot 0 is left as it is. Every other slot is freed and marked Replayed.
    for (int i = 1; i < RACER_SLOTS; i++) {
        free_slot(i);
        race.kind[i] = Replayed;
    }
}

// The personality list: 0..79 shuffled with the generator seeded by the frame.
static void shuffle_personalities()
{
    // The same frame gives the same order. new_race calls this before it resets the frame, so the
    // seed is the frame the previous race stopped at.
    random_seed((uint32_t)race.frame);
    for (int i = 0; i < ROSTER_SIZE; i++)
        personality_order[i] = i;
    for (int i = ROSTER_SIZE - 1; i >= 1; i--) {
        // The partner is drawn from 0..i-1, never i itself, using the generator's upper 16 bits.
        // For example, at i = 79 the partner is one of 0..78.
        int partner = (int)((random_u32() / 65536) % (uint32_t)i);
        std::swap(personality_order[i], personality_order[partner]);
    }
}

// Swaps into position next the first personality, searched from the end of the
// list, whose entry matches; false when none does.
static bool swap_in(int next, bool (*match)(const RosterEntry &, int), int arg)
{
    // Positions before next already belong to created riders and are not searched. Without a
    // match, the shuffled entry at next is used as it is.
    for (int i = ROSTER_SIZE - 1; i >= next; i--) {
        if (match(roster_entry(personality_order[i]), arg)) {
            std::swap(personality_order[i], personality_order[next]);
            return true;
        }
    }
    return false;
}

static bool bike_contains(const RosterEntry &e, int which)
{
    // Any value other than 125 looks for "250". The match is a substring anywhere in the bike
    // name.
    return strstr(e.bike, which == 125 ? "125" : "250") != nullptr;
}

static bool has_number(const RosterEntry &e, int n)
{
    // atoi reads the leading digits, so "7" matches 7. A plate with no leading digits reads as 0.
    return atoi(e.number) == n;
}

static const char *or_null(const char *s)
{
    // An empty string becomes null, so create_racer gets null for that texture instead of an empty
    // name.
    return s && *s ? s : nullptr;
}

// The descriptions of the network peers of the race being set up (new_race).
static const char *const *peer_descriptions;

// A network peer from its description: bike, four textures, plate and name; what
// is missing is left to the bike's defaults (an unknown bike takes the default one).
static Racer *create_peer(int slot)
{
    const char *d = peer_descriptions ? peer_descriptions[slot] : nullptr;
    // Fields 0 to 3 end at '|', and a newline also ends them. Fields 4 to 6 end at a newline. For
    // example, "rm250|r|b|w|h\n7\nAl" gives bike rm250, rider r, bike texture b, wheel texture w,
    // head texture h, number 7 and name Al.
    char field[7][64] = {};
    for (int i = 0; d && *d && i < 7; i++) {
        char stop = i < 4 ? '|' : '\n';
        size_t n = 0;
        while (d[n] && d[n] != stop && !(i < 4 && d[n] == '\n'))
            n++;
        // A field longer than 63 characters is cut. The read position still moves past the whole
        // field.
        snprintf(field[i], sizeof field[i], "%.*s", (int)std::min<size_t>(n, 63), d);
        d += n;
        if (*d == stop)
            d++;
        else if (i < 4)
            i = 4; // a short first line: what follows is the plate
    }
    // The argument order is bike, slot, number, then the rider, head, bike and wheel textures,
    // taken from fields 1, 4, 2 and 3. An empty texture field becomes null.
    Racer *racer = create_racer(current_bike_name(field[0]), slot, field[5], or_null(field[1]),
                                or_null(field[4]), or_null(field[2]), or_null(field[3]));
    if (racer)
        snprintf(racer->rider_name, sizeof racer->rider_name, "%s", field[6]);
    return racer;
}

bool race_open_world()
{
    // An existing world is reused; a new one is created only when none exists.
    return physics_world_exists() || create_physics_world();
}

void race_close_world()
{
    // Racers are freed first, then the track, then the world.
    free_racers();
    race_free_track();
    if (physics_world_exists())
        destroy_physics_world();
}

void race_set_peer_gate(int slot, int gate, int32_t frame)
{
    Racer *racer = race_racer(slot);
    // Gates from 0 to MAX_TIMING_GATES*64-1 are accepted, and the frame must pass
    // replay_frame_valid.
    if (!racer || gate < 0 || gate >= MAX_TIMING_GATES * 64 || !replay_frame_valid(frame))
        return;
    GateProgress *g = &racer->gates;
    // Gates up to this one without a time so far are filled with -1.
    while (g->times.size() <= (size_t)gate)
        g->times.push(-1);
    g->times[gate] = frame;
    // gates_passed becomes gate + 1 even when that is lower than before. The times are saved
    // around set_gates_passed and written back, so the time just stored is kept. For example, gate
    // 4 at frame 900 stores times[4] = 900 and sets gates_passed to 5.
    if (gate + 1 != g->gates_passed) {
        GrowArray<int32_t> keep = g->times;
        set_gates_passed(g, gate + 1);
        for (size_t i = 0; i < g->times.size(); i++)
            g->times[i] = keep[i];
    }
}

void race_set_racer_identity(int slot, const char *plate, const char *name)
{
    Racer *racer = slot >= 0 && slot < RACER_SLOTS ? race_racer(slot) : nullptr;
    if (!racer)
        return;
    snprintf(racer->plate, sizeof racer->plate, "%s", plate ? plate : "");
    snprintf(racer->rider_name, sizeof racer->rider_name, "%s", name ? name : "");
}

Racer *race_create_slot(int slot, int code, int *next_personality, int *next_demo_rider,
                        ControlKind *kind)
{
    *kind = Replayed;
    // kind is set to Replayed before anything else, so it is never left unset: a network peer and
    // every null return stay Replayed.
    Racer *racer = nullptr;
    const DemoInfo *demo = demo_info();
    // Code 0 is a demo rider. Without an open demo, or once its riders are used up, the slot stays
    // empty. Each demo rider records the slot it was given.
    if (code == LINEUP_DEMO_RIDER) {
        if (!demo || *next_demo_rider >= demo->rider_count)
            return nullptr;
        DemoRider &r = demo_info_edit()->riders[(*next_demo_rider)++];
        racer = create_racer(current_bike_name(r.bike), slot, r.number, or_null(r.rider_texture),
                             or_null(r.head_texture), or_null(r.bike_texture),
                             or_null(r.wheel_texture));
        if (racer) {
            r.slot = slot;
            snprintf(racer->rider_name, sizeof racer->rider_name, "%s", r.name);
        }
        return racer;
    }
    if (code == LINEUP_LOCAL) {
        const BikeSetup &s = bike_setup();
        const char *texture[4];
        const ChoiceSetting *c[4] = {&s.rider_texture, &s.head_texture, &s.bike_texture,
                                     &s.wheel_texture};
        for (int i = 0; i < 4; i++)
            texture[i] = or_null(c[i]->text());
        racer = create_racer(current_bike_name(s.bike.text()), slot, s.number.text.c_str(),
                             texture[0], texture[1], texture[2], texture[3]);
        if (racer) {
            *kind = LocalRider;
            snprintf(racer->rider_name, sizeof racer->rider_name, "%s", s.name.text.c_str());
        }
        return racer;
    }
    if (code == LINEUP_NETWORK)
        return create_peer(slot);
    bool computer = code == LINEUP_AUTO_PILOT || code == LINEUP_AUTO_125 ||
                    code == LINEUP_AUTO_250 || code >= LINEUP_NUMBER;
    // A code that is none of the named ones and below LINEUP_NUMBER gets an rm125 marked
    // AutoPilot, with no personality set.
    if (!computer) {
        racer = create_racer("rm125", slot, "", nullptr, nullptr, nullptr, nullptr);
        if (racer)
            *kind = AutoPilot; // personality 0: the auto pilot leaves it alone
        return racer;
    }
    // The personality position wraps around the roster. It advances only when a computer rider is
    // actually created.
    int next = *next_personality % ROSTER_SIZE;
    if (code == LINEUP_AUTO_125 || code == LINEUP_AUTO_250)
        swap_in(next, bike_contains, code == LINEUP_AUTO_125 ? 125 : 250);
    else if (code >= LINEUP_NUMBER)
        swap_in(next, has_number, code - LINEUP_NUMBER);
    const RosterEntry &e = roster_entry(personality_order[next]);
    racer =
        create_racer(current_bike_name(e.bike), slot, e.number, or_null(e.rider_texture),
                     or_null(e.head_texture), or_null(e.bike_texture), or_null(e.wheel_texture));
    if (!racer)
        return nullptr;
    *kind = AutoPilot;
    snprintf(racer->rider_name, sizeof racer->rider_name, "Roborider");
    // The practice option overrides the roster's personality with "tester".
    pilot.set_personality(racer, startup_options().practice ? "tester" : e.personality);
    (*next_personality)++;
    return racer;
}

// ---------------------------------------------------------------------------
// new_race

static bool choose_track(const char *wanted, bool play_demo)
{
    // A demo that opens replaces the track, race length, laps and start frame that new_race set
    // before calling here.
    if (play_demo && open_demo(nullptr, race.time_trial, wanted)) {
        const DemoInfo *d = demo_info();
        wanted = intern_string(d->track);
        race.duration = d->duration;
        race.configured_laps = d->laps;
        race.start_frame = d->start_frame;
    }
    // With no track named, this succeeds only if a track is already loaded.
    if (!wanted || !*wanted)
        return track_loaded && track_directory();
    const char *loaded = track_directory();
    // The same track is kept unless race_force_reload asked for a reload. That request is cleared
    // only when a load is attempted.
    if (track_loaded && loaded && strcmp(loaded, wanted) == 0 && !reload_wanted)
        return true;
    reload_wanted = false;
    race_free_track();
    status("Loading track...");
    race_tell(&RaceObserver::track_loading);
    // On failure, race_free_track has already cleared track_loaded, and no observer hears
    // track_loaded.
    if (!load_track(wanted))
        return false;
    track_loaded = true;
    race_tell(&RaceObserver::track_loaded);
    return true;
}

void race_free_track()
{
    // track_freed is sent only for a loaded track, but free_track runs in every case.
    if (track_loaded)
        race_tell(&RaceObserver::track_freed);
    free_track();
    track_loaded = false;
}

bool new_race(const RaceConfig &config)
{
    const int *lineup = config.lineup;
    status("Resetting...");
    // The finished race's result is recorded and its lines saved before its racers, demo and track
    // are torn down.
    record_event_result();
    shuffle_personalities();

    status("Remembering lines...");
    if (track_loaded)
        pilot.save_lines();
    close_demo_file();
    stop_recording();
    status("Cleaning up...");
    vrak_log("Deallocating bikes\n");
    free_racers();
    race.order_count = 0;
    vrak_log("Finished deallocating bikes\n");

    race.frame = 0;
    race.duration = config.duration_frames;
    race.configured_laps = config.laps;
    race.roost_limit = config.roost_limit;
    // A NaN or infinite erode becomes 0, and the value is clamped to 0..100. For example, 150
    // becomes 100.
    race.erode = (float)std::clamp(std::isfinite(config.erode) ? config.erode : 0.0, 0.0, 100.0);
    race.five_seconds = 5 * TICK_RATE;
    double u = (random_u32() & 0x7fffffff) / 2147483648.0;
    // u lies in [0, 1), so the gate drops after 13 to 15 seconds of ticks; u = 0.5 gives 14
    // seconds. A valid configured start frame replaces this.
    race.start_frame = (int32_t)((1 / TICK) * (13 + 2 * u));
    if (config.start_frame >= 0 && replay_frame_valid(config.start_frame))
        race.start_frame = config.start_frame;
    peer_descriptions = config.peer_descriptions;
    // A null lineup means a time trial. A network race needs a lineup.
    race.time_trial = lineup == nullptr;
    race.network = config.network && lineup;
    race.network_warmup = race.network && config.network_warmup;
    history_clear();

    // The race length has to be set before this call, because a demo overwrites it here.
    if (!choose_track(config.track, config.play_demo))
        return false;
    race_remember_gate_bases();

    int codes[RACER_SLOTS] = {};
    if (lineup)
        memcpy(codes, lineup, sizeof codes);
    if (race.time_trial) {
        race.best_lap = race.last_lap = 0;
        codes[0] = LINEUP_LOCAL;
        // A time trial fills slot 0 with the local rider, and its clock starts at 300 seconds of
        // ticks.
        race.frame = (int32_t)(300 / TICK);
    }
    bool any = false;
    for (int code : codes)
        any |= code != 0;
    // With every code 0 and no demo, slot 0 gets a computer rider so the grid is not empty.
    if (!any && !demo_info())
        codes[0] = LINEUP_AUTO_PILOT;

    race.local_slot = NO_SLOT;
    // Only the first LINEUP_LOCAL slot stays local. Later ones become 0, which means a demo rider
    // or nothing.
    for (int s = 0; s < RACER_SLOTS; s++) {
        if (codes[s] != LINEUP_LOCAL)
            continue;
        if (race.local_slot == NO_SLOT)
            race.local_slot = s;
        else
            codes[s] = 0;
    }
    // With no local slot named, the first slot with a nonzero code is taken, unless a server asked
    // for no local slot.
    if (race.local_slot == NO_SLOT && !config.no_local_slot) {
        for (int s = 0; s < RACER_SLOTS && race.local_slot == NO_SLOT; s++)
            if (codes[s] != 0)
                race.local_slot = s;
    }

    race.skill = config.skill;
    pilot.load_lines(track_directory(), config.skill);
    status("Analyzing lines...");
    set_demo_backups(settings().demo_backups);

    status("Loading bikes...");
    int next_personality = 0, next_demo_rider = 0;
    // The two counters are shared by all slots, so each computer rider and each demo rider takes
    // the next entry in turn.
    for (int s = 0; s < RACER_SLOTS; s++) {
        ControlKind kind;
        Racer *racer = race_create_slot(s, codes[s], &next_personality, &next_demo_rider, &kind);
        race.kind[s] = kind;
        race.racers[s] = racer;
        race.penalty[s] = 0;
        race.laps_taken[s] = 0;
        // An empty slot is marked Replayed and gets no placement and no racer_created event.
        if (!racer) {
            race.kind[s] = Replayed;
            continue;
        }
        race_place_slot(s, racer, kind);
        race_tell(&RaceObserver::racer_created, s, (const Racer *)racer);
    }

    history_clear();
    clear_particles();
    if (config.record_demo)
        start_recording(race.time_trial, track_directory());

    // In a timed race the laps stay unknown until the time runs out. In a race by laps, halfway is
    // the larger half: 3 laps give 2, and 4 laps give 2.
    if (race.duration != 0) {
        race.halfway_lap = race.total_laps = NOT_KNOWN_LAPS;
    } else {
        race.total_laps = race.configured_laps;
        race.halfway_lap = (race.configured_laps + 1) / 2;
    }
    for (float &b : race.gate_bar)
        b = 1;
    TimingTables &tables = timing_tables_edit();
    for (int g = 0; g < tables.starting_gate_count; g++)
        tables.starting_gates[g].bar = 1;

    if (race.time_trial)
        time_trial_start();
    if (demo_recording())
        record_frame(true);
    if (demo_playing())
        read_ahead();
    race.results_final = false;
    race.results_count = 0;
    race.stopped = false;
    // The running order is built before the fallback below, which picks the order's leader when
    // the local slot is empty.
    update_running_order();

    if ((race.local_slot == NO_SLOT || !race.racers[race.local_slot]) && !config.no_local_slot)
        race.local_slot = race.order_count > 0 ? race.order[0].slot : NO_SLOT;
    // Only a local slot that is not Replayed takes the rider's setup. Arcade settings are allowed
    // only outside a network race.
    if (race.local_slot != NO_SLOT && race.racers[race.local_slot] &&
        race.kind[race.local_slot] != Replayed) {
        if (!apply_setup(race_racer(race.local_slot), !race.network))
            game_message("Settings not applied.  Mechanic can't keep up error.");
    }
    // Observers hear race_started last, after the grid, the demo and the running order are ready.
    race_tell(&RaceObserver::race_started);
    return true;
}
