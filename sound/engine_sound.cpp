// The per-racer engine sounds and their synthesis. Each slot keeps a ring of
// 32768 samples at 44100 per second, mirrored in its looping 8-bit voice. Once per
// frame the ring is topped up to 0.1 s ahead of where the voice is playing: an
// engine-cycle clock runs at the engine's firing rate, and at each new cycle four
// players start the recorded cycles of the four table cells around the engine
// speed and load, stretched to the cycle's length and blended by distance. The
// sum is fed back through the exhaust pipe's delays (a comb filter on the output
// itself). Then the voice's rate follows the Doppler shift towards the listener,
// its volume the distance, its pan the direction.
#include "core/vec3.h"
#include "sound/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/datafile.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "sim/catalogue.h"
#include "sim/racer.h"

namespace
{

constexpr uint32_t CYCLE_ONE = 1u << 24;

struct {
    VrakAudio *audio;
    std::unique_ptr<EngineSound> slots[RACER_SLOTS];
    SoundListener listener;
} state;

bool valid_slot(int slot)
{
    return slot >= 0 && slot < RACER_SLOTS;
}

uint32_t cycle_step_for(double freq)
{
    return (uint32_t)lround(freq / SOUND_SAMPLE_RATE * CYCLE_ONE);
}

} // namespace

void engine_sound_init(VrakAudio *audio)
{
    state.audio = audio;
}

EngineSound *engine_sound(int slot)
{
    return valid_slot(slot) ? state.slots[slot].get() : nullptr;
}

void free_engine_sound(int slot)
{
    if (!valid_slot(slot) || !state.slots[slot])
        return;
    vrak_sound_free(state.slots[slot]->voice);
    state.slots[slot].reset();
}

void free_all_engine_sounds()
{
    for (int slot = 0; slot < RACER_SLOTS; slot++)
        free_engine_sound(slot);
}

static void start_cycle(EngineSound *s, double rpm, double load);

EngineSound *create_engine_sound_for(int slot, const char *engine_class, const char *bike_texture,
                                     const char *definition)
{
    if (!valid_slot(slot))
        return nullptr;
    free_engine_sound(slot);
    auto s = std::make_unique<EngineSound>();
    // The voice starts silent and already looping: the updates only ever write
    // into it and change its rate, volume and pan.
    static unsigned char silence[ENGINE_RING];
    memset(silence, 128, sizeof silence);
    s->voice = vrak_sound_create(state.audio, silence, ENGINE_RING, 0);
    vrak_sound_set_loop(s->voice, true);
    vrak_sound_set_volume(s->voice, 0);
    vrak_sound_play(s->voice);

    memset(s->ring, 0, sizeof s->ring);
    s->write_pos = 11025;
    s->fresh = true;
    s->cycle_freq = 10;
    s->cycle_step = cycle_step_for(s->cycle_freq);
    s->gain = 1;
    s->prev_rpm = 1000;
    // Engines made together (a grid) would otherwise fire in step, cycle for cycle,
    // and their sum would grow with their number instead of its square root: each
    // slot starts at its own point of the cycle and of the bias and remap lists.
    s->cycle_clock = (uint32_t)(fmod(slot * 0.6180339887, 1.0) * CYCLE_ONE);
    s->cycle_count = (uint32_t)slot * 7;
    s->rate = SOUND_SAMPLE_RATE;
    s->volume = 0;
    s->pan = 0;

    s->params = engine_params_for_class(engine_class);
    if (DataFile *f =
            open_engine_definition(definition, bike_texture, engine_class, &s->definition)) {
        // A definition starts from a silent pipe: only its own pipe lines sound.
        set_pipe(&s->params, 1.0, 1.0, 0.0, 0, PIPE_TAPS - 1);
        read_engine_definition(f, s->definition.c_str(), &s->params);
        data_close(f);
    }
    if (s->params.bias_count == 0) {
        s->params.bias_count = 1;
        s->params.bias[0] = 0;
    }
    if (s->params.scale_count == 0) {
        s->params.scale_count = 1;
        s->params.scale[0] = 1;
    }
    // The engine is already running when its sound is made: the players start inside
    // a cycle, at the slot's own point of it, so the very first samples are heard
    // instead of a silence until the first cycle would begin.
    start_cycle(s.get(), s->prev_rpm, 0);
    double into = s->cycle_clock / (double)CYCLE_ONE * SOUND_SAMPLE_RATE / s->cycle_freq;
    for (SamplePlayer &p : s->players)
        p.position += (uint32_t)lround(into * p.step);
    state.slots[slot] = std::move(s);
    return state.slots[slot].get();
}

EngineSound *create_engine_sound(int slot, const Racer *racer, const char *definition)
{
    if (!racer)
        return create_engine_sound_for(slot, nullptr, nullptr, definition);
    std::string texture;
    if (const char *t = racer_bike_texture(racer); t && *t)
        texture = t;
    else if (racer->model.default_texture)
        texture = std::string("@") + racer->model.default_texture + ".png";
    return create_engine_sound_for(slot, racer_engine_class(racer), texture.c_str(), definition);
}

bool engine_sound_set_pipe(int slot, double length, double taper, double gain, int first, int last)
{
    EngineSound *s = engine_sound(slot);
    if (!s)
        return false;
    set_pipe(&s->params, length, taper, gain, first, last);
    return true;
}

void engine_sound_set_listener(const SoundListener &listener)
{
    state.listener = listener;
}

const SoundListener &engine_sound_listener()
{
    return state.listener;
}

// ---------------------------------------------------------------------------
// Synthesis

// The key interval around a value: the two neighbouring keys and how far the value
// is from the lower one (0..1); at or beyond the ends both are the end key.
static void place_between(const std::vector<float> &keys, double value, int *lower, int *upper,
                          double *fraction)
{
    int n = (int)keys.size();
    int i = 0;
    while (i < n && !(keys[i] > value))
        i++;
    *lower = std::clamp(i - 1, 0, n - 1);
    *upper = std::clamp(i, 0, n - 1);
    *fraction = *lower == *upper
                    ? 1
                    : std::clamp((value - keys[*lower]) / (keys[*upper] - keys[*lower]), 0.0, 1.0);
}

// A new engine cycle: its speed, and the four players on the cells around it.
static void start_cycle(EngineSound *s, double rpm, double load)
{
    const EngineSoundParams &p = s->params;
    uint32_t n = s->cycle_count;
    double cycle_rpm =
        std::max((double)p.min_rpm, p.scale[n % p.scale_count] * (p.bias[n % p.bias_count] + rpm));
    s->cycle_count = n + 1;

    const SoundTable &t = *p.table;
    int lower, upper, left, right;
    double u, v;
    place_between(t.row_keys, cycle_rpm, &lower, &upper, &u);
    place_between(t.column_keys, load, &left, &right, &v);

    // A cycle is at least two samples long, so the clock's step stays below one cycle.
    s->cycle_freq = std::clamp(cycle_rpm * p.cycles_per_rev / 60, 5.0, SOUND_SAMPLE_RATE / 2.0);
    s->cycle_step = cycle_step_for(s->cycle_freq);

    const int rows[4] = {lower, upper, lower, upper};
    const int columns[4] = {left, left, right, right};
    const double gains[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
    for (int k = 0; k < 4; k++) {
        const SoundCell &c = t.cell(rows[k], columns[k]);
        uint32_t m = s->cycle_count;
        if (!c.remap.empty())
            m = (uint32_t)c.remap[m % c.remap.size()];
        double cycle_length = (double)c.length / c.cycles;
        SamplePlayer &pl = s->players[k];
        pl.sample = c.sample;
        pl.length = c.length;
        pl.gain = (float)gains[k];
        pl.position = (uint32_t)(cycle_length * (m % (uint32_t)c.cycles)) << 10;
        pl.step = (uint32_t)lround(cycle_length * s->cycle_freq / SOUND_SAMPLE_RATE * 1024);
    }
}

void synthesise_engine(EngineSound *s, int count, double rpm, double load, unsigned char *out)
{
    const EngineSoundParams &p = s->params;
    int offsets[PIPE_TAPS];
    for (int i = 0; i < PIPE_TAPS; i++)
        offsets[i] = ENGINE_RING - p.pipe_delay[i];
    int w = s->write_pos;
    for (int k = 0; k < count; k++) {
        float sum = 0;
        for (int i = 0; i < PIPE_TAPS; i++)
            sum += p.pipe_gain[i] * s->ring[(w + offsets[i]) & (ENGINE_RING - 1)];
        for (SamplePlayer &pl : s->players) {
            // Rounding can carry a player a sample past its cell before the next
            // cycle starts: it holds the last sample.
            int at = std::min((int)(pl.position >> 10), pl.length - 1);
            sum += pl.gain * pl.sample[at];
            pl.position += pl.step;
        }
        sum = std::clamp(sum, -16.0f, 16.0f);
        s->ring[w] = sum;
        out[k] = (unsigned char)std::clamp(lroundf(sum * 127 + 127), 0L, 255L);

        s->cycle_clock += s->cycle_step;
        if (s->cycle_clock >= CYCLE_ONE) {
            s->cycle_clock -= CYCLE_ONE;
            start_cycle(s, s->prev_rpm + (double)k / count * (rpm - s->prev_rpm), load);
        }
        w = (w + 1) & (ENGINE_RING - 1);
    }
    s->write_pos = w;
}

void update_engine_sound(int slot, const EngineFeed &feed)
{
    EngineSound *s = engine_sound(slot);
    if (!s || !s->voice)
        return;
    const EngineSoundParams &p = s->params;

    int play = vrak_sound_position(s->voice);
    // The voice has played its silence since it was made: the first update writes
    // from where it plays now, so the engine is heard from the first frame on
    // rather than after a quarter of a second of the ring's start.
    if (s->fresh) {
        s->fresh = false;
        s->write_pos = play;
    }
    int count = ((play - s->write_pos + ENGINE_RING + ENGINE_LEAD) % ENGINE_RING + ENGINE_RING) %
                ENGINE_RING;
    count = std::min(count, (int)ENGINE_MAX_FRAME_SAMPLES);
    if (count > 0) {
        // A simulation gone wrong must not poison the ring: a speed that is not a
        // number holds the last one, and the torque range may be empty.
        double rpm = std::isfinite(feed.rpm) ? std::clamp(feed.rpm, -1e6, 1e6) : s->prev_rpm;
        double range = (double)p.high_torque - p.low_torque;
        double load = range > 0                      ? (feed.torque - p.low_torque) / range
                      : feed.torque >= p.high_torque ? 1
                                                     : 0;
        load = std::isfinite(load) ? std::clamp(load, 0.0, 1.0) : 0;
        static unsigned char bytes[ENGINE_MAX_FRAME_SAMPLES];
        synthesise_engine(s, count, rpm, load, bytes);
        s->prev_rpm = rpm;
        vrak_sound_write(s->voice, bytes, count,
                         (s->write_pos - count + ENGINE_RING) % ENGINE_RING);
    }

    const SoundListener &l = state.listener;
    double d[3], n[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
        d[i] = l.position[i] - feed.position[i];
    double d2 = vec3_dot(d, d);
    bool apart = std::isfinite(d2) && d2 >= 1.0 / 1024;
    double distance = apart ? sqrt(d2) : 0;
    double factor = 1;
    if (apart) {
        for (int i = 0; i < 3; i++)
            n[i] = d[i] / distance;
        double num = 1 - vec3_dot(l.velocity, n) / SPEED_OF_SOUND;
        double den = 1 - vec3_dot(feed.velocity, n) / SPEED_OF_SOUND;
        factor = den * 8 >= num ? num / den : 0.125;
    }
    double rate = SOUND_SAMPLE_RATE * factor;
    s->rate = (int)(std::isfinite(rate) ? std::clamp(rate, 100.0, 1000000.0) : SOUND_SAMPLE_RATE);
    vrak_sound_set_rate(s->voice, s->rate);

    double a = std::max(1.0, 1 + (distance - 1) / 48);
    double volume = feed.volume * s->gain * 32767 / a;
    s->volume = (int)(std::isfinite(volume) ? std::clamp(volume, 0.0, 32767.0) : 0);
    vrak_sound_set_volume(s->voice, s->volume);

    // n points from the bike to the listener; the pan looks the other way.
    double pan = apart ? -vec3_dot(n, l.right) * 32767 : 0;
    s->pan = (int)(std::isfinite(pan) ? std::clamp(pan, -32768.0, 32767.0) : 0);
    vrak_sound_set_pan(s->voice, s->pan);
}

// ---------------------------------------------------------------------------
// The race's news

static void racer_created(int slot, const Racer *racer)
{
    create_engine_sound(slot, racer, nullptr);
}

static void racer_freed(int slot, const Racer *)
{
    free_engine_sound(slot);
}

const RaceObserver *engine_sound_observer()
{
    static const RaceObserver observer = {
        .name = "sound",
        .racer_created = racer_created,
        .racer_freed = racer_freed,
    };
    return &observer;
}
