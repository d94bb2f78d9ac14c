// The software mixer. Samples are unsigned 8-bit (128 is silence) stored at the
// output rate; a voice steps through them at rate / output rate with a 31-bit
// fraction. Volume and pan become a level 0..31 per channel, and a level table
// replaces every multiplication. A level change or restart first finishes the
// half-wave in progress at the old level, so that it never clicks.
#include "platform/vrak_mixer.h"

#include <algorithm>
#include <cstring>

// table[L][b] for s = b - 128: sign(s) * floor((|s| - 1) * L / 32), 0 for s = 0;
// s = -128 gives -floor(127 * L / 32), the same formula. Level 0 is all zeros.
struct LevelTable {
    int8_t value[MIX_LEVELS][256];
    LevelTable()
    {
        for (int level = 0; level < MIX_LEVELS; level++)
            for (int b = 0; b < 256; b++) {
                int s = b - 128;
                int mag = s == 0 ? 0 : (std::abs(s) - 1) * level / 32;
                value[level][b] = (int8_t)(s < 0 ? -mag : mag);
            }
    }
};

static const LevelTable level_table;

int mixer_level_value(int level, unsigned char sample)
{
    if (level < 0 || level >= MIX_LEVELS)
        return 0;
    return level_table.value[level][sample];
}

// ---------------------------------------------------------------------------
// Level lists

static void list_insert(VrakSound *s, int c)
{
    VrakMixer *m = s->mixer;
    MixChannel &ch = s->ch[c];
    VrakSound *&head = m->lists[c][ch.level];
    ch.prev = nullptr;
    ch.next = head;
    if (head)
        head->ch[c].prev = s;
    head = s;
}

static void list_remove(VrakSound *s, int c)
{
    VrakMixer *m = s->mixer;
    MixChannel &ch = s->ch[c];
    if (ch.prev)
        ch.prev->ch[c].next = ch.next;
    else
        m->lists[c][ch.level] = ch.next;
    if (ch.next)
        ch.next->ch[c].prev = ch.prev;
    ch.next = ch.prev = nullptr;
}

static int channel_count(const VrakSound *s)
{
    return s->stereo ? 2 : 1;
}

static void unlist(VrakSound *s)
{
    for (int c = 0; c < channel_count(s); c++)
        list_remove(s, c);
}

// Levels from volume and pan, unsigned as the values are always in range:
// left = ((32767 - pan) * volume) >> 26, right = (volume * (pan + 32768)) >> 26.
static void update_levels(VrakSound *s)
{
    unsigned volume = (unsigned)s->volume;
    int level[2];
    level[0] = (int)(((unsigned)(32767 - s->pan) * volume) >> 26);
    level[1] = (int)((volume * (unsigned)(s->pan + 32768)) >> 26);
    for (int c = 0; c < channel_count(s); c++) {
        if (level[c] == s->ch[c].level)
            continue;
        // A playing voice moves to the list of its new level; an unchanged level
        // keeps its place, so repeating a volume does not reorder the budget.
        if (s->playing)
            list_remove(s, c);
        s->ch[c].level = level[c];
        if (s->playing)
            list_insert(s, c);
    }
}

// ---------------------------------------------------------------------------
// Voices

void mixer_init(VrakMixer *m, int rate, int frames, int budget, bool stereo)
{
    m->rate = rate;
    m->frames = frames;
    m->budget = budget;
    m->stereo = stereo;
    for (auto &lists : m->lists)
        for (VrakSound *&head : lists)
            head = nullptr;
    m->acc[0].assign((size_t)frames, 0);
    m->acc[1].assign(stereo ? (size_t)frames : 0, 0);
    m->out.assign((size_t)frames * (stereo ? 2 : 1), 128);
    m->voices.clear();
}

void mixer_release(VrakMixer *m)
{
    for (VrakSound *s : m->voices) {
        s->audio = nullptr;
        s->mixer = nullptr;
        s->playing = false;
    }
    m->voices.clear();
    for (auto &lists : m->lists)
        for (VrakSound *&head : lists)
            head = nullptr;
}

static VrakSound *new_voice(VrakMixer *m, MixSample *data)
{
    VrakSound *s = new VrakSound{};
    s->mixer = m;
    s->data = data;
    s->rate = m->rate;
    s->volume = 32767;
    s->stereo = m->stereo;
    s->pan = m->stereo ? 0 : -32768;
    s->ch[0].level = s->ch[1].level = 0;
    update_levels(s);
    m->voices.push_back(s);
    return s;
}

VrakSound *mixer_create(VrakMixer *m, const unsigned char *data, int length, int rate)
{
    if (!m || !data || length <= 0 || rate < 0)
        return nullptr;
    int64_t n = length;
    int64_t out_length = rate == 0 ? n : n * m->rate / rate;
    if (out_length <= 0 || out_length > MIX_MAX_SOUND_BYTES)
        return nullptr;
    MixSample *sample = new MixSample;
    sample->refs = 1;
    sample->bytes.resize((size_t)out_length);
    if (rate == 0) {
        memcpy(sample->bytes.data(), data, (size_t)n);
    } else {
        // Nearest-sample selection: byte k takes data[floor(k * n / L)], walked
        // with the whole step n / L and a remainder that carries at L.
        int64_t L = out_length, step = n / L, rem = n % L, index = 0, carry = 0;
        for (int64_t k = 0; k < L; k++) {
            sample->bytes[(size_t)k] = data[index];
            index += step;
            carry += rem;
            if (carry >= L) {
                carry -= L;
                index++;
            }
        }
    }
    return new_voice(m, sample);
}

VrakSound *mixer_clone(VrakSound *s)
{
    if (!s || !s->mixer)
        return nullptr;
    VrakSound *c = new VrakSound(*s);
    c->data->refs++;
    c->playing = c->restarted = c->stop_requested = false;
    for (MixChannel &ch : c->ch) {
        ch.next = ch.prev = nullptr;
        ch.prev_level = 0;
        ch.ended = false;
    }
    s->mixer->voices.push_back(c);
    return c;
}

void mixer_free(VrakSound *s)
{
    if (!s)
        return;
    if (s->mixer) {
        if (s->playing)
            unlist(s);
        std::vector<VrakSound *> &v = s->mixer->voices;
        v.erase(std::remove(v.begin(), v.end(), s), v.end());
    }
    if (--s->data->refs == 0)
        delete s->data;
    delete s;
}

void mixer_play(VrakSound *s)
{
    s->restarted = true;
    s->stop_requested = false;
    if (s->playing)
        return;
    s->playing = true;
    for (int c = 0; c < channel_count(s); c++)
        list_insert(s, c);
}

void mixer_stop(VrakSound *s)
{
    s->stop_requested = true;
}

void mixer_set_rate(VrakSound *s, int rate)
{
    s->rate = std::clamp(rate, 0, (int)MIX_MAX_RATE);
}

void mixer_set_volume(VrakSound *s, int volume)
{
    s->volume = std::clamp(volume, 0, 32767);
    update_levels(s);
}

void mixer_set_pan(VrakSound *s, int pan)
{
    s->pan = s->stereo ? std::clamp(pan, -32768, 32767) : -32768;
    update_levels(s);
}

void mixer_set_loop(VrakSound *s, bool loop)
{
    s->loop = loop;
}

int mixer_position(const VrakSound *s)
{
    if (!s->playing || s->restarted)
        return 0;
    return (int)s->ch[0].pos;
}

void mixer_write(VrakSound *s, const unsigned char *data, int length, int position)
{
    int64_t c = (int64_t)s->data->bytes.size();
    if (!data || length <= 0 || c == 0)
        return;
    int64_t a = length, start = position;
    // More than the sound holds: only the last c bytes land, where they would have.
    if (a > c) {
        data += a - c;
        start += a - c;
        a = c;
    }
    start = (start % c + c) % c;
    unsigned char *bytes = s->data->bytes.data();
    int64_t first = std::min(a, c - start);
    memcpy(bytes + start, data, (size_t)first);
    memcpy(bytes, data + first, (size_t)(a - first));
}

// ---------------------------------------------------------------------------
// Mixing

struct Step {
    int64_t whole;
    uint32_t frac;
};

static Step voice_step(const VrakSound *s, int out_rate)
{
    Step st;
    st.whole = s->rate / out_rate;
    st.frac = (uint32_t)(((uint64_t)(s->rate % out_rate) << MIX_FRACTION_BITS) / out_rate);
    return st;
}

// Moves one channel on by one frame; false when a sound that does not loop ran out.
static bool advance(VrakSound *s, MixChannel &ch, const Step &st, int64_t length)
{
    ch.pos += st.whole;
    ch.frac += st.frac;
    if (ch.frac >> MIX_FRACTION_BITS) {
        ch.frac -= 1u << MIX_FRACTION_BITS;
        ch.pos++;
    }
    if (ch.pos < length)
        return true;
    if (s->loop) {
        ch.pos %= length;
        return true;
    }
    ch.ended = true;
    return false;
}

// Moves one channel on by a number of frames without mixing them.
static void skip(VrakSound *s, MixChannel &ch, const Step &st, int64_t frames, int64_t length)
{
    uint64_t fraction = (uint64_t)frames * st.frac + ch.frac;
    ch.pos += frames * st.whole + (int64_t)(fraction >> MIX_FRACTION_BITS);
    ch.frac = (uint32_t)(fraction & ((1u << MIX_FRACTION_BITS) - 1));
    if (ch.pos < length)
        return;
    if (s->loop)
        ch.pos %= length;
    else
        ch.ended = true;
}

static void mix_channel(VrakMixer *m, VrakSound *s, int c, bool audible)
{
    MixChannel &ch = s->ch[c];
    int32_t *acc = m->acc[c].data();
    const unsigned char *bytes = s->data->bytes.data();
    int64_t length = (int64_t)s->data->bytes.size();
    Step st = voice_step(s, m->rate);
    int n = audible && !s->stop_requested ? ch.level : 0;
    int o = ch.prev_level;
    int f = 0;

    // Finish the half-wave in progress at the old level.
    if (o != 0 && (n != o || s->restarted) && !ch.ended) {
        int side = bytes[ch.pos] & 0x80;
        while (f < m->frames && (bytes[ch.pos] & 0x80) == side) {
            acc[f++] += level_table.value[o][bytes[ch.pos]];
            if (!advance(s, ch, st, length))
                break;
        }
    }
    ch.prev_level = n;
    if (s->restarted) {
        ch.pos = 0;
        ch.frac = 0;
        ch.ended = false;
    }
    if (s->stop_requested || ch.ended || f >= m->frames)
        return;
    if (n == 0) {
        skip(s, ch, st, m->frames - f, length);
        return;
    }
    const int8_t *table = level_table.value[n];
    for (; f < m->frames; f++) {
        acc[f] += table[bytes[ch.pos]];
        if (!advance(s, ch, st, length))
            break;
    }
}

void mixer_mix(VrakMixer *m)
{
    int channels = m->stereo ? 2 : 1;
    for (int c = 0; c < channels; c++)
        std::fill(m->acc[c].begin(), m->acc[c].end(), 0);

    // Loudest first, left and right lists of a level taken in turn, so that the
    // voice-channels beyond the budget are the quietest ones; they only move on.
    int budget = m->budget;
    for (int level = MIX_LEVELS - 1; level >= 0; level--) {
        VrakSound *next[2] = {m->lists[0][level], m->stereo ? m->lists[1][level] : nullptr};
        while (next[0] || next[1]) {
            for (int c = 0; c < channels; c++) {
                VrakSound *s = next[c];
                if (!s)
                    continue;
                next[c] = s->ch[c].next;
                bool audible = budget > 0 && level >= 1;
                if (audible)
                    budget--;
                mix_channel(m, s, c, audible);
            }
        }
    }

    // Voices that were asked to stop, or ran out, leave the lists. The left
    // channel leads: the right one takes its position for the next block.
    for (int level = 0; level < MIX_LEVELS; level++) {
        VrakSound *s = m->lists[0][level];
        while (s) {
            VrakSound *next = s->ch[0].next;
            s->restarted = false;
            if (s->stereo) {
                s->ch[1].pos = s->ch[0].pos;
                s->ch[1].frac = s->ch[0].frac;
                s->ch[1].ended = s->ch[0].ended;
            }
            if (s->stop_requested || s->ch[0].ended) {
                unlist(s);
                s->stop_requested = false;
                s->playing = false;
                for (MixChannel &ch : s->ch) {
                    ch.prev_level = 0;
                    ch.ended = false;
                }
            }
            s = next;
        }
    }

    unsigned char *out = m->out.data();
    for (int f = 0; f < m->frames; f++)
        for (int c = 0; c < channels; c++)
            *out++ = (unsigned char)(std::clamp(m->acc[c][f], -128, 127) + 128);
}
