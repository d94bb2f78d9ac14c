// The configuration file as start-up reads it and shutdown writes it: a whole file
// of every setting, in a private home folder so the real one is never touched.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/bike_setup.h"
#include "core/config.h"
#include "core/datafile.h"
#include "core/settings.h"

namespace
{

// Makes the temporary root once per run, with a random suffix, and removes it at exit; every call
// still resets the environment and settings, so each benchmark starts from the same state.
void private_home()
{
    static std::string root;
    if (root.empty()) {
        std::random_device seed;
        root = (std::filesystem::temp_directory_path() /
                ("ruttmoor_config_bench_" + std::to_string(seed())))
                   .string();
        std::filesystem::create_directories(root + "/xdg/Ruttmoor");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        });
    }
    // These come before the resets below, so the data layer and settings start with the private
    // paths in place.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    data_reset();
    settings_reset();
    bike_setup_reset();
    apply_graphics_preset(PRESET_COMPATIBILITY);
    // Fixed choice lists, so every run writes and reads the same settings.
    settings_edit().video_mode.choices = {"Default Fullscreen", "Windowed", "1920x1080"};
    BikeSetup &b = bike_setup_edit();
    for (ChoiceSetting *c : {&b.rider_texture, &b.head_texture, &b.bike_texture, &b.wheel_texture})
        c->choices = {"default"};
}

void BM_ReadConfig(benchmark::State &state)
{
    private_home();
    // The file is written once before timing, so the loop times only read_config.
    if (!write_config()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state)
        read_config();
}
BENCHMARK(BM_ReadConfig)->Unit(benchmark::kMillisecond);

void BM_WriteConfig(benchmark::State &state)
{
    private_home();
    for (auto _ : state)
        if (!write_config()) {
            state.SkipWithError("cannot write the file");
            break;
        }
}
BENCHMARK(BM_WriteConfig)->Unit(benchmark::kMillisecond);

} // namespace
