// Demo playback: the input is a ".qkdemo" file, opened as the command line would
// and played in a race on a small track for up to 200 ticks.
#include "core/settings.h"
#include "race/demo.h"
#include "race/race.h"
#include "sim/world.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/shapegen.h"
#include "track/track.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_tiny_track("t");
        shapegen_write_all(fuzz_data_dir().c_str());
        ready = create_physics_world();
    }
    fuzz_write("demos/fuzz.qkdemo", data, size);
    const char *track = nullptr;
    if (ready && open_demo_file("@demos/fuzz.qkdemo", &track)) {
        race_clear_slots();
        int lineup[RACER_SLOTS] = {};
        if (new_race({.track = "t", .lineup = lineup, .laps = 1, .skill = 1, .play_demo = true})) {
            for (int i = 0; i < 200; i++)
                game_step();
        }
    }
    stop_demo_files();
    free_demo_data();
    free_racers();
    return 0;
}
