// Engine sound for a full grid: 20 riders' engines (our own five classes from the
// packed game data) topped up once per 60 Hz frame, as the main loop does, and the
// read-back mixer mixing them. The frame budget at 60 frames a second is 16.7 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "core/datafile.h"
#include "platform/vrak.h"
#include "sound/engine_sound.h"

namespace
{

constexpr int RIDERS = 20;
constexpr int MIX_RATE = RECORD_AUDIO_RATE;
constexpr int BLOCK = RECORD_AUDIO_BLOCK;

struct Grid {
    VrakAudio *audio = nullptr;
    int frame = 0;
};

Grid &grid()
{
    static Grid g;
    if (g.audio)
        return g;
    // The game data beside the benchmark's build.
    setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
    data_reset();
    g.audio = vrak_audio_open_readback(nullptr, MIX_RATE, BLOCK);
    engine_sound_init(g.audio);
    static const char *const classes[] = {"450f", "250f", "250", "125", "50"};
    for (int slot = 0; slot < RIDERS; slot++)
        create_engine_sound_for(slot, classes[slot % 5], nullptr, nullptr);
    engine_sound_set_listener(SoundListener{{0, 2, 0}, {0, 0, 0}, {1, 0, 0}});
    return g;
}

// Riders spread along a straight, each at its own engine speed and load.
void update_grid(Grid &g)
{
    double t = g.frame++ / 60.0;
    for (int slot = 0; slot < RIDERS; slot++) {
        EngineFeed f = {};
        f.rpm = 6000 + 3000 * sin(t * 0.7 + slot);
        f.torque = 10 + 10 * sin(t * 1.3 + slot);
        f.position[0] = -200 + 20 * slot + 60 * t;
        f.position[2] = -30;
        f.velocity[0] = 60;
        f.volume = 0.8;
        update_engine_sound(slot, f);
    }
}

// Mixes one 60th of a second (the read-back mixer works in 1/128 s blocks).
void mix_frame(Grid &g)
{
    static double owed = 0;
    for (owed += 128.0 / 60; owed >= 1; owed -= 1)
        benchmark::DoNotOptimize(vrak_audio_read_back(g.audio, nullptr));
}

// The synthesis of one frame: 735 new samples (1/60 s at 44100 a second) for each
// of the 20 engines, as update_engine_sound makes them.
void BM_EngineSynthesis20Riders(benchmark::State &state)
{
    grid();
    unsigned char out[ENGINE_MAX_FRAME_SAMPLES];
    int frame = 0;
    for (auto _ : state) {
        double t = frame++ / 60.0;
        for (int slot = 0; slot < RIDERS; slot++) {
            EngineSound *s = engine_sound(slot);
            double rpm = 6000 + 3000 * sin(t * 0.7 + slot);
            synthesise_engine(s, 735, rpm, 0.5 + 0.5 * sin(t * 1.3 + slot), out);
            s->prev_rpm = rpm;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_EngineSynthesis20Riders)->Unit(benchmark::kMicrosecond);

// A whole frame of engine sound as the game runs it: the 20 updates (synthesis,
// writing the voices, rate, volume and pan), then mixing the frame's sound.
void BM_EngineSoundAndMixer20Riders(benchmark::State &state)
{
    Grid &g = grid();
    for (auto _ : state) {
        update_grid(g);
        mix_frame(g);
    }
}
BENCHMARK(BM_EngineSoundAndMixer20Riders)->Unit(benchmark::kMicrosecond);

// Mixing alone: the 20 looping voices, 1/60 s of output.
void BM_Mixer20Riders(benchmark::State &state)
{
    Grid &g = grid();
    for (auto _ : state)
        mix_frame(g);
}
BENCHMARK(BM_Mixer20Riders)->Unit(benchmark::kMicrosecond);

} // namespace
