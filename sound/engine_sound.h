// Engine sound: one voice per racer slot, made when the race says a racer was
// created and let go when it is freed, fed once per frame with plain values. The
// mixer never sees a Racer.
#pragma once

struct RaceObserver;

struct EngineFeed {
    float engine_rpm;
    float throttle;     // 0..1, the load on the engine
    float level;        // 0 silences the voice
};

struct EngineVoice {
    bool used;          // a racer is in the slot
    EngineFeed feed;    // the values of the last frame
};

// The observer the engine sound adds to the race (racer created and freed).
const RaceObserver *engine_sound_observer();
// Per frame, for every slot with a racer.
void update_engine_sound(int slot, const EngineFeed &feed);
// The slot's voice (an unused one for a slot out of range).
const EngineVoice &engine_voice(int slot);
