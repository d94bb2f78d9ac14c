// "ruttmoor-sim bench": how fast the simulation runs a field of riders. N racers
// stand spread over a track along its racing line, the starting gates are out of
// the way, and they ride a fixed script, stepped headless by world_tick at the
// fixed tick for S simulated seconds. The stepping loop is timed as a whole and,
// through the world's step observer, around the rigid-body world step alone; the
// memory allocations made while it runs are counted: the per-tick path is meant to
// allocate nothing once the first ticks have sized everything.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include <ode/ode.h>

#include "sim/contact.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"
#include "sim/setup.h"
#include "sim/step.h"
#include "sim/world.h"
#include "sim/world_tick.h"
#include "tools/sim_tool.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// ---------------------------------------------------------------------------
// Allocation counting. The tool replaces the global operator new so that every
// C++ allocation is counted, and the bench points ODE's allocator at counting
// functions; the counts are read before and after the stepping loop. Counting
// costs one relaxed atomic add, so the other commands do not notice it.

static std::atomic<long> allocation_count{0};

// The replacement operators hand malloc's blocks out and take them back with free;
// the compiler cannot see that the two belong together once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t size)
{
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        void *p = malloc(size ? size : 1);
        if (p)
            return p;
        // Without exceptions a missing handler can only end the program.
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            abort();
        handler();
    }
}

void *operator new[](size_t size)
{
    return operator new(size);
}

// The library's temporary buffers use the nothrow forms with the sized delete:
// they must come from the same malloc as the rest.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return malloc(size ? size : 1);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete[](void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

static void *counting_ode_alloc(dsizeint size)
{
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return malloc(size);
}

static void *counting_ode_realloc(void *p, dsizeint, dsizeint size)
{
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return realloc(p, size);
}

static void ode_free(void *p, dsizeint)
{
    free(p);
}

// ---------------------------------------------------------------------------

struct BenchOptions {
    int riders = 40;
    double seconds = 60;
    const char *track = "fernbottom"; // the game's default track
    bool pile = false;                // crowded on one spot instead of spread out
};

// False after the usage or the reason has been printed.
static bool parse_bench_options(char **args, BenchOptions *o)
{
    for (int i = 0; args[i]; i++) {
        const char *a = args[i];
        const char *next = args[i + 1];
        char *end;
        if (strcmp(a, "--riders") == 0 && next) {
            long n = strtol(next, &end, 10);
            if (end == next || *end || n < 1 || n > RACER_SLOTS) {
                fprintf(stderr, "Bad number of riders '%.200s' (1 to %d)\n", next, RACER_SLOTS);
                return false;
            }
            o->riders = (int)n;
            i++;
        } else if (strcmp(a, "--seconds") == 0 && next) {
            o->seconds = strtod(next, &end);
            if (end == next || *end || !(o->seconds > 0 && o->seconds <= 86400)) {
                fprintf(stderr, "Bad number of seconds '%.200s'\n", next);
                return false;
            }
            i++;
        } else if (strcmp(a, "--track") == 0 && next) {
            o->track = next;
            i++;
        } else if (strcmp(a, "--pile") == 0) {
            o->pile = true;
        } else {
            fprintf(stderr, "usage: ruttmoor-sim bench [--riders N] [--seconds S] "
                            "[--track TRACKDIR] [--pile]\n");
            return false;
        }
    }
    return true;
}

// Where rider s of n starts: spread over the track, at an equal share of the lap
// along the track's route, facing along it. Without a route the bikes stand in a
// row from the middle of the terrain.
static void start_position(int slot, int n, const std::vector<RoutePoint> &route, const Terrain *t,
                           double *x, double *z, double *heading)
{
    if (route.size() < 2) {
        *x = t->extent / 2 + 5.0 * slot;
        *z = t->extent / 2;
        *heading = 0;
        return;
    }
    size_t i = route.size() * (size_t)slot / (size_t)n;
    const RoutePoint &a = route[i], &b = route[(i + 1) % route.size()];
    *x = a.x;
    *z = a.z;
    *heading = atan2(-(b.x - a.x), -(b.z - a.z));
}

// Where rider s of n starts in a pile-up: on rings round the first route point (or
// the middle of the terrain), each bike facing the middle, packed so that its
// wheels overlap its neighbours'; the script then rides them into each other. Six
// bikes on the inner ring of 5 ft, ten on the next of 9 ft, and any more on rings
// 4 ft further out each, as many as fit about 3.6 ft apart, so none stands on
// another.
static void pile_position(int slot, const std::vector<RoutePoint> &route, const Terrain *t,
                          double *x, double *z, double *heading)
{
    double cx = route.empty() ? t->extent / 2 : route[0].x;
    double cz = route.empty() ? t->extent / 2 : route[0].z;
    int ring = 0, first = 0, count = 6;
    double radius = 5.0;
    while (slot >= first + count) {
        first += count;
        ring++;
        radius = 5.0 + 4.0 * ring;
        count = ring == 1 ? 10 : (int)(2 * M_PI * radius / 3.6);
    }
    double angle = 2 * M_PI * (slot - first) / count + ring * 0.3;
    *x = cx + radius * cos(angle);
    *z = cz + radius * sin(angle);
    // Facing the middle: the bike's forward direction is its -z axis.
    *heading = atan2(*x - cx, *z - cz);
}

// The script every rider follows: a steady part throttle and a slow weave, each
// rider a little out of phase so the pack spreads.
static void drive(Racer *racer, int slot, int tick, bool pile)
{
    double t = tick * TICK;
    if (pile) {
        // Straight into the middle, and on into the bikes already there.
        RacerInput in;
        in.throttle = 0.6f;
        in.clutch = clutch_from_lever(racer->clutch, 0);
        apply_input(racer, in);
        return;
    }
    float steer = (float)(0.25 * sin(2 * M_PI * t / 3 + slot * 0.7));
    RacerInput in;
    in.steer = steer;
    in.throttle = 0.6f;
    in.clutch = clutch_from_lever(racer->clutch, 0);
    apply_input(racer, in);
}

// The world step's time, summed by the step observer.
static struct {
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration inside;
} step_timer;

// The racers joined to each other by the tick's joints (the contacts between
// them): the world step solves each such group as one system, so the size of the
// largest group says what a tick costs. Counted before the step, outside its time.
static struct {
    const std::vector<Racer *> *racers;
    std::vector<int> group, size; // union-find over racer indices; sized once
    long largest_sum, ticks;
    int largest;
    std::chrono::steady_clock::duration counting; // left out of the loop's time
    std::clock_t counting_cpu;
} groups;

static int group_root(int i)
{
    while (groups.group[i] != i)
        i = groups.group[i] = groups.group[groups.group[i]];
    return i;
}

static int owner_of(dBodyID body)
{
    const std::vector<Racer *> &racers = *groups.racers;
    for (size_t r = 0; r < racers.size(); r++) {
        for (dBodyID b : racers[r]->bodies) {
            if (b == body)
                return (int)r;
        }
    }
    return -1;
}

static void count_groups()
{
    const std::vector<Racer *> &racers = *groups.racers;
    int n = (int)racers.size();
    for (int i = 0; i < n; i++)
        groups.group[i] = i, groups.size[i] = 0;
    for (int i = 0; i < n; i++) {
        for (dBodyID b : racers[i]->bodies) {
            for (int k = 0; k < dBodyGetNumJoints(b); k++) {
                dJointID j = dBodyGetJoint(b, k);
                for (int end = 0; end < 2; end++) {
                    dBodyID other = dJointGetBody(j, end);
                    int o = other && other != b ? owner_of(other) : -1;
                    if (o >= 0 && o != i)
                        groups.group[group_root(o)] = group_root(i);
                }
            }
        }
    }
    int largest = 0;
    for (int i = 0; i < n; i++)
        largest = std::max(largest, ++groups.size[group_root(i)]);
    groups.largest = std::max(groups.largest, largest);
    groups.largest_sum += largest;
    groups.ticks++;
}

static void time_world_step(bool done)
{
    if (!done && groups.racers) {
        std::chrono::steady_clock::time_point before = std::chrono::steady_clock::now();
        std::clock_t cpu_before = std::clock();
        count_groups();
        groups.counting += std::chrono::steady_clock::now() - before;
        groups.counting_cpu += std::clock() - cpu_before;
    }
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (done)
        step_timer.inside += now - step_timer.started;
    else
        step_timer.started = now;
}

// FNV-64 over the bytes of every body's state: equal only when the two runs rode
// the same to the last bit.
static uint64_t state_digest(const std::vector<Racer *> &racers)
{
    uint64_t h = 14695981039346656037ull;
    auto add = [&](const dReal *v, int n) {
        const unsigned char *bytes = (const unsigned char *)v;
        for (size_t i = 0; i < n * sizeof(dReal); i++)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (const Racer *r : racers) {
        for (dBodyID b : r->bodies) {
            add(dBodyGetPosition(b), 3);
            add(dBodyGetRotation(b), 12);
            add(dBodyGetLinearVel(b), 3);
            add(dBodyGetAngularVel(b), 3);
        }
    }
    return h;
}

// The bench rides a race that has started, but it does not run the race's gate
// drop. A gate left standing holds the bikes for the whole run and makes a pile-up
// of the field, so the gate objects are taken out of the contacts altogether.
static void drop_starting_gates()
{
    const TimingTables &tables = timing_tables();
    for (int g = 0; g < tables.starting_gate_count; g++)
        track_drop_statue_shape(tables.starting_gates[g].statue);
}

// Output, one "key=value" line each:
//   riders=N  seconds=S  ticks=T
//   wall_seconds=        the stepping loop (controls and world ticks), wall clock
//   us_per_racer_tick=   wall_seconds per tick per rider, microseconds
//   cpu_us_per_racer_tick= the same in processor time, which a busy machine
//                        distorts less
//   world_step_share=    the part of wall_seconds spent in the world step
//   inside_step_seconds= the time in the world step
//   outside_step_seconds= the rest (contacts, racer steps, controls)
//   realtime_factor=     simulated seconds per wall second
//   allocations_per_tick= allocations (C++ and ODE) per tick, the first second
//                        (or the first tick of a shorter run) left out as warm-up
//   warmup_allocations=  the allocations of the ticks left out
//   crashed=             riders down at the end
//   largest_group_mean=  the most racers joined by contacts into one system for
//   largest_group=       the world step, on average over the ticks and at most
//   state_digest=        FNV-64 of every body's position, rotation and velocities at
//                        the end: two builds that ride the same print the same
// With --pile the riders start crowded on one spot and ride into each other.
// Exit status 1 when the simulation stops being finite.
int run_bench(char **args)
{
    BenchOptions o;
    if (!parse_bench_options(args, &o))
        return EXIT_USAGE;
    bike_setup_reset();
    if (!set_setup_value("auto_shift=yes"))
        return EXIT_FAILED;
    if (!load_track_for_command(o.track))
        return EXIT_FAILED;
    const Terrain *terrain = track_terrain();
    dSetAllocHandler(counting_ode_alloc);
    dSetReallocHandler(counting_ode_realloc);
    dSetFreeHandler(ode_free);
    if (!create_physics_world()) {
        fprintf(stderr, "Can't start the physics world\n");
        free_track();
        return EXIT_FAILED;
    }
    std::vector<RoutePoint> route;
    read_route(o.track, &route); // none: the riders stand in a row
    std::vector<Racer *> racers(o.riders, nullptr);
    int status = EXIT_DONE;
    for (int s = 0; s < o.riders && status == EXIT_DONE; s++) {
        char plate[12];
        snprintf(plate, sizeof plate, "%d", s + 1);
        racers[s] = create_racer("crf450(2013)", 0, plate, nullptr, nullptr, nullptr, nullptr);
        if (!racers[s]) {
            fprintf(stderr, "Can't create the racer\n");
            status = EXIT_FAILED;
            break;
        }
        apply_setup(racers[s], true);
        double x, z, heading;
        if (o.pile)
            pile_position(s, route, terrain, &x, &z, &heading);
        else
            start_position(s, o.riders, route, terrain, &x, &z, &heading);
        racers[s]->gates.slot = s;
        place_racer(racers[s], terrain, x, terrain_cell_height(terrain, x, z), z, heading);
    }

    using Clock = std::chrono::steady_clock;
    int ticks = (int)ceil(o.seconds * TICK_RATE - 1e-9);
    int warmup = ticks > TICK_RATE ? TICK_RATE : 1;
    drop_starting_gates();
    long warmup_allocations = 0, start_allocations = allocation_count.load();
    step_timer.inside = Clock::duration{0};
    groups = {};
    groups.racers = &racers;
    groups.group.resize(racers.size());
    groups.size.resize(racers.size());
    physics_set_step_observer(time_world_step);
    StepContext ctx = {};
    ctx.terrain = terrain;
    Clock::time_point start = Clock::now();
    std::clock_t start_cpu = std::clock();
    for (int tick = 0; tick < ticks && status == EXIT_DONE; tick++) {
        if (tick == warmup) {
            long now = allocation_count.load();
            warmup_allocations = now - start_allocations;
            start_allocations = now;
        }
        for (int s = 0; s < o.riders; s++)
            drive(racers[s], s, tick, o.pile);
        ctx.tick = tick + 1;

        world_tick(racers.data(), o.riders, &ctx);

        const dReal *p = dBodyGetPosition(racers[0]->bodies[BODY_FRAME]);
        if (!std::isfinite(p[0] + p[1] + p[2])) {
            fprintf(stderr, "The simulation stopped being finite at t=%.3f\n", tick * TICK);
            status = EXIT_FAILED;
        }
    }
    double wall = std::chrono::duration<double>(Clock::now() - start - groups.counting).count();
    double cpu = (double)(std::clock() - start_cpu - groups.counting_cpu) / CLOCKS_PER_SEC;
    physics_set_step_observer(nullptr);
    groups.racers = nullptr;
    long steady_allocations = allocation_count.load() - start_allocations;
    if (ticks <= warmup) {
        warmup_allocations = steady_allocations;
        steady_allocations = 0;
    }

    if (status == EXIT_DONE) {
        double in = std::chrono::duration<double>(step_timer.inside).count();
        double simulated = ticks * TICK;
        int crashed = 0;
        for (Racer *r : racers)
            crashed += r->crash_countdown > 0;
        printf("riders=%d\nseconds=%g\nticks=%d\n", o.riders, simulated, ticks);
        printf("wall_seconds=%.6f\n", wall);
        printf("us_per_racer_tick=%.3f\n", wall * 1e6 / ((double)ticks * o.riders));
        printf("cpu_us_per_racer_tick=%.3f\n", cpu * 1e6 / ((double)ticks * o.riders));
        printf("world_step_share=%.4f\n", wall > 0 ? in / wall : 0.0);
        printf("inside_step_seconds=%.6f\n", in);
        printf("outside_step_seconds=%.6f\n", wall - in);
        printf("realtime_factor=%.3f\n", wall > 0 ? simulated / wall : 0.0);
        printf("allocations_per_tick=%.4f\n",
               ticks > warmup ? (double)steady_allocations / (ticks - warmup) : 0.0);
        printf("warmup_allocations=%ld\n", warmup_allocations);
        printf("crashed=%d\n", crashed);

        printf("largest_group_mean=%.2f\nlargest_group=%d\n",
               groups.ticks ? (double)groups.largest_sum / groups.ticks : 0.0, groups.largest);
        printf("state_digest=%016llx\n", (unsigned long long)state_digest(racers));
    }
    for (Racer *r : racers)
        destroy_racer(r);
    destroy_physics_world();
    free_track();
    return status;
}
