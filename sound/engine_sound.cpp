// The per-slot engine voices. Synthesis and the mixer come with the engine sound
// tables; until then a voice only keeps what it was fed.
#include "sound/engine_sound.h"

#include "race/race.h"
#include "race/race_observer.h"

static EngineVoice voices[RACER_SLOTS];

static void racer_created(int slot, const Racer *)
{
    if (slot >= 0 && slot < RACER_SLOTS)
        voices[slot] = EngineVoice{true, {}};
}

static void racer_freed(int slot, const Racer *)
{
    if (slot >= 0 && slot < RACER_SLOTS)
        voices[slot] = EngineVoice{};
}

const RaceObserver *engine_sound_observer()
{
    static const RaceObserver observer = {
        nullptr, nullptr, nullptr, racer_created, racer_freed, nullptr, nullptr, nullptr,
    };
    return &observer;
}

void update_engine_sound(int slot, const EngineFeed &feed)
{
    if (slot >= 0 && slot < RACER_SLOTS && voices[slot].used)
        voices[slot].feed = feed;
}

const EngineVoice &engine_voice(int slot)
{
    static const EngineVoice unused = {};
    return slot >= 0 && slot < RACER_SLOTS ? voices[slot] : unused;
}
