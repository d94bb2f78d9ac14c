// "ruttmoor-sim race": a whole race without a window, set up and stepped by the same
// new_race and game_step the game uses. The local rider (lineup code 1) rides a
// control script, and without one there is no local rider: it would stand on the
// grid until the time limit. Without --lineup the grid holds the local rider when
// a script is given, else one computer rider. Every 10 s of race time the
// running order is printed; at the end the results order. The home directory gets
// what the game would leave there: "@results.txt", demos and series standings.
//
// Output lines:
//   order t=SECONDS POS:NUMBER/GATES ...      every 10 s of simulated time
//   result POS NUMBER BIKE LAPS TOTAL_S BEST_LAP BEST_S PENALTY_S
//   rider SLOT NUMBER crashes=C by_riders=B recoveries=R put_back=P rider_contacts=K
//         tangled=T gates_missed=M passes=N
//   (rider_contacts in frames; tangled: times it was held in another bike for 3 s
//   and passed through it)
//   (counted while the rider races: from the start to its own finish; passes:
//   places gained in the running order once past the first gate)
//   with --trace: "crash|recover|putback SLOT NUMBER t=S gate=G x=X z=Z mph=V [rider]" at
//   each (putback: the marshals stand a computer rider that passed no gate for a
//   minute back on its path),
//   "tangled SLOT NUMBER with=SLOT t=S x=X z=Z" when two bikes start to pass through
//   each other, and "missed SLOT NUMBER gate=G" for each gate a rider missed
//   across gate=G riders=N from=FT to=FT sd=FT reach=FT   (G 0 and 1, the race's first two
//   gates: where across each rider passed, ft to the right of the gate's centre,
//   and the gate's half-width)
//   terrain changed=SAMPLES deepest=FT highest=FT   (with --erode or --save-terrain:
//   the samples the wheels changed, the deepest rut and the highest pile)
//   finished=0|1 frames=N
// With --record-audio the engines are recorded as heard from the local rider's seat
// (or the first rider's), as the game's --record-audio records them.
//   timing wall=S raced=S factor=F pilot=P        (P: share of the wall time spent
//                                                 in the auto pilot's per-frame step)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "autopilot/pilot.h"
#include "core/image.h"
#include "core/intern.h"
#include "core/options.h"
#include "core/settings.h"
#include "race/demo.h"
#include "race/order.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "race/results.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "sound/engine_sound.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"
#include "tools/sim_tool.h"

struct RaceOptions {
    const char *track = nullptr;
    int lineup[RACER_SLOTS] = {};
    bool lineup_given = false;
    int laps = 3;
    double minutes = 0;
    bool record = false;
    const char *play = nullptr;
    bool time_trial = false;
    const char *script = nullptr;
    double seconds = 3600;
    int skill = 1;
    bool trace = false;
    const char *record_audio = nullptr;
    const char *tick_log = nullptr;
    int listen_camera = -1;
    int64_t seed = -1; // the race clock the generator is seeded from; -1: from 0
    double erode = 0;
    int roost_limit = -1; // -1: the game's default
    const char *save_terrain = nullptr;
};

static bool parse_number(const char *text, double lo, double hi, double *out)
{
    char *end;
    double v = strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// "2,2,1,1003": codes for slots 0, 1, ...; at most 160, each a non-negative integer.
static bool parse_lineup(const char *text, int *codes)
{
    int n = 0;
    const char *p = text;
    while (*p) {
        char *end;
        long v = strtol(p, &end, 10);
        if (end == p || v < 0 || v > 100000 || n >= RACER_SLOTS)
            return false;
        codes[n++] = (int)v;
        if (*end == ',')
            end++;
        else if (*end)
            return false;
        p = end;
    }
    return n > 0;
}

// False after the usage or the reason has been printed.
static bool parse_race_options(char **args, RaceOptions *o)
{
    for (int i = 0; args[i]; i++) {
        const char *a = args[i], *next = args[i + 1];
        if (strcmp(a, "--record") == 0) {
            o->record = true;
            continue;
        }
        if (strcmp(a, "--time-trial") == 0) {
            o->time_trial = true;
            continue;
        }
        if (strcmp(a, "--trace") == 0) {
            o->trace = true;
            continue;
        }
        if (strcmp(a, "--debug") == 0) {
            startup_options_edit().debug = 1; // the line and pilot log lines
            continue;
        }
        if (strcmp(a, "--learn") == 0) {
            startup_options_edit().learn = true; // the line files are written
            continue;
        }
        if (!next || a[0] != '-' || a[1] != '-') {
            print_command_usage("race", stderr);
            return false;
        }
        i++;
        double v = 0;
        bool ok;
        if (strcmp(a, "--track") == 0) {
            o->track = next;
            ok = true;
        } else if (strcmp(a, "--lineup") == 0) {
            ok = o->lineup_given = parse_lineup(next, o->lineup);
        } else if (strcmp(a, "--laps") == 0) {
            ok = parse_number(next, 0, 1000, &v);
            o->laps = (int)v;
        } else if (strcmp(a, "--minutes") == 0) {
            ok = parse_number(next, 0, 600, &o->minutes);
        } else if (strcmp(a, "--play") == 0) {
            o->play = next;
            ok = true;
        } else if (strcmp(a, "--script") == 0) {
            o->script = next;
            ok = true;
        } else if (strcmp(a, "--record-audio") == 0) {
            o->record_audio = next;
            ok = true;
        } else if (strcmp(a, "--tick-log") == 0) {
            o->tick_log = next;
            ok = true;
        } else if (strcmp(a, "--listen-camera") == 0) {
            ok = parse_number(next, 0, 1000, &v) && v == floor(v);
            o->listen_camera = (int)v;
        } else if (strcmp(a, "--seconds") == 0) {
            ok = parse_number(next, TICK, 86400, &o->seconds);
        } else if (strcmp(a, "--seed") == 0) {
            ok = parse_number(next, 0, 2147483647, &v) && v == floor(v);
            o->seed = (int64_t)v;
        } else if (strcmp(a, "--erode") == 0) {
            ok = parse_number(next, 0, 100, &o->erode);
        } else if (strcmp(a, "--roostfrequency") == 0) {
            ok = parse_number(next, 0, 1000, &v) && v == floor(v);
            o->roost_limit = (int)v;
        } else if (strcmp(a, "--save-terrain") == 0) {
            o->save_terrain = next;
            ok = next[0] != 0;
        } else if (strcmp(a, "--skill") == 0) {
            ok = parse_number(next, 0, 2, &v) && v == floor(v);
            o->skill = (int)v;
        } else if (strcmp(a, "--bike") == 0 && !known_bike(next)) {
            return false;
        } else if (strcmp(a, "--bike") == 0 || strcmp(a, "--set") == 0) {
            std::string assignment = a[2] == 'b' ? std::string("bike=") + next : next;
            if (!set_setup_value(assignment.c_str()))
                return false; // the reason is printed
            ok = true;
        } else {
            print_command_usage("race", stderr);
            return false;
        }
        if (!ok) {
            fprintf(stderr, "Bad value '%.200s' for %s\n", next, a);
            return false;
        }
    }
    if (!o->track || ((o->tick_log || o->listen_camera >= 0) && !o->record_audio)) {
        print_command_usage("race", stderr);
        return false;
    }
    bool local = false;
    for (int code : o->lineup)
        local = local || code == LINEUP_LOCAL;
    if (o->time_trial && !o->script) {
        fprintf(stderr, "A time trial needs --script FILE for its rider\n");
        return false;
    }
    if (local && !o->script) {
        fprintf(stderr, "The local rider (lineup code 1) needs --script FILE to ride; "
                        "computer riders are code 2\n");
        return false;
    }
    return true;
}

static void print_order(double t)
{
    const RaceState &race = race_state();
    printf("order t=%.0f", t);
    for (int i = 0; i < race.order_count; i++) {
        const OrderEntry &e = race.order[i];
        const Racer *r = race.racers[e.slot];
        printf(" %d:%s/%d", i + 1, r ? r->plate : "?", e.gates_passed);
    }
    printf("\n");
}

void print_results()
{
    const RaceState &race = race_state();
    const OrderEntry *entries = race.results_final ? race.results : race.order;
    int count = race.results_final ? race.results_count : race.order_count;
    for (int i = 0; i < count; i++) {
        const OrderEntry &e = entries[i];
        const Racer *r = race.racers[e.slot];
        if (!r)
            continue;
        int best = 0;
        double best_s = results_best_lap(r, &best);
        double total = e.gates_passed > 0 ? (e.time - race.start_frame) * TICK : 0;
        printf("result %d %s %s %d %.3f %d %.3f %.3f\n", i + 1, r->plate, r->model.name,
               laps_for_gates(e.gates_passed), total, best, best_s, race.penalty[e.slot] * TICK);
    }
}

// "terrain changed=SAMPLES deepest=FT highest=FT": the samples whose height is not
// what it was, the most dug out of one and the most piled onto one.
static void print_terrain_change(const Terrain &t, const std::vector<float> &original)
{
    long changed = 0;
    double deepest = 0, highest = 0;
    for (size_t i = 0; i < original.size() && i < t.heights.size(); i++) {
        double d = (double)t.heights[i] - original[i];
        changed += t.heights[i] != original[i];
        deepest = std::max(deepest, -d);
        highest = std::max(highest, d);
    }
    printf("terrain changed=%ld deepest=%.3f highest=%.3f\n", changed, deepest, highest);
}

// The heights as a 16-bit grey PNG in units fixed by the track alone, so that two
// runs compare sample by sample: 1/256 ft a step from a base 32 ft below the
// original lowest point (a coarser power of two only where the track's own range
// would not fit). The text chunk gives the unit and the base.
static bool save_terrain_png(const char *name, const Terrain &t, const std::vector<float> &original)
{
    if (original.empty() || t.grid_size <= 0)
        return false;
    float low = *std::min_element(original.begin(), original.end());
    float high = *std::max_element(original.begin(), original.end());
    double base = (double)low - 32;
    double unit = 1.0 / 256;
    while ((high - base + 32) / unit > 65535 && unit < 65536)
        unit *= 2;
    std::vector<uint16_t> samples(t.heights.size());
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (uint16_t)std::clamp(std::lround((t.heights[i] - base) / unit), 0L, 65535L);
    char text[200];
    snprintf(text, sizeof text, "height = base + sample * unit; unit=%.9g ft base=%.9g ft", unit,
             base);
    PngImage image;
    image.pixels = samples.data();
    image.width = image.height = t.grid_size;
    image.channels = 1;
    image.bit_depth = 16;
    image.text = text;
    return write_png(name, image);
}

// The auto pilot's step, timed.
static void (*pilot_step_untimed)(Racer *racer);
static double pilot_seconds;

static double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static void timed_pilot_step(Racer *racer)
{
    double t0 = seconds_now();
    pilot_step_untimed(racer);
    pilot_seconds += seconds_now() - t0;
}

int run_race(char **args)
{
    RaceOptions o;
    reset_setup_as_game();
    if (!parse_race_options(args, &o))
        return EXIT_USAGE;
    std::vector<ControlLine> script;
    if (o.script && !read_control_script(o.script, &script))
        return EXIT_FAILED;
    if (!load_track_for_command(o.track))
        return EXIT_FAILED;
    race_set_track_loaded(true);
    if (!pilot_install()) {
        fprintf(stderr, "Can't set up the race: %.900s\n", race_observer_failure());
        free_track();
        race_set_track_loaded(false);
        return EXIT_FAILED;
    }
    RaceAutoPilot pilot = pilot_table();
    pilot_step_untimed = pilot.step;
    pilot.step = timed_pilot_step;
    pilot_seconds = 0;
    race_set_auto_pilot(&pilot);
    const char *demo_track = nullptr;
    bool started = false;
    bool heard = o.record_audio != nullptr;
    if (heard && !sim_audio_open(o.record_audio, o.tick_log, o.listen_camera)) {
        sim_audio_close();
        free_track();
        race_set_track_loaded(false);
        return EXIT_FAILED;
    }
    if (heard && !race_add_observer(engine_sound_observer())) {
        fprintf(stderr, "Can't record the engines: %.900s\n", race_observer_failure());
    } else if (o.play && !open_demo_file(o.play, &demo_track)) {
        fprintf(stderr, "Can't play demo '%.900s'\n", o.play);
    } else if (!create_physics_world()) {
        fprintf(stderr, "Can't create the physics world\n");
    } else {
        race_clear_slots();
        if (!o.lineup_given && !o.time_trial)
            o.lineup[0] = o.script ? LINEUP_LOCAL : LINEUP_AUTO_PILOT;
        int duration = (int)(o.minutes * 60 / TICK);
        // The game seeds its one generator from the race clock when a race is set
        // up (the roster's order, the start, the computer riders' reactions), so a
        // different clock before new_race gives a different race of the same field.
        if (o.seed >= 0)
            race_set_frame((int32_t)o.seed);
        RaceConfig c;
        c.track = intern_string(o.track);
        c.lineup = o.time_trial ? nullptr : o.lineup;
        c.laps = o.laps;
        c.duration_frames = duration;
        c.skill = o.skill;
        c.record_demo = o.record;
        c.play_demo = o.play != nullptr;
        c.roost_limit = o.roost_limit >= 0 ? o.roost_limit : startup_options().roost_limit;
        c.erode = o.erode;
        started = new_race(c);
        if (!started)
            fprintf(stderr, "Can't start a race on '%.900s'\n", o.track);
        else
            followed_rides_as_computer_rider();
    }
    if (!started) {
        if (heard)
            race_remove_observer(engine_sound_observer());
        sim_audio_close();
        free_demo_data();
        destroy_physics_world();
        free_track();
        race_set_track_loaded(false);
        return EXIT_FAILED;
    }

    const RaceState &race = race_state();
    int32_t first = race.frame;
    // The ground as the race found it, to tell what the wheels did to it.
    const Terrain *ground = track_terrain();
    std::vector<float> original = ground ? ground->heights : std::vector<float>();
    // What happened to each rider while it raced: crashes (and those that began
    // within half a second of a touch with another rider), times the auto pilot lost
    // its path and went into recovery, and frames with a contact with another rider.
    static int crashes[RACER_SLOTS], by_riders[RACER_SLOTS], recoveries[RACER_SLOTS],
        contacts[RACER_SLOTS], marshals[RACER_SLOTS], tangles[RACER_SLOTS], passes[RACER_SLOTS],
        place[RACER_SLOTS], gates_seen[RACER_SLOTS];
    // Where across the first two gates of the race each rider passed: how much of
    // the course's width the field uses at the start and into the first corner.
    static std::vector<double> across[2];
    across[0].clear();
    across[1].clear();
    static bool was_crashed[RACER_SLOTS], was_recovering[RACER_SLOTS], was_tangled[RACER_SLOTS];
    for (int s = 0; s < RACER_SLOTS; s++) {
        crashes[s] = by_riders[s] = recoveries[s] = contacts[s] = marshals[s] = tangles[s] = 0;
        passes[s] = 0;
        place[s] = -1;
        gates_seen[s] = 0;
        was_crashed[s] = was_recovering[s] = was_tangled[s] = false;
    }
    int32_t frames = (int32_t)(o.seconds / TICK);
    double wall0 = seconds_now();
    size_t next_line = 0;
    ControlLine in{};
    for (int32_t k = 0; k < frames && !race.results_final && !race.stopped; k++) {
        const Racer *rider = race.local_slot != NO_SLOT ? race.racers[race.local_slot] : nullptr;
        if (rider && race.kind[race.local_slot] == LocalRider) {
            double now = k * TICK;
            while (next_line < script.size() && script[next_line].t <= now + 1e-9)
                in = script[next_line++];
            race_set_input(race.local_slot, control_input(in, rider));
        }
        int followed = race.local_slot;
        for (int s = 0; followed == NO_SLOT && s < RACER_SLOTS; s++)
            followed = race.racers[s] ? s : NO_SLOT;
        sim_audio_tick(k, race.racers, RACER_SLOTS, followed, is_ghost);
        game_step();
        sim_audio_after_tick();
        // Places gained in the running order while racing: each place a rider moves
        // up past another that is still racing counts as a pass.
        for (int i = 0; i < race.order_count; i++) {
            int s = race.order[i].slot;
            const Racer *r = s >= 0 && s < RACER_SLOTS ? race.racers[s] : nullptr;
            if (!r)
                continue;
            if (!r->finished && !r->gates.finished && place[s] > i && r->gates.gates_passed > 0)
                passes[s] += place[s] - i;
            place[s] = i;
        }
        for (int s = 0; s < RACER_SLOTS; s++) {
            const Racer *r = race.racers[s];
            if (!r)
                continue;
            for (; gates_seen[s] < r->gates.gates_passed; gates_seen[s]++) {
                int c = gates_seen[s] < 2 ? race_gate_checkpoint(gates_seen[s]) : -1;
                if (c < 0 || race.kind[s] == Replayed)
                    continue;
                const TimingGate &gate = timing_tables().checkpoints[c];
                const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
                double l = std::hypot(gate.dx, gate.dz);
                if (l > 0)
                    across[gates_seen[s]].push_back(
                        ((p[0] - gate.x) * -gate.dz + (p[2] - gate.z) * gate.dx) / l);
            }
            bool crashed = r->crash_countdown > 0;
            bool recovering = race.kind[s] == AutoPilot && pilot_recovery(r) != 0;
            if (!r->finished && !r->gates.finished && race.frame > race.start_frame) {
                bool crash = crashed && !was_crashed[s];
                bool recover = recovering && !was_recovering[s];
                bool touched = r->had_rider_contact && r->rider_contact_frame >= race.frame - 65;
                crashes[s] += crash;
                by_riders[s] += crash && touched;
                recoveries[s] += recover;
                contacts[s] += r->had_rider_contact && r->rider_contact_frame == race.frame - 1;
                bool put_back =
                    race.kind[s] == AutoPilot && pilot_marshal_frame(r) == race.frame - 1;
                marshals[s] += put_back;
                tangles[s] += r->tangled_with >= 0 && !was_tangled[s];
                if (o.trace && (crash || recover || put_back)) {
                    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
                    printf("%s %d %s t=%.2f gate=%d x=%.0f z=%.0f mph=%.0f%s\n",
                           crash     ? "crash"
                           : recover ? "recover"
                                     : "putback",
                           s, r->plate, (race.frame - race.start_frame) * TICK,
                           r->gates.gates_passed, p[0], p[2], racer_speed_mph(r),
                           crash && touched ? " rider" : "");
                }
            }
            was_crashed[s] = crashed;
            was_recovering[s] = recovering;
            if (o.trace && r->tangled_with >= 0 && !was_tangled[s]) {
                const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
                printf("tangled %d %s with=%d t=%.2f x=%.0f z=%.0f\n", s, r->plate, r->tangled_with,
                       (race.frame - race.start_frame) * TICK, p[0], p[2]);
            }
            was_tangled[s] = r->tangled_with >= 0;
        }
        if ((race.frame - first) % (10 * TICK_RATE) == 0)
            print_order((race.frame - first) * TICK);
    }
    double wall = seconds_now() - wall0;
    print_results();
    for (int s = 0; s < RACER_SLOTS; s++) {
        const Racer *r = race.racers[s];
        if (!r || race.kind[s] == Replayed)
            continue;
        int missed = 0;
        for (int g = 0; g < r->gates.gates_passed; g++) {
            if (gate_time(&r->gates, g) >= 0)
                continue;
            missed++;
            if (o.trace)
                printf("missed %d %s gate=%d\n", s, r->plate, g);
        }
        printf("rider %d %s crashes=%d by_riders=%d recoveries=%d put_back=%d rider_contacts=%d "
               "tangled=%d gates_missed=%d passes=%d\n",
               s, r->plate, crashes[s], by_riders[s], recoveries[s], marshals[s], contacts[s],
               tangles[s], missed, passes[s]);
    }
    for (int g = 0; g < 2; g++) {
        std::vector<double> &a = across[g];
        if (a.empty())
            continue;
        std::sort(a.begin(), a.end());
        double mean = 0, var = 0;
        for (double x : a)
            mean += x / (double)a.size();
        for (double x : a)
            var += (x - mean) * (x - mean) / (double)a.size();
        int c = race_gate_checkpoint(g);
        printf("across gate=%d riders=%zu from=%.1f to=%.1f sd=%.1f reach=%.1f\n", g, a.size(),
               a.front(), a.back(), std::sqrt(var), timing_tables().checkpoints[c].radius);
    }
    bool saved = true;
    if (ground && (o.erode > 0 || o.save_terrain)) {
        print_terrain_change(*ground, original);
        if (o.save_terrain && !(saved = save_terrain_png(o.save_terrain, *ground, original)))
            fprintf(stderr, "Can't write '%.900s'\n", o.save_terrain);
    }
    printf("finished=%d frames=%d\n", race.results_final ? 1 : 0, race.frame - first);
    double raced = (race.frame - first) * TICK;
    printf("timing wall=%.1f raced=%.1f factor=%.2f pilot=%.3f\n", wall, raced,
           wall > 0 ? raced / wall : 0, wall > 0 ? pilot_seconds / wall : 0);
    bool written = sim_audio_close();
    if (heard)
        race_remove_observer(engine_sound_observer());
    stop_demo_files();
    free_demo_data();
    free_racers();
    destroy_physics_world();
    free_track();
    race_set_track_loaded(false);
    return written && saved ? EXIT_DONE : EXIT_FAILED;
}
