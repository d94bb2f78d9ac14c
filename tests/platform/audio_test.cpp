// The software mixer through the read-back output, checked byte for byte against
// its arithmetic: the level table, levels from volume and pan, stepping at
// rate / output rate, the voice budget, half-wave level changes, writes into a
// playing ring, rate conversion. Then the options of the device output (with SDL's
// dummy driver) and what bad values do.
#include "platform/vrak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// The level table as the mixer's documentation gives it.
int level_value(int level, int byte)
{
    int s = byte - 128;
    if (s == 0)
        return 0;
    int mag = (std::abs(s) - 1) * level / 32;
    return s < 0 ? -mag : mag;
}

int left_level(int volume, int pan)
{
    return (int)(((unsigned)(32767 - pan) * (unsigned)volume) >> 26);
}

int right_level(int volume, int pan)
{
    return (int)(((unsigned)volume * (unsigned)(pan + 32768)) >> 26);
}

unsigned char out_byte(int sum)
{
    return (unsigned char)(std::clamp(sum, -128, 127) + 128);
}

// A read-back output for one test, closed (with its voices freed) at the end.
struct ReadBack {
    VrakAudio *audio;
    int frames;
    std::vector<VrakSound *> voices;

    ReadBack(int rate, int frames_per_block) : frames(frames_per_block)
    {
        audio = vrak_audio_open_readback(nullptr, rate, frames_per_block);
    }
    ~ReadBack()
    {
        for (VrakSound *v : voices)
            vrak_sound_free(v);
        vrak_audio_close(audio);
    }
    VrakSound *sound(const Bytes &data, int rate = 0)
    {
        VrakSound *v = vrak_sound_create(audio, data.data(), (int)data.size(), rate);
        if (v)
            voices.push_back(v);
        return v;
    }
    Bytes block()
    {
        int bytes = 0;
        const unsigned char *p = vrak_audio_read_back(audio, &bytes);
        EXPECT_EQ(bytes, 2 * frames);
        return p ? Bytes(p, p + bytes) : Bytes();
    }
};

// Compares a mixed block with the expected left and right sums per frame.
void expect_block(const Bytes &got, const std::vector<int> &left, const std::vector<int> &right)
{
    ASSERT_EQ(got.size(), 2 * left.size());
    for (size_t f = 0; f < left.size(); f++) {
        ASSERT_EQ(got[2 * f], out_byte(left[f])) << "left, frame " << f;
        ASSERT_EQ(got[2 * f + 1], out_byte(right[f])) << "right, frame " << f;
    }
}

Bytes ramp(int length, int first, int step)
{
    Bytes b((size_t)length);
    for (int i = 0; i < length; i++)
        b[(size_t)i] = (unsigned char)(first + i * step);
    return b;
}

TEST(AudioMixer, LevelTableAndLevelsFromVolumeAndPan)
{
    struct Case {
        int volume, pan;
    };
    const Case cases[] = {{32767, 0},     {32767, -32768}, {32767, 32767}, {14400, 0},
                          {32767, 16384}, {1000, -5000},   {0, 0},         {2100, 32767}};
    for (const Case &c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume) + " pan " + std::to_string(c.pan));
        ReadBack rb(22050, 256);
        // Every byte value once: the block is the table's row for each level.
        VrakSound *v = rb.sound(ramp(256, 0, 1));
        vrak_sound_set_volume(v, c.volume);
        vrak_sound_set_pan(v, c.pan);
        vrak_sound_play(v);
        std::vector<int> left(256), right(256);
        for (int b = 0; b < 256; b++) {
            left[(size_t)b] = level_value(left_level(c.volume, c.pan), b);
            right[(size_t)b] = level_value(right_level(c.volume, c.pan), b);
        }
        expect_block(rb.block(), left, right);
    }
    // Loud and quiet spots of the table itself.
    EXPECT_EQ(level_value(31, 255), 122);
    EXPECT_EQ(level_value(31, 0), -123);
    EXPECT_EQ(level_value(15, 129), 0);
}

TEST(AudioMixer, LoopWithRateAndPanBesideAOneShotEndingMidBlock)
{
    const int R = 22050, F = 256;
    ReadBack rb(R, F);
    Bytes loop_data = {200, 180, 150, 129, 100, 70, 40, 20};
    Bytes shot_data = ramp(100, 30, 2);
    VrakSound *loop = rb.sound(loop_data);
    VrakSound *shot = rb.sound(shot_data);
    vrak_sound_set_loop(loop, true);
    vrak_sound_set_rate(loop, R / 2); // each byte twice
    vrak_sound_set_pan(loop, 16384);
    vrak_sound_play(loop);
    vrak_sound_play(shot);
    int ll = left_level(32767, 16384), lr = right_level(32767, 16384);
    int sl = left_level(32767, 0), sr = right_level(32767, 0);
    ASSERT_EQ(ll, 7);
    ASSERT_EQ(lr, 23);

    std::vector<int> left(F), right(F);
    for (int f = 0; f < F; f++) {
        int b = loop_data[(size_t)(f / 2 % 8)];
        left[(size_t)f] = level_value(ll, b);
        right[(size_t)f] = level_value(lr, b);
        if (f < 100) {
            left[(size_t)f] += level_value(sl, shot_data[(size_t)f]);
            right[(size_t)f] += level_value(sr, shot_data[(size_t)f]);
        }
    }
    expect_block(rb.block(), left, right);
    // The one-shot stopped at the end of that block; the loop went 128 bytes on.
    EXPECT_EQ(vrak_sound_position(shot), 0);
    EXPECT_EQ(vrak_sound_position(loop), 128 % 8);

    // Twice the output rate now: every other byte, from where it was.
    vrak_sound_set_rate(loop, 2 * R);
    for (int f = 0; f < F; f++) {
        int b = loop_data[(size_t)(2 * f % 8)];
        left[(size_t)f] = level_value(ll, b);
        right[(size_t)f] = level_value(lr, b);
    }
    expect_block(rb.block(), left, right);

    // The one-shot plays again from its start when asked.
    vrak_sound_play(shot);
    Bytes third = rb.block();
    for (int f = 0; f < 100; f++)
        ASSERT_EQ(third[2 * (size_t)f], out_byte(level_value(ll, loop_data[(size_t)(2 * f % 8)]) +
                                                 level_value(sl, shot_data[(size_t)f])))
            << f;
}

TEST(AudioMixer, BudgetDropsTheQuietestVoiceChannels)
{
    setenv("VRAK_OPTIONS", "[sound-channels:4]", 1);
    LogCapture log;
    const int F = 64;
    ReadBack rb(22050, F);
    // A wave of short half-waves, so that a voice pushed out of the budget
    // finishes its half-wave within two frames.
    Bytes data(256);
    for (int i = 0; i < 256; i++)
        data[(size_t)i] = i % 4 < 2 ? 200 : 60;
    VrakSound *quiet = rb.sound(data);
    VrakSound *first = rb.sound(data);
    VrakSound *second = rb.sound(data);
    vrak_sound_set_volume(quiet, 8000);
    for (VrakSound *v : {quiet, first, second})
        vrak_sound_play(v);
    // Two loud stereo voices use up the four voice-channels; the quiet one is
    // silent but moves on through its sound all the same.
    int loud = left_level(32767, 0);
    std::vector<int> left(F), right(F);
    for (int f = 0; f < F; f++)
        left[(size_t)f] = right[(size_t)f] = 2 * level_value(loud, data[(size_t)f]);
    expect_block(rb.block(), left, right);
    EXPECT_EQ(vrak_sound_position(quiet), F);

    // Among equals the most recently started are heard: a third loud voice
    // pushes out the first one, which only finishes its half-wave.
    VrakSound *third = rb.sound(data);
    vrak_sound_play(third);
    for (int f = 0; f < F; f++) {
        int sum = level_value(loud, data[(size_t)(F + f)]) + level_value(loud, data[(size_t)f]);
        if (f < 2)
            sum += level_value(loud, data[(size_t)(F + f)]);
        left[(size_t)f] = right[(size_t)f] = sum;
    }
    expect_block(rb.block(), left, right);
    EXPECT_EQ(vrak_sound_position(first), 2 * F);
    EXPECT_EQ(vrak_sound_position(quiet), 2 * F);
    unsetenv("VRAK_OPTIONS");
}

TEST(AudioMixer, VolumeChangeWaitsForTheMidpoint)
{
    const int F = 64;
    ReadBack rb(22050, F);
    Bytes square(20, 200);
    std::fill(square.begin() + 10, square.end(), 60);
    VrakSound *v = rb.sound(square);
    vrak_sound_set_loop(v, true);
    vrak_sound_play(v);
    rb.block(); // now 64 % 20 = 4 bytes into the high half
    ASSERT_EQ(vrak_sound_position(v), 4);
    vrak_sound_set_volume(v, 14400);
    int before = left_level(32767, 0), after = left_level(14400, 0);
    ASSERT_NE(before, after);
    std::vector<int> left(F);
    for (int f = 0; f < F; f++) {
        int pos = (4 + f) % 20;
        left[(size_t)f] = level_value(f < 6 ? before : after, square[(size_t)pos]);
    }
    expect_block(rb.block(), left, left);
}

TEST(AudioMixer, WritesJustAheadOfThePlayPosition)
{
    const int F = 256;
    ReadBack rb(22050, F);
    Bytes data = ramp(512, 0, 3);
    VrakSound *v = rb.sound(data);
    vrak_sound_set_loop(v, true);
    vrak_sound_play(v);
    rb.block();
    int pos = vrak_sound_position(v);
    ASSERT_EQ(pos, F);
    // New bytes land 16 ahead of where the next block starts.
    Bytes fresh(64, 250);
    vrak_sound_write(v, fresh.data(), (int)fresh.size(), pos + 16);
    int level = left_level(32767, 0);
    std::vector<int> left(F);
    for (int f = 0; f < F; f++) {
        bool is_fresh = f >= 16 && f < 80;
        left[(size_t)f] = level_value(level, is_fresh ? 250 : data[(size_t)(pos + f)]);
    }
    expect_block(rb.block(), left, left);
}

TEST(AudioMixer, WritesLongerThanTheSoundWrapRoundTheRing)
{
    // 1000 bytes into 700 at position 500: the last 700 land from 800 mod 700 = 100.
    ReadBack rb2(22050, 700);
    Bytes ring(700, 128);
    VrakSound *r = rb2.sound(ring);
    Bytes big(1000);
    for (int i = 0; i < 1000; i++)
        big[(size_t)i] = (unsigned char)(i % 7 * 30 + 10);
    vrak_sound_write(r, big.data(), 1000, 500);
    vrak_sound_play(r);
    Bytes got = rb2.block();
    int l = left_level(32767, 0);
    for (int k = 0; k < 700; k++) {
        int src = 300 + (k - 100 + 700) % 700;
        ASSERT_EQ(got[2 * (size_t)k], out_byte(level_value(l, big[(size_t)src]))) << k;
    }
}

TEST(AudioMixer, CreatedSoundsAreConvertedToTheOutputRate)
{
    const int R = 1000;
    struct Case {
        int length, rate;
    };
    const Case cases[] = {{10, 500}, {10, 2000}, {7, 300}, {13, 1000}, {9, 0}, {5, 3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + " rate " + std::to_string(c.rate));
        ReadBack rb(R, 64);
        Bytes data(c.length);
        for (int i = 0; i < c.length; i++)
            data[(size_t)i] = (unsigned char)(i % 2 ? 10 + 9 * i : 250 - 9 * i);
        VrakSound *v = rb.sound(data, c.rate);
        ASSERT_NE(v, nullptr);
        vrak_sound_play(v);
        int L = c.rate == 0 ? c.length : c.length * R / c.rate;
        int level = left_level(32767, 0);
        std::vector<int> left(64);
        for (int k = 0; k < 64; k++)
            left[(size_t)k] = k < L ? level_value(level, data[(size_t)(k * c.length / L)]) : 0;
        expect_block(rb.block(), left, left);
    }
}

TEST(AudioMixer, BadVoiceInputChangesNothing)
{
    ReadBack rb(22050, 64);
    Bytes data(100, 200);
    EXPECT_EQ(rb.sound(Bytes()), nullptr);
    EXPECT_EQ(vrak_sound_create(rb.audio, nullptr, 10, 0), nullptr);
    EXPECT_EQ(vrak_sound_create(rb.audio, data.data(), -1, 0), nullptr);
    EXPECT_EQ(rb.sound(data, -5), nullptr);
    // A conversion that would need gigabytes is refused.
    Bytes long_data(100000, 200);
    EXPECT_EQ(rb.sound(long_data, 1), nullptr);
    // Three bytes at a rate far above the output's come to nothing.
    EXPECT_EQ(rb.sound(Bytes(3, 200), 1000000), nullptr);

    // Absurd values are clamped and the mix stays in bounds.
    VrakSound *v = rb.sound(data);
    vrak_sound_set_rate(v, 2000000000);
    vrak_sound_set_rate(v, -7);
    vrak_sound_set_rate(v, 1 << 30);
    vrak_sound_set_volume(v, 1 << 30);
    vrak_sound_set_pan(v, -1 << 30);
    vrak_sound_set_loop(v, true);
    vrak_sound_write(v, data.data(), 50, -2000000000);
    vrak_sound_write(v, data.data(), 0, 5);
    vrak_sound_write(v, nullptr, 50, 5);
    vrak_sound_play(v);
    for (int i = 0; i < 4; i++)
        rb.block();
    EXPECT_GE(vrak_sound_position(v), 0);
    EXPECT_LT(vrak_sound_position(v), 100);

    // Null voices do nothing.
    vrak_sound_play(nullptr);
    vrak_sound_stop(nullptr);
    vrak_sound_set_rate(nullptr, 1);
    vrak_sound_set_volume(nullptr, 1);
    vrak_sound_set_pan(nullptr, 1);
    vrak_sound_set_loop(nullptr, true);
    vrak_sound_write(nullptr, data.data(), 10, 0);
    vrak_sound_free(nullptr);
    EXPECT_EQ(vrak_sound_position(nullptr), 0);
    EXPECT_EQ(vrak_sound_clone(nullptr), nullptr);
}

TEST(AudioMixer, ClonesShareDataAndVoicesOutliveTheirOutput)
{
    VrakSound *clone;
    VrakSound *original;
    {
        ReadBack rb(22050, 32);
        Bytes data(64, 128);
        original = vrak_sound_create(rb.audio, data.data(), 64, 0);
        clone = vrak_sound_clone(original);
        ASSERT_NE(clone, nullptr);
        // A write through the original shows in the clone, which starts stopped.
        Bytes loud(64, 230);
        vrak_sound_write(original, loud.data(), 64, 0);
        EXPECT_EQ(vrak_sound_position(clone), 0);
        vrak_sound_play(clone);
        Bytes got = rb.block();
        int l = left_level(32767, 0);
        EXPECT_EQ(got[0], out_byte(level_value(l, 230)));
        vrak_sound_free(original);
        EXPECT_EQ(rb.block()[0], out_byte(level_value(l, 230)));
    }
    // The output closed with the clone still alive: it does nothing but can be freed.
    vrak_sound_play(clone);
    EXPECT_EQ(vrak_sound_position(clone), 0);
    vrak_sound_free(clone);
}

TEST(AudioOutput, OneOutputAtATimeAndTheSilentOne)
{
    LogCapture log;
    VrakAudio *silent = vrak_audio_open_silent("--nosound");
    ASSERT_NE(silent, nullptr);
    EXPECT_TRUE(log.contains("Audio output: silent (--nosound)"));
    EXPECT_EQ(vrak_audio_open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_TRUE(log.contains("Audio already open"));
    Bytes data(10, 200);
    EXPECT_EQ(vrak_sound_create(silent, data.data(), 10, 0), nullptr);
    EXPECT_EQ(vrak_audio_read_back(silent, nullptr), nullptr);
    EXPECT_EQ(vrak_audio_rate(silent), 0);
    vrak_audio_close(silent);

    // Without any device SDL can use, the game runs silent.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    VrakAudio *none = vrak_audio_open(nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(log.contains("No audio device"));
    EXPECT_TRUE(log.contains("Audio output: silent (no usable audio device)"));
    vrak_audio_close(none);
}

// The options of the device output: each value as given or clamped, with a line.
TEST(AudioOutput, DeviceOptionsAreClampedWithALogLine)
{
    struct Case {
        const char *options;
        const char *expect[3];
    };
    const Case cases[] = {
        {"", {"Waveout rate: 22050", "Waveout channels: 16", "Waveout mixahead: 125"}},
        {"[sound-mixahead:0]", {"sound-mixahead 0 out of range: using 15", "Waveout mixahead: 15"}},
        {"[sound-mixahead:1000]", {"Waveout mixahead: 500"}},
        {"[sound-mixahead:-40]", {"sound-mixahead -40 out of range", "Waveout mixahead: 15"}},
        {"[sound-mixahead:2000000000]", {"Waveout mixahead: 500"}},
        {"[sound-rate:0]", {"sound-rate 0 out of range: using 8000", "Waveout rate: 8000"}},
        {"[sound-rate:1000000000]", {"sound-rate 1000000000 out of range: using 192000"}},
        {"[sound-rate: 44100][sound-channels:40]", {"Waveout rate: 44100", "Waveout channels: 40"}},
        {"[sound-channels:-3]", {"sound-channels -3 out of range: using 1"}},
        {"[sound-rate:fast]", {"unrecognized setting for sound-rate", "Waveout rate: 22050"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        setenv("VRAK_OPTIONS", c.options, 1);
        LogCapture log;
        VrakAudio *audio = vrak_audio_open(nullptr);
        ASSERT_NE(audio, nullptr);
        EXPECT_TRUE(log.contains("Audio opened!")) << log.text();
        for (const char *line : c.expect) {
            if (!line)
                continue;
            EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
        }
        vrak_audio_close(audio);
    }
    unsetenv("VRAK_OPTIONS");
}

// SDL's dummy device pulls blocks on its own thread while the main thread works
// on voices under the mixer lock.
TEST(AudioOutput, DeviceMixesOnItsOwnThread)
{
    LogCapture log;
    VrakAudio *audio = vrak_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(vrak_audio_rate(audio), 22050);
    Bytes data = ramp(2000, 0, 1);
    VrakSound *v = vrak_sound_create(audio, data.data(), (int)data.size(), 0);
    vrak_sound_set_loop(v, true);
    vrak_sound_play(v);
    for (int i = 0; i < 400 && vrak_audio_stats(audio).blocks_mixed < 8; i++) {
        vrak_sound_set_rate(v, 20000 + i);
        vrak_sound_write(v, data.data(), 100, vrak_sound_position(v) + 200);
        vrak_audio_update(audio);
        vrak_sleep(0, 5000);
    }
    EXPECT_GE(vrak_audio_stats(audio).blocks_mixed, 8);
    EXPECT_EQ(vrak_audio_stats(audio).timeouts, 0);
    vrak_sound_free(v);
    vrak_audio_close(audio);
    EXPECT_TRUE(log.contains("Audio thread begin"));
    EXPECT_TRUE(log.contains("Audio thread end"));
    EXPECT_TRUE(log.contains("longest wait for the mixer lock"));
}

} // namespace
