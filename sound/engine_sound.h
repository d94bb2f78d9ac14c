// Engine sound: one voice per racer slot, made when the race says a racer was
// created and let go when it is freed. Once per drawn frame the main loop feeds
// each slot plain values (engine speed and torque, where the bike is and how it
// moves) and where the listener is; the slot synthesises the samples its looping
// voice needs next and sets the voice's rate, volume and pan. The mixer never sees
// a Racer.
#pragma once

#include <cstdint>
#include <string>

#include "core/constants.h"
#include "sound/engine_def.h"

struct RaceObserver;
struct Racer;
struct VrakAudio;
struct VrakSound;

enum {
    ENGINE_RING = 32768, // samples of the voice and of the synthesised signal
    ENGINE_LEAD = 4410,  // samples kept written ahead of the play position
    ENGINE_MAX_FRAME_SAMPLES = 8820,
};

// What the main loop knows about one racer this frame.
struct EngineFeed {
    double rpm;         // engine speed
    double torque;      // engine torque, ft·lbf
    double position[3]; // of the bike's main body, ft
    double velocity[3]; // ft/s
    double volume;      // the main loop's level for this racer, 0..1
};

// Where the sound is heard from: the current camera.
struct SoundListener {
    double position[3];
    double velocity[3]; // for the Doppler shift
    double right[3];    // the camera's unit right axis, for panning
};

// Plays one recorded engine cycle from a table cell, stretched to the cycle length.
struct SamplePlayer {
    const float *sample;
    int length;
    float gain;
    uint32_t position; // 22.10 fixed point, samples
    uint32_t step;     // 22.10 fixed point per output sample
};

// One racer's engine sound.
struct EngineSound {
    VrakSound *voice; // null when the game is silent: nothing is synthesised
    EngineSoundParams params;
    std::string definition;  // the ".braap" read, empty for the built-in set
    float ring[ENGINE_RING]; // the output so far, which the pipe filter feeds back
    int write_pos;
    bool fresh;           // nothing written yet: the first update starts at the play position
    uint32_t cycle_clock; // 2^24 = one engine cycle
    uint32_t cycle_step;
    double cycle_freq; // engine cycles per second
    uint32_t cycle_count;
    double prev_rpm;
    float gain; // 1 normally; replayed and remote racers may be muted
    SamplePlayer players[4];
    // What the last update set on the voice.
    int rate;
    int volume;
    int pan;
};

// The output voices are made on (null or a silent output: no voices).
void engine_sound_init(VrakAudio *audio);

// The read-back mixer of a recording (--record-audio in the game and in
// ruttmoor-sim): one block of stereo frames per tick, so a recording has the same
// bytes for the same race wherever it is made.
constexpr int RECORD_AUDIO_RATE = 88320; // frames per second
constexpr int RECORD_AUDIO_BLOCK = RECORD_AUDIO_RATE / TICK_RATE;
static_assert(RECORD_AUDIO_BLOCK * TICK_RATE == RECORD_AUDIO_RATE, "a whole block per tick");
// Builds a slot's engine sound from the racer's engine class and bike texture, or
// from the named definition when one is given. A slot already in use is freed first.
EngineSound *create_engine_sound(int slot, const Racer *racer, const char *definition);
// The same from plain values (a null class counts as a four-stroke).
EngineSound *create_engine_sound_for(int slot, const char *engine_class, const char *bike_texture,
                                     const char *definition);
void free_engine_sound(int slot);
void free_all_engine_sounds();
// The slot's engine sound, null when it has none.
EngineSound *engine_sound(int slot);

// Set by the main loop each frame before the updates.
void engine_sound_set_listener(const SoundListener &listener);
const SoundListener &engine_sound_listener();
// Per frame, for every slot with a racer: tops the voice up and sets its rate,
// volume and pan. Slots without a voice do nothing.
void update_engine_sound(int slot, const EngineFeed &feed);
// The pipe filter of a slot's engine (the console's "pipe" command).
bool engine_sound_set_pipe(int slot, double length, double taper, double gain, int first, int last);

// Synthesises `count` (at most ENGINE_MAX_FRAME_SAMPLES) samples into the ring from
// prev_rpm to rpm at a load 0..1, and returns them as 8-bit bytes (oldest first).
void synthesise_engine(EngineSound *sound, int count, double rpm, double load, unsigned char *out);

// The observer the engine sound adds to the race (racer created and freed).
const RaceObserver *engine_sound_observer();
