// "ruttmoor-sim seed": the learnt lines a track ships with. First the seeding rider
// practises the track's "route" (the racing line the track generator drew) at its
// target speeds and lowers them before every spot where it got into trouble, until
// three practice passes go clean: the route as a bike can ride it. Then, driven by the
// auto pilot's own controller but entered as an ordinary rider, it rides that route
// lap after lap from grid slots across the start, at a pace per skill (measured so
// that amateurs' laps take about 15 % and novices' 30 % longer than experts') and a
// sideways offset that change from pass to pass, so line learning keeps its laps as
// it would keep a person's. Then two rounds of races of computer riders on those
// lines, with learning on, give the lines their statistics, and lines the riders
// keep crashing on are dropped. The three line files are written into the home
// directory's track folder (as "--learn" would), and copied to OUTDIR when given.
//
// Output: one line per practice, the route's lap before and after it, then one line
// per pass, race and round: "practice pass=N laps=L trouble=T jumps=J seconds=S
// route_lap=R" (J: the take-offs found so far), "route designed_lap=D
// ridden_lap=R", "pace skill=S pace=P" (the skill's pace, before the passes' ±3 %),
// "seed skill=S pace=P offset=O slot=G laps=L crashes=C seconds=T",
// "race skill=S laps=L1,L2,... crashes=C finished=F seconds=T", "cull skill=S
// dropped=D" and "lanes skill=S without_next=N" (N: lanes from the grid that no line
// of the next segment continues; 0 when all is well). A skill left with a segment
// that has no line (every pass lost its line there) is an error: "No SKILL line for
// segment N: computer riders would stop there" and a failed exit, the files written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "autopilot/lines.h"
#include "autopilot/pilot.h"
#include "core/datafile.h"
#include "core/intern.h"
#include "core/options.h"
#include "core/settings.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "sim/racer.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"
#include "tools/sim_tool.h"

static const char *const SKILL_WORDS[3] = {"novice", "amateur", "expert"};

// Within a few seconds of a jump the computer riders' controller stops braking
// (unless a bike ahead is slower): it holds at least its present speed to the lip
// (braking on a take-off face pitches a bike nose-down), opens the throttle and goes
// at least 2 ft/s faster than its line there. A line that still slows in those
// seconds, as the seeding rider's did when it braked to the take-off speed at the
// last moment, sends the field off the lip as fast as it came in: over the far end
// of a table-top. So the route reaches each take-off's speed HOLD_SECONDS before
// the lip and keeps it there, and the practice rides those stretches faster than
// the passes (JUMP_PRACTICE_PACE): a bike leaving a table-top a little too fast
// lands on its nose, a little too slow on the top.
static const double HOLD_SECONDS = 3.5;
static const double JUMP_PRACTICE_PACE = 1.1;
static const int AIRBORNE_SAMPLES = 3; // of 1/8 s: in the air long enough to be a jump

static std::vector<size_t> known_takeoffs; // route points

// Notes a jump taken off at this route point, unless one is already known taking
// off within a few feet of it.
static bool note_takeoff(const std::vector<RoutePoint> &route, size_t at)
{
    for (size_t t : known_takeoffs)
        if (hypot(route[t].x - route[at].x, route[t].z - route[at].z) < 20)
            return false;
    known_takeoffs.push_back(at);
    return true;
}

// Calls `f(i, speed)` for each route point i of the run-up to a known take-off (the
// take-off itself included), with that take-off's speed.
template <typename F> static void for_run_ups(const std::vector<RoutePoint> &route, F f)
{
    size_t n = route.size();
    for (size_t t : known_takeoffs) {
        double speed = route[t].speed, back = 0;
        f(t, speed);
        for (size_t k = 1; k < n && back < HOLD_SECONDS * speed; k++) {
            size_t i = (t + n - k) % n, after = (i + 1) % n;
            back += hypot(route[after].x - route[i].x, route[after].z - route[i].z);
            f(i, speed);
        }
    }
}

// A run-up that reaches another jump's take-off lowers that one's speed and so its
// own run-up: repeated until nothing changes.
static void hold_before_takeoffs(std::vector<RoutePoint> *route)
{
    for (bool changed = true; changed;) {
        changed = false;
        for_run_ups(*route, [&](size_t i, double speed) {
            if ((*route)[i].speed > speed) {
                (*route)[i].speed = speed;
                changed = true;
            }
        });
    }
}

// A path for the racer: its own position, then the route from the first point
// ahead of the bike for `laps` laps, moved `offset` ft to the right of the route's
// direction, with the route's speeds scaled by `pace` and points a quarter of a
// second of riding apart, as line learning records them. A rider starting beside
// the route (a grid slot off its centre) keeps to its own lane at first and eases
// over to `offset` over the first MERGE_FEET, so the lines of the first segment
// start from every slot of the grid and keep the field spread through the first
// turn. Heights come from the ground.
static const double MERGE_FEET = 400;

static std::vector<LinePoint> route_path(const Racer *racer, const std::vector<RoutePoint> &route,
                                         int laps, double pace, double offset)
{
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    const dReal *m = dBodyGetRotation(racer->bodies[BODY_FRAME]);
    double fx = -m[2], fz = -m[10];
    size_t n = route.size(), first = 0;
    double best = 1e30;
    for (size_t i = 0; i < n; i++) {
        double dx = route[i].x - p[0], dz = route[i].z - p[2];
        double d = dx * dx + dz * dz;
        if (dx * fx + dz * fz > 4 && d < best) {
            best = d;
            first = i;
        }
    }
    // The bike's own offset to the right of the route where it starts.
    const RoutePoint &r0 = route[first], &r1 = route[(first + 1) % n];
    double ux = r1.x - r0.x, uz = r1.z - r0.z, ul = sqrt(ux * ux + uz * uz);
    double own = ul > 0 ? ((p[0] - r0.x) * -uz + (p[2] - r0.z) * ux) / ul : 0;
    const Terrain *ground = track_terrain();
    std::vector<LinePoint> path;
    path.push_back({(float)p[0], (float)p[1], (float)p[2], (float)(route[first].speed * pace), 0});
    double travelled = 0, along = 0;
    for (size_t k = 0; k < n * laps; k++) {
        const RoutePoint &a = route[(first + k) % n];
        const RoutePoint &b = route[(first + k + 1) % n];
        double tx = b.x - a.x, tz = b.z - a.z, len = sqrt(tx * tx + tz * tz);
        if (len <= 0)
            continue;
        travelled += len;
        along += len;
        double speed = a.speed * pace;
        if (travelled < speed * 0.25)
            continue;
        travelled = 0;
        double u = along < MERGE_FEET ? along / MERGE_FEET : 1;
        double side = own + (offset - own) * u * u * (3 - 2 * u);
        double x = b.x - tz / len * side, z = b.z + tx / len * side;
        float y = ground ? terrain_height(ground, (float)x, (float)z) + 1.6f : (float)p[1];
        path.push_back({(float)x, y, (float)z, (float)speed, 0});
    }
    return path;
}

// Seconds a lap of the route takes at its target speeds.
static double route_lap_seconds(const std::vector<RoutePoint> &route)
{
    double t = 0;
    for (size_t i = 0; i < route.size(); i++) {
        const RoutePoint &a = route[i], &b = route[(i + 1) % route.size()];
        t += hypot(b.x - a.x, b.z - a.z) / a.speed;
    }
    return t;
}

static int lineup_codes[RACER_SLOTS];
static const char *seed_track; // the track being seeded (interned)

// A race of lineup_codes on the track being seeded.
static bool start_seed_race(int laps, int skill)
{
    RaceConfig c;
    c.track = seed_track;
    c.lineup = lineup_codes;
    c.laps = laps;
    c.skill = skill;
    c.roost_limit = startup_options().roost_limit;
    return new_race(c);
}

struct PassResult {
    int laps, crashes;
    double seconds;
};

// One pass of the seeding rider from grid slot `slot`: a race of its own, three
// laps of the route (the last segment of a lap is offered when the gate after it
// is crossed).
static PassResult ride_pass(const std::vector<RoutePoint> &route, int skill, double pace,
                            double offset, int slot)
{
    for (int &c : lineup_codes)
        c = 0;
    lineup_codes[slot] = LINEUP_LOCAL;
    if (!start_seed_race(1000, skill))
        return {0, 0, 0};
    const RaceState &race = race_state();
    Racer *rider = race_racer_to_ride(race.local_slot);
    restore_default_racer_setup(rider);
    std::vector<LinePoint> path = route_path(rider, route, 4, pace, offset);
    pilot_give_path(rider, path.data(), (int)path.size(), 1);
    int32_t limit = race.start_frame + (int32_t)(600 / TICK);
    while (race.frame < limit && laps_for_gates(rider->gates.gates_passed) < 3) {
        pilot_drive_given_path(rider);
        game_step();
    }
    return {laps_for_gates(rider->gates.gates_passed), rider->crash_count,
            (race.frame - race.start_frame) * TICK};
}

static void seed_pass(const std::vector<RoutePoint> &route, int skill, double pace, double offset,
                      int slot)
{
    PassResult r = ride_pass(route, skill, pace, offset, slot);
    printf("seed skill=%s pace=%.2f offset=%.1f slot=%d laps=%d crashes=%d seconds=%.1f\n",
           SKILL_WORDS[skill], pace, offset, slot, r.laps, r.crashes, r.seconds);
}

// Experts ride the route at close to its speeds; amateurs' laps are about 15 % and
// novices' about 30 % longer. The share of a lap a slower pace adds depends on the
// track: where turns and jumps set the speed at any pace, 0.85 and 0.75 of the
// route's speeds made laps only 12 % and 26 % longer than the experts' (a short
// track with a hairpin). So a slower skill's pace starts there and is lowered until
// a pass at it takes that much longer than the experts' (three tries at most; a
// pass that crashes or does not finish leaves the pace as it is).
static const double NOMINAL_PACES[3] = {0.75, 0.85, 0.97};
static const double LAP_SHARES[3] = {1.30, 1.15, 1};

static void calibrate_paces(const std::vector<RoutePoint> &route, int slot, double paces[3])
{
    for (int skill = 0; skill < 3; skill++)
        paces[skill] = NOMINAL_PACES[skill];
    PassResult expert = ride_pass(route, 2, paces[2], 0, slot);
    bool clean = expert.laps == 3 && expert.crashes == 0;
    for (int skill = 1; skill >= 0 && clean; skill--) {
        double want = expert.seconds * LAP_SHARES[skill];
        for (int tries = 0; tries < 3; tries++) {
            PassResult r = ride_pass(route, skill, paces[skill], 0, slot);
            if (r.laps < 3 || r.crashes > 0 || r.seconds >= want * 0.995)
                break;
            paces[skill] *= r.seconds / want;
        }
    }
    for (int skill = 0; skill < 3; skill++)
        printf("pace skill=%s pace=%.3f\n", SKILL_WORDS[skill], paces[skill]);
}

// The route as a bike can ride it. The track generator's target speeds come from
// the centre line's curve and a fixed grip, and know nothing of a bike's lean that
// takes time to build, of berms, sand, jumps or the statues at a corner's edge.
// The seeding rider practises at the full target pace; wherever it gets into
// trouble (a crash, the auto pilot's recovery, or more than OFF_LINE_FEET off its
// line), the target speeds over the approach to that spot are lowered, and it
// tries again, until three practice passes in a row go clean or the passes run
// out. The practice rides faster than the fastest pass will (6 %: 9 % above the
// experts' lines) and on either side of the route, so the lines keep a margin:
// the same spot goes well or badly by a hair (in normal physics a bike that leaves
// a table-top's lip too fast pitches over and lands on its back), and a route that
// two passes rode clean at 3 % still crashed a pack of 20 at every lap.
static const double OFF_LINE_FEET = 12;
static const double APPROACH_FEET = 150; // lowered before a trouble spot
static const double SLOWER = 0.9;        // each time

// The route point nearest to (x, z).
static size_t nearest_route_point(const std::vector<RoutePoint> &route, double x, double z,
                                  double *distance)
{
    size_t best = 0;
    double bd = 1e300;
    for (size_t i = 0; i < route.size(); i++) {
        double d = (route[i].x - x) * (route[i].x - x) + (route[i].z - z) * (route[i].z - z);
        if (d < bd)
            bd = d, best = i;
    }
    *distance = sqrt(bd);
    return best;
}

// Lowers the speeds of the route over the approach to point `at` (and a little
// past it), each point at most once a pass (`slowed`).
static void slow_route_before(std::vector<RoutePoint> *route, size_t at, std::vector<bool> *slowed)
{
    size_t n = route->size();
    double back = 0;
    for (size_t k = 0; k < n && back < APPROACH_FEET; k++) {
        size_t i = (at + n - k) % n, before = (i + n - 1) % n;
        if (!(*slowed)[i])
            (*route)[i].speed *= SLOWER;
        (*slowed)[i] = true;
        back += hypot((*route)[i].x - (*route)[before].x, (*route)[i].z - (*route)[before].z);
    }
    for (size_t k = 1; k <= 2; k++) {
        size_t i = (at + k) % n;
        if (!(*slowed)[i])
            (*route)[i].speed *= SLOWER;
        (*slowed)[i] = true;
    }
}

static const double PRACTICE_PACE = 1.06;
static const int PRACTICE_CLEAN = 3; // passes in a row

// One practice pass of two laps, a little faster than the route's speeds and
// `spread` ft to one side of it (the widest lines the passes will ride), from the
// middle of the grid (nearest the route); the trouble spots found.
static int practice_pass(std::vector<RoutePoint> *route, int pass, int slot, double spread)
{
    for (int &c : lineup_codes)
        c = 0;
    lineup_codes[slot] = LINEUP_LOCAL;
    if (!start_seed_race(1000, 0))
        return 0;
    const RaceState &race = race_state();
    Racer *rider = race_racer_to_ride(race.local_slot);
    restore_default_racer_setup(rider);
    const std::vector<RoutePoint> ridden = *route;
    double offset = pass % 2 ? spread : -spread;
    std::vector<RoutePoint> paced = ridden;
    for (RoutePoint &r : paced)
        r.speed *= PRACTICE_PACE;
    for_run_ups(ridden,
                [&](size_t i, double) { paced[i].speed = ridden[i].speed * JUMP_PRACTICE_PACE; });
    std::vector<LinePoint> path = route_path(rider, paced, 3, 1, offset);
    pilot_give_path(rider, path.data(), (int)path.size(), 1);
    std::vector<bool> slowed(route->size(), false);
    int32_t limit = race.start_frame + (int32_t)(300 / TICK);
    bool was_crashed = false, was_recovering = false, was_off = false;
    int trouble = 0, airborne = 0;
    size_t left_ground = 0;
    int found = 0;
    while (race.frame < limit && laps_for_gates(rider->gates.gates_passed) < 2) {
        pilot_drive_given_path(rider);
        game_step();
        if (race.frame < race.start_frame || race.frame % 16 != 0)
            continue;
        const dReal *p = dBodyGetPosition(rider->bodies[BODY_FRAME]);
        double off;
        size_t at = nearest_route_point(ridden, p[0], p[2], &off);
        if (racer_in_air(rider)) {
            if (airborne++ == 0)
                left_ground = at;
        } else {
            if (airborne >= AIRBORNE_SAMPLES && rider->crash_countdown == 0)
                found += note_takeoff(ridden, left_ground);
            airborne = 0;
        }
        bool crashed = rider->crash_countdown > 0, recovering = pilot_recovery(rider) != 0;
        bool is_off = off > OFF_LINE_FEET && rider->gates.gates_passed > 0;
        if ((crashed && !was_crashed) || (recovering && !was_recovering) || (is_off && !was_off)) {
            slow_route_before(route, at, &slowed);
            trouble++;
        }
        was_crashed = crashed;
        was_recovering = recovering;
        was_off = is_off || (was_off && off > OFF_LINE_FEET / 2);
    }
    // A jump found on this pass changes the route before it: not clean yet.
    trouble += found;
    hold_before_takeoffs(route);
    printf("practice pass=%d laps=%d trouble=%d jumps=%zu seconds=%.1f route_lap=%.1f\n", pass,
           laps_for_gates(rider->gates.gates_passed), trouble, known_takeoffs.size(),
           (race.frame - race.start_frame) * TICK, route_lap_seconds(*route));
    return trouble;
}

// A line told apart from the others of its segment across a save and a load (which
// renumber the lines): its recorded times and length.
struct LineKey {
    int32_t time_a, time_b;
    size_t points;
    bool operator==(const LineKey &o) const
    {
        return time_a == o.time_a && time_b == o.time_b && points == o.points;
    }
};

static LineKey line_key(const LineSlot *l)
{
    return {l->time_a, l->time_b, l->points.size()};
}

// The passes of one skill: its own paces and lines across the track, then, while
// some segment has no line yet (a jump cased or overshot on every pass bottoms the
// bike out, and a line with an incident is not kept), passes over a wider range of
// paces until every segment has one.
static void seed_skill(const std::vector<RoutePoint> &route, int skill, double pace, int passes,
                       int slots, double spread)
{
    // The lines lie up to `spread` ft either side of the route: the wider, the
    // more a pack spreads over the course (in tight turns the controller strays up
    // to 8 ft from its line, and riders on lines 2-3 ft apart ride into each
    // other), but a table-top narrower than the course flips a bike that takes it
    // off its middle.
    static const double offsets[6] = {0, -0.5, 0.5, -1, 1, -0.25};
    for (int pass = 0; pass < passes; pass++) {
        // Grid slots spread evenly across the first row.
        int slot = slots > 0 ? (2 * pass + 1) * slots / (2 * passes) : 0;
        seed_pass(route, skill, pace * (1 + 0.03 * ((pass % 3) - 1)), offsets[pass % 6] * spread,
                  slot);
    }
    for (int extra = 0; extra < 16 && first_segment_without_lines() >= 0; extra++) {
        // The slow laps fill the empty segments only: elsewhere their lines would
        // stand among the skill's own as slow choices riders take for their start.
        std::vector<std::vector<LineKey>> before(line_segment_count());
        for (int s = 0; s < line_segment_count(); s++)
            for (int i = 0; i < LINE_SLOTS; i++)
                if (!line_slot(s, i)->points.empty())
                    before[s].push_back(line_key(line_slot(s, i)));
        seed_pass(route, skill, 0.6 + 0.015 * extra, 0, 0);
        for (int s = 0; s < line_segment_count(); s++) {
            for (int i = 0; i < LINE_SLOTS && !before[s].empty(); i++) {
                LineSlot *l = line_slot(s, i);
                if (!l->points.empty() &&
                    std::find(before[s].begin(), before[s].end(), line_key(l)) == before[s].end())
                    l->points.clear();
            }
        }
    }
}

// A line computer riders crashed on or left more often than they completed it, in
// a segment that keeps at least three lines they did better on, is dropped (except
// at the start).
static bool crashy(const LineSlot *l)
{
    return !l->points.empty() && l->canceled >= 2 && l->canceled > l->tested;
}

// The middle of the first segment's line starts: the grid. False when it has none.
static bool grid_centre(double *cx, double *cz)
{
    int n = 0;
    *cx = *cz = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *l = line_slot(0, i);
        if (!l->points.empty()) {
            *cx += l->points[0].x;
            *cz += l->points[0].z;
            n++;
        }
    }
    if (n > 0) {
        *cx /= n;
        *cz /= n;
    }
    return n > 0;
}

// Whether a segment's lines start within MERGE_FEET of the grid at (cx, cz): the
// stretch where the lanes from the grid's slots are still kept apart.
static bool in_grid_lanes(int segment, double cx, double cz)
{
    for (int i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *l = line_slot(segment, i);
        if (!l->points.empty() && hypot(l->points[0].x - cx, l->points[0].z - cz) < MERGE_FEET)
            return true;
    }
    return false;
}

static int cull_lines()
{
    int dropped = 0;
    // Not the lanes from the grid: the crashes there are mostly the pack's at the
    // start, not the lane's, and a lane whose next line is dropped leaves the riders
    // of its slots none to follow, so they cut across the field to another lane.
    double cx, cz;
    bool has_grid = grid_centre(&cx, &cz);
    for (int s = 0; s < line_segment_count(); s++) {
        if (s == 0 || (has_grid && in_grid_lanes(s, cx, cz)))
            continue;
        int good = 0;
        for (int i = 0; i < LINE_SLOTS; i++) {
            const LineSlot *l = line_slot(s, i);
            good += !l->points.empty() && !crashy(l);
        }
        if (good < 3)
            continue;
        for (int i = 0; i < LINE_SLOTS; i++) {
            LineSlot *l = line_slot(s, i);
            if (crashy(l)) {
                l->points.clear();
                dropped++;
            }
        }
    }
    return dropped;
}

// Lanes of the first segment that no line of the second continues: their riders
// pick some other lane's line and ride across the field to it.
static int lanes_without_next()
{
    if (line_segment_count() < 2)
        return 0;
    int orphans = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *a = line_slot(0, i);
        if (a->points.size() < 3)
            continue;
        bool continued = false;
        for (int j = 0; j < LINE_SLOTS && !continued; j++)
            continued = pilot_line_continues(a, line_slot(1, j));
        orphans += !continued;
    }
    return orphans;
}

// A race of computer riders on the lines learnt so far, learning as they go.
// Explorers ride the "tester" personality, which prefers the lines tried least, so
// that every line gets tried before the riders' own choices settle on a few.
static void seed_race(int skill, int riders, bool explore)
{
    for (int &c : lineup_codes)
        c = 0;
    for (int i = 0; i < riders && i < RACER_SLOTS; i++)
        lineup_codes[i] = LINEUP_AUTO_PILOT;
    if (!start_seed_race(2, skill))
        return;
    followed_rides_as_computer_rider();
    const RaceState &race = race_state();
    for (int i = 0; explore && i < riders; i++)
        if (Racer *r = race_racer_to_ride(i))
            set_personality(r, "tester");
    int32_t limit = race.start_frame + (int32_t)(480 / TICK);
    int crashes[RACER_SLOTS] = {}, was_crashed[RACER_SLOTS] = {};
    while (race.frame < limit && !race.results_final) {
        game_step();
        for (int s = 0; s < riders; s++) {
            const Racer *r = race.racers[s];
            bool crashed = r && r->crash_countdown > 0;
            if (crashed && !was_crashed[s])
                crashes[s]++;
            was_crashed[s] = crashed;
        }
    }
    int total_crashes = 0;
    std::string laps;
    for (int s = 0; s < riders; s++) {
        const Racer *r = race.racers[s];
        laps += (s ? "," : "") + std::to_string(r ? laps_for_gates(r->gates.gates_passed) : 0);
        total_crashes += crashes[s];
    }
    printf("race skill=%s laps=%s crashes=%d finished=%d seconds=%.1f\n", SKILL_WORDS[skill],
           laps.c_str(), total_crashes, race.results_final ? 1 : 0,
           (race.frame - race.start_frame) * TICK);
}

static const char SEED_USAGE[] = "usage: ruttmoor-sim seed TRACKDIR [--practice N] [--passes N] "
                                 "[--races N] [--riders N] [--spread FT] [--out DIR]\n";

int run_seed(char **args)
{
    const char *track = nullptr, *out = nullptr;
    int passes = 10, races = 2, riders = 8, practice = 20;
    double spread = 3.5;
    for (int i = 0; args[i]; i++) {
        const char *a = args[i], *next = args[i + 1];
        if (a[0] != '-' && !track) {
            track = a;
            continue;
        }
        if (strcmp(a, "--debug") == 0) {
            startup_options_edit().debug = 1; // the line learning's log lines
            continue;
        }
        int *value = strcmp(a, "--passes") == 0     ? &passes
                     : strcmp(a, "--practice") == 0 ? &practice
                     : strcmp(a, "--races") == 0    ? &races
                     : strcmp(a, "--riders") == 0   ? &riders
                                                    : nullptr;
        if (strcmp(a, "--out") == 0 && next) {
            out = next;
            i++;
        } else if (strcmp(a, "--spread") == 0 && next && atof(next) >= 0 && atof(next) <= 20) {
            spread = atof(next);
            i++;
        } else if (value && next && atoi(next) >= 0 && atoi(next) <= 100) {
            *value = atoi(next);
            i++;
        } else {
            fputs(SEED_USAGE, stderr);
            return EXIT_USAGE;
        }
    }
    if (!track) {
        fputs(SEED_USAGE, stderr);
        return EXIT_USAGE;
    }
    // The seeding rider rides the least powerful bike of the computer riders'
    // roster: lines a 125 can ride (reach a jump's speed, brake in time) every bike
    // of the field can ride, while a 450's would send the 125s short of every
    // landing. It rides with the setup computer riders race with (each pass puts it
    // back on it): the player's default setup has arcade physics, which lands level
    // off any lip, and its lines would send the field into table-tops faster than a
    // bike in normal physics can land them.
    reset_setup_as_game();
    if (!set_setup_value("bike=rm125"))
        return EXIT_FAILED;
    if (!load_track_for_command(track))
        return EXIT_FAILED;
    std::vector<RoutePoint> route;
    if (!read_route(track, &route)) {
        fprintf(stderr, "Can't read the route of '%.900s'\n", track);
        free_track();
        return EXIT_FAILED;
    }
    seed_track = intern_string(track);
    race_set_track_loaded(true);
    startup_options_edit().learn = true;
    if (!pilot_install()) {
        fprintf(stderr, "Can't set up the race: %.900s\n", race_observer_failure());
        free_track();
        return EXIT_FAILED;
    }
    create_physics_world();
    race_clear_slots();

    const TimingTables &timing = timing_tables();
    // The route as a bike rides it first (its practice laps' lines are forgotten).
    double designed = route_lap_seconds(route);
    known_takeoffs.clear();
    for (int pass = 0, clean = 0; pass < practice && clean < PRACTICE_CLEAN; pass++)
        clean =
            practice_pass(&route, pass, timing.starting_gate_count / 2, spread) > 0 ? 0 : clean + 1;
    printf("route designed_lap=%.1f ridden_lap=%.1f\n", designed, route_lap_seconds(route));
    double paces[3];
    calibrate_paces(route, timing.starting_gate_count / 2, paces);
    lines_clear();

    // Start from nothing: empty line files in the home directory hide both what an
    // earlier run left there and the lines packed with the game data.
    int segments = timing.first_lap_lines + timing.normal_lap_lines;
    for (const char *word : SKILL_WORDS) {
        std::string name = std::string("@") + track + "/lines_" + word;
        DataFile *f = data_open(name.c_str(), "wb");
        if (!f) {
            fprintf(stderr, "Can't write %s\n", name.c_str());
            free_track();
            return EXIT_FAILED;
        }
        data_printf(f, "ct03 %d\n", segments);
        for (int k = 0; k < segments; k++)
            data_puts(f, "0\n");
        data_close(f);
    }
    // Races give the lines their statistics, first with explorers, then with the
    // riders' own personalities; lines the computer riders keep crashing on are
    // dropped after every round of races.
    int status = EXIT_DONE;
    for (int skill = 0; skill < 3; skill++) {
        seed_skill(route, skill, paces[skill], passes, timing.starting_gate_count, spread);
        for (int round = 0; round < 2; round++) {
            for (int r = 0; r < races; r++)
                seed_race(skill, riders, round == 0);
            printf("cull skill=%s dropped=%d\n", SKILL_WORDS[skill], cull_lines());
        }
        printf("lanes skill=%s without_next=%d\n", SKILL_WORDS[skill], lanes_without_next());
        // Every computer rider would stop at a segment without a line: the files are
        // still written, to look into, but the seeding failed.
        int empty = first_segment_without_lines();
        if (empty >= 0) {
            fprintf(stderr, "No %s line for segment %d: computer riders would stop there\n",
                    SKILL_WORDS[skill], empty);
            status = EXIT_FAILED;
        }
    }
    save_lines(); // the last skill's; the others were saved by each new race

    if (out) {
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
        for (const char *word : SKILL_WORDS) {
            std::string from = std::string(home_dir()) + track + "/lines_" + word;
            std::string to = std::string(out) + "/lines_" + word;
            std::error_code same_ec;
            if (std::filesystem::equivalent(from, to, same_ec))
                continue; // OUTDIR is the track's own folder
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                       ec);
            if (ec) {
                fprintf(stderr, "Can't copy %s to %s\n", from.c_str(), to.c_str());
                status = EXIT_FAILED;
            }
        }
    }
    free_racers();
    lines_free();
    destroy_physics_world();
    free_track();
    race_set_track_loaded(false);
    return status;
}
