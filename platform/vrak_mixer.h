// VRAK internals: the software mixer shared by the device and read-back outputs.
// Voices of unsigned 8-bit sample data are kept in 32 lists per channel, one per
// level; a block is mixed from the loudest list down, and only the first
// "voice budget" voice-channels are heard. Everything is integer arithmetic. The
// mixer has no lock of its own: the output that owns it locks around every call.
// Not for the game.
#pragma once

#include "platform/vrak.h"

#include <cstdint>
#include <vector>

enum {
    MIX_LEVELS = 32, // levels 0..31; 0 is silent
    MIX_FRACTION_BITS = 31,
    MIX_MAX_RATE = 1 << 22,        // voice rates are clamped to 0..this
    MIX_MAX_SOUND_BYTES = 1 << 26, // a created sound may not grow beyond this
};

// Reference-counted sample bytes, shared by a voice and its clones.
struct MixSample {
    int refs;
    std::vector<unsigned char> bytes;
};

struct MixChannel {
    int64_t pos;     // byte index into the sample data
    uint32_t frac;   // 31-bit fraction of the position
    int level;       // current level, and so the list the channel sits in
    int prev_level;  // level the previous block was mixed with
    bool ended;      // a non-looping sound ran out in this channel this block
    VrakSound *next; // neighbours in the channel's level list
    VrakSound *prev;
};

struct VrakMixer;

struct VrakSound {
    VrakAudio *audio; // null once the output it belonged to has closed
    VrakMixer *mixer;
    MixSample *data;
    int rate;   // Hz; the mixer's rate plays the data at its natural speed
    int volume; // 0..32767
    int pan;    // -32768..32767; -32768 in mono
    bool loop, playing, stereo, restarted, stop_requested;
    MixChannel ch[2]; // left, right
};

struct VrakMixer {
    int rate;   // output frames per second
    int frames; // frames per block
    int budget; // voice-channels mixed audibly per block
    bool stereo;
    VrakSound *lists[2][MIX_LEVELS];
    std::vector<int32_t> acc[2];
    std::vector<unsigned char> out;  // frames x channels bytes
    std::vector<VrakSound *> voices; // every voice made by this mixer and not yet freed
};

void mixer_init(VrakMixer *m, int rate, int frames, int budget, bool stereo);
// Detaches every remaining voice (its owner may still free it) and empties the mixer.
void mixer_release(VrakMixer *m);
// Mixes one block into m->out.
void mixer_mix(VrakMixer *m);

// Null when the length or rate is unusable, or the converted sound would be too long.
VrakSound *mixer_create(VrakMixer *m, const unsigned char *data, int length, int rate);
VrakSound *mixer_clone(VrakSound *s);
void mixer_free(VrakSound *s);
void mixer_play(VrakSound *s);
void mixer_stop(VrakSound *s);
void mixer_set_rate(VrakSound *s, int rate);
void mixer_set_volume(VrakSound *s, int volume);
void mixer_set_pan(VrakSound *s, int pan);
void mixer_set_loop(VrakSound *s, bool loop);
int mixer_position(const VrakSound *s);
void mixer_write(VrakSound *s, const unsigned char *data, int length, int position);

// The level table entry for a level 0..31 and a sample byte.
int mixer_level_value(int level, unsigned char sample);
