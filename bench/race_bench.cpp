// A race of computer riders on Fernbottom from the packed game data
// (build/zzzz.saf), stepped as the game steps it without a window: the whole cost
// of a raced second (the riders' contacts, the physics step, the auto pilot, the
// race rules). Each iteration sets up a new race of N riders and runs its first
// 30 s, the start and the first corners, where the field is closest together. The
// counter raced_s_per_cpu_s is the real-time factor on one core. Results and
// standings go to a temporary home folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "autopilot/pilot.h"
#include "bench/bench_home.h"
#include "core/bike_setup.h"
#include "core/datafile.h"
#include "core/settings.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "sim/racer.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/track.h"

namespace
{

constexpr double RACED_SECONDS = 30;

// One race's first seconds; false when the race could not be set up.
bool race_once(int riders, int seed)
{
    int lineup[RACER_SLOTS] = {};
    for (int s = 0; s < riders && s < RACER_SLOTS; s++)
        lineup[s] = LINEUP_AUTO_PILOT;
    race_clear_slots();
    race_set_frame(seed);
    RaceConfig c;
    c.track = "fernbottom";
    c.lineup = lineup;
    c.laps = 3;
    c.skill = 1;
    if (!new_race(c))
        return false;
    // The followed rider is a computer rider too, and rides as one.
    const RaceState &race = race_state();
    if (race.local_slot != NO_SLOT)
        race_change_setup(race.local_slot, RIDER_SETUP_DEFAULT, false);
    int32_t end = race.frame + (int32_t)(RACED_SECONDS * TICK_RATE);
    while (race.frame < end)
        game_step();
    free_racers();
    return true;
}

void BM_RaceComputerRiders(benchmark::State &state)
{
    use_private_home();
    bike_setup_reset();
    apply_stability_preset(bike_setup().stability.value);
    if (!load_track("fernbottom") || !create_physics_world()) {
        state.SkipWithError("no track or physics world");
        return;
    }
    race_set_track_loaded(true);
    if (!pilot_install()) {
        state.SkipWithError(race_observer_failure());
        destroy_physics_world();
        free_track();
        race_set_track_loaded(false);
        return;
    }
    int seed = 1;
    double raced = 0;
    for (auto _ : state) {
        if (!race_once((int)state.range(0), seed++)) {
            state.SkipWithError("the race could not be set up");
            break;
        }
        raced += RACED_SECONDS;
    }
    pilot_uninstall();
    destroy_physics_world();
    free_track();
    race_set_track_loaded(false);
    state.counters["raced_s_per_cpu_s"] = benchmark::Counter(raced, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RaceComputerRiders)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();

} // namespace
