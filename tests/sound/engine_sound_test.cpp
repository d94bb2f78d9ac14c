// Engine sound synthesis: the pitch follows the firing rate, the load picks the
// table's columns, a passing bike's pitch shifts as the Doppler formula says, the
// volume falls with distance and the pan follows the direction, and nothing a
// broken simulation feeds in breaks the voice. The mixer is the game's read-back
// mixer, so what is measured is what a recording holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/datafile.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "sound/engine_sound.h"
#include "tests/sound/frequency_analysis.h"
#include "tests/support/temp_home.h"

namespace
{

constexpr int MIX_RATE = RECORD_AUDIO_RATE;
constexpr int BLOCK = RECORD_AUDIO_BLOCK; // one tick

class EngineSynthesis : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        audio = vrak_audio_open_readback(nullptr, MIX_RATE, BLOCK);
        ASSERT_TRUE(audio);
        engine_sound_init(audio);
        engine_sound_set_listener(SoundListener{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    }
    // "@sine.braap": one cycle of a sine in a one-cell table and a silent pipe, so
    // the sound is a pure tone at the firing rate.
    void write_sine_definition()
    {
        std::string pcm;
        for (int i = 0; i < 1024; i++) {
            int v = (int)lround(16000 * sin(2 * M_PI * i / 1024));
            pcm += (char)(v & 0xff);
            pcm += (char)((v >> 8) & 0xff);
        }
        ASSERT_TRUE(write_bytes(data + "sine.raw", pcm));
        ASSERT_TRUE(write_bytes(data + "sine.table", "SOUNDTABLE 1 1 0 0 -1 1 @sine.raw\n"));
        ASSERT_TRUE(write_bytes(data + "sine.braap", "soundtable @sine.table\n"));
        data_reset();
        sound_tables_reset();
    }
    // Our own engines, from the packed game data of the build.
    void use_game_data()
    {
        ASSERT_TRUE(copy_packed_game_data());
        data_reset();
        sound_tables_reset();
    }
    void TearDown() override
    {
        free_all_engine_sounds();
        engine_sound_init(nullptr);
        vrak_audio_close(audio);
        TempHomeTest::TearDown();
    }
    // Synthesises seconds of sound at a steady speed and load straight from the
    // synthesis (no voice), as values -1..1.
    static std::vector<double> synthesise(EngineSound *s, double rpm, double load, double seconds)
    {
        std::vector<double> out;
        unsigned char bytes[ENGINE_MAX_FRAME_SAMPLES];
        s->prev_rpm = rpm;
        while (out.size() < seconds * 44100) {
            synthesise_engine(s, 735, rpm, load, bytes);
            for (int i = 0; i < 735; i++)
                out.push_back((bytes[i] - 127) / 127.0);
        }
        return out;
    }
    // Runs the game's frame loop for some seconds: an update per frame (64 a
    // second) with the feed of that moment, then two ticks of mixed sound.
    std::string ride(double seconds, EngineFeed (*feed_at)(double t))
    {
        std::string recorded;
        for (int tick = 0; tick < seconds * 128; tick++) {
            if (tick % 2 == 0)
                update_engine_sound(0, feed_at(tick / 128.0));
            int bytes = 0;
            const unsigned char *block = vrak_audio_read_back(audio, &bytes);
            recorded.append((const char *)block, bytes);
        }
        return recorded;
    }

    VrakAudio *audio = nullptr;
};

TEST_F(EngineSynthesis, PitchIsTheFiringRate)
{
    write_sine_definition();
    for (const char *engine_class : {"450f", "125"}) {
        EngineSound *s = create_engine_sound_for(0, engine_class, nullptr, "@sine.braap");
        ASSERT_EQ(s->params.table->name, "@sine.table");
        double per_rev = s->params.cycles_per_rev;
        for (double rpm : {3000.0, 6000.0, 9000.0}) {
            SCOPED_TRACE(std::string(engine_class) + " at " + std::to_string(rpm));
            std::vector<double> sound = synthesise(s, rpm, 1, 1.2);
            double expected = rpm * per_rev / 60;
            EXPECT_NEAR(s->cycle_freq, expected, 1e-6);
            double got = dominant_frequency(sound, 8820, 44100, 44100, 8, 600);
            EXPECT_NEAR(got / expected, 1, 0.01);
        }
    }
}

// Our own five engines, steady at every thousand rpm across their range, closed
// and open throttle: the strongest sound below 600 Hz is the firing rate.
TEST_F(EngineSynthesis, OurEnginesSoundAtTheirFiringRate)
{
    use_game_data();
    if (HasFatalFailure())
        return;
    for (const char *engine_class : {"50", "125", "250", "250f", "450f"}) {
        EngineSound *s = create_engine_sound_for(0, engine_class, nullptr, nullptr);
        ASSERT_NE(s->definition, "");
        for (double load : {0.0, 1.0}) {
            for (double rpm = 1500; rpm <= 12500; rpm += 1000) {
                SCOPED_TRACE(std::string(engine_class) + " at " + std::to_string((int)rpm) +
                             " rpm, load " + std::to_string(load));
                std::vector<double> sound = synthesise(s, rpm, load, 0.8);
                double firing = rpm * s->params.cycles_per_rev / 60;
                double got = dominant_frequency(sound, 8820, 22050, 44100, 8, 600);
                EXPECT_NEAR(got / firing, 1, 0.03);
            }
        }
    }
}

// What a recording of the mix holds from the given second on: its loudness (rms of
// 128, both channels), the samples at full scale and the longest run of exact
// silence in both channels (frames).
struct Mixed {
    double rms = 0;
    int clipped = 0, longest_silence = 0;
};

static Mixed measure_mix(const std::string &recorded, double from)
{
    Mixed m;
    double power = 0;
    int frames = 0, silence = 0;
    for (size_t i = (size_t)(from * MIX_RATE) * 2; i + 1 < recorded.size(); i += 2) {
        int l = (unsigned char)recorded[i], r = (unsigned char)recorded[i + 1];
        power += (l - 128) * (l - 128) + (r - 128) * (r - 128);
        frames++;
        m.clipped += (l == 0 || l == 255) + (r == 0 || r == 255);
        silence = l == 128 && r == 128 ? silence + 1 : 0;
        m.longest_silence = std::max(m.longest_silence, silence);
    }
    m.rms = frames ? sqrt(power / (2.0 * frames)) : 0;
    return m;
}

static double dbfs(double rms)
{
    return 20 * log10(std::max(rms, 1e-9) / 128);
}

// Each of our engines heard from its own seat (the bike's body a little below and
// ahead of the eye) at the default volume: the 8-bit mix is used, not left to
// hiss (about -12 dBFS at full throttle, -24 at idle), and an idle never drops to
// exact silence between its firings.
TEST_F(EngineSynthesis, OurEnginesFillTheEightBitMix)
{
    use_game_data();
    if (HasFatalFailure())
        return;
    struct Case {
        const char *what;
        double rpm, load;       // load 0..1 over the definition's torque range
        double low_db, high_db; // the loudness the mix must reach
    } cases[] = {
        {"idle", 1500, 0.1, -26, -21},
        // A closed throttle at speed is louder than an idle, quieter than a pull.
        {"closed at speed", 9000, 0, -22, -16},
        {"full throttle", 9000, 1, -15, -10},
    };
    static double rpm, torque;
    printf("Seat: engine, what, dBFS, clipped, longest silence (ms)\n");
    for (const char *engine_class : {"50", "125", "250", "250f", "450f"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(engine_class) + " " + c.what);
            EngineSound *s = create_engine_sound_for(0, engine_class, nullptr, nullptr);
            rpm = c.rpm;
            torque = s->params.low_torque + c.load * (s->params.high_torque - s->params.low_torque);
            Mixed m = measure_mix(ride(1.5,
                                       [](double) {
                                           EngineFeed f = {};
                                           f.rpm = rpm;
                                           f.torque = torque;
                                           f.volume = 1;
                                           f.position[1] = -1.5;
                                           f.position[2] = -1;
                                           return f;
                                       }),
                                  0.4);
            printf("  %-4s %-13s %6.1f  %d  %.2f\n", engine_class, c.what, dbfs(m.rms), m.clipped,
                   m.longest_silence * 1000.0 / MIX_RATE);
            EXPECT_GE(dbfs(m.rms), c.low_db);
            EXPECT_LE(dbfs(m.rms), c.high_db);
            EXPECT_EQ(m.clipped, 0);
            EXPECT_LE(m.longest_silence, MIX_RATE / 1000);
        }
    }
}

// Twenty engines made together on a starting line that runs off to the listener's
// right, with the listener's own bike under the eye, at the default levels: idling
// they must not fire in step (their sum would grow with their number and clip in
// the right ear), and revving on the limiter together they must stay inside the mix.
TEST_F(EngineSynthesis, AGridRevvingTogetherDoesNotClip)
{
    use_game_data();
    if (HasFatalFailure())
        return;
    const char *classes[] = {"450f", "250f", "250f", "125", "250"};
    constexpr int GRID = 20;
    static const struct {
        const char *what;
        double rpm;
    } cases[] = {{"idle", 1500}, {"rev limit", 14000}};
    for (const auto &c : cases) {
        for (int slot = 0; slot < GRID; slot++)
            ASSERT_TRUE(create_engine_sound_for(slot, classes[slot % 5], nullptr, nullptr));
        std::string recorded;
        for (int tick = 0; tick < 2 * 128; tick++) {
            if (tick % 2 == 0) {
                for (int slot = 0; slot < GRID; slot++) {
                    EngineFeed f = {};
                    f.rpm = c.rpm;
                    f.torque = 0;
                    f.volume = 1;
                    if (slot > 0)
                        f.volume *= DEFAULT_COMPETITOR_VOLUME * 0.1;
                    f.position[0] = 3.3 * slot;
                    f.position[1] = -1.5;
                    update_engine_sound(slot, f);
                }
            }
            int bytes = 0;
            const unsigned char *block = vrak_audio_read_back(audio, &bytes);
            recorded.append((const char *)block, bytes);
        }
        Mixed m = measure_mix(recorded, 0.3);
        printf("Grid of %d, %s: %.1f dBFS, %d clipped\n", GRID, c.what, dbfs(m.rms), m.clipped);
        EXPECT_EQ(m.clipped, 0) << c.what;
        free_all_engine_sounds();
    }
}

// An engine is running when its sound is made (a grid appears with its engines
// idling): whatever slot it has, the voice is heard from the first frame, not
// after the ring's start or its first cycle has gone by in silence.
TEST_F(EngineSynthesis, ANewEngineIsHeardAtOnce)
{
    use_game_data();
    if (HasFatalFailure())
        return;
    for (int slot : {0, 7}) {
        ASSERT_TRUE(create_engine_sound_for(slot, "450f", nullptr, nullptr));
        std::string recorded;
        for (int tick = 0; tick < 32; tick++) {
            if (tick % 2 == 0) {
                EngineFeed f = {};
                f.rpm = 1200;
                f.volume = 1;
                f.position[1] = -1.5;
                update_engine_sound(slot, f);
            }
            int bytes = 0;
            const unsigned char *block = vrak_audio_read_back(audio, &bytes);
            recorded.append((const char *)block, bytes);
        }
        Mixed m = measure_mix(recorded, 0);
        EXPECT_LE(m.longest_silence, MIX_RATE / 1000) << "slot " << slot;
        free_engine_sound(slot);
    }
}

TEST_F(EngineSynthesis, SlowestCycleAndLoadColumns)
{
    EngineSound *s = create_engine_sound_for(0, "450f", nullptr, nullptr);
    // A stopped engine still cycles at the slowest speed: 1000 rpm, every other turn.
    synthesise(s, 0, 0, 0.5);
    EXPECT_NEAR(s->cycle_freq, 1000 * 0.5 / 60, 1e-9);
    // Load 0 plays the first column only, load 1 the last only.
    for (double load : {0.0, 1.0}) {
        synthesise(s, 6000, load, 0.2);
        float right = 0, all = 0;
        for (const SamplePlayer &p : s->players) {
            all += p.gain;
            if (p.sample == s->params.table->cell(0, 1).sample)
                right += p.gain;
        }
        EXPECT_EQ(all, 1.0f);
        EXPECT_EQ(right, (float)load);
    }
    // The torque range maps onto the load: at or below low torque only the quiet
    // column is heard, and an empty range does not divide by zero.
    EngineFeed feed = {};
    feed.rpm = 6000;
    feed.torque = -100;
    feed.volume = 1;
    feed.position[0] = 5;
    update_engine_sound(0, feed);
    EXPECT_EQ(s->players[0].gain + s->players[1].gain, 1.0f);
    s->params.low_torque = s->params.high_torque = 2;
    feed.torque = 2;
    for (int i = 0; i < 20; i++) {
        vrak_audio_read_back(audio, nullptr);
        update_engine_sound(0, feed);
    }
    EXPECT_EQ(s->players[2].gain + s->players[3].gain, 1.0f);
}

TEST_F(EngineSynthesis, KeepsTheWritePositionAheadOfPlay)
{
    EngineSound *s = create_engine_sound_for(0, "125", nullptr, nullptr);
    ASSERT_TRUE(s->voice);
    EngineFeed feed = {};
    feed.rpm = 8000;
    feed.volume = 1;
    feed.position[0] = 3;
    for (int frame = 0; frame < 40; frame++) {
        update_engine_sound(0, feed);
        int play = vrak_sound_position(s->voice);
        int lead = (s->write_pos - play + ENGINE_RING) % ENGINE_RING;
        if (frame >= 8) {
            EXPECT_EQ(lead, ENGINE_LEAD) << "frame " << frame;
        }
        for (int t = 0; t < 2; t++)
            vrak_audio_read_back(audio, nullptr);
    }
    // A frame far longer than 0.2 s writes only 0.2 s.
    for (int t = 0; t < 60; t++)
        vrak_audio_read_back(audio, nullptr);
    int before = s->write_pos;
    update_engine_sound(0, feed);
    EXPECT_EQ((s->write_pos - before + ENGINE_RING) % ENGINE_RING, ENGINE_MAX_FRAME_SAMPLES);
}

// A bike riding straight at, or away from, a listener standing still at the
// origin: the pitch heard is the engine's times 1 / (1 - v.n / 1140.63), n the
// direction from the bike to the listener.
struct Pass {
    static double speed;
    static EngineFeed at(double t)
    {
        EngineFeed f = {};
        f.rpm = 6000;
        f.volume = 1;
        // Far enough to keep the direction steady, near enough to stay loud.
        double start = speed > 0 ? -120 : speed < 0 ? -5 : -60;
        f.position[0] = start + speed * t;
        f.velocity[0] = speed;
        return f;
    }
};
double Pass::speed;

TEST_F(EngineSynthesis, DopplerShiftOfAPassingBike)
{
    struct Case {
        double speed;  // ft/s along +x; the listener is at the origin
        double factor; // the formula: 1 / (1 - v.n / 1140.63)
    } cases[] = {
        {0, 1},
        {100, 1 / (1 - 100 / 1140.63)},
        {-100, 1 / (1 + 100 / 1140.63)},
        {150, 1 / (1 - 150 / 1140.63)},
    };
    write_sine_definition();
    double base = 0;
    printf("Doppler: speed ft/s, formula ratio, measured ratio\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        create_engine_sound_for(0, "450f", nullptr, "@sine.braap");
        Pass::speed = c.speed;
        // The first 0.3 s fill the ring.
        std::string sound = ride(0.55, Pass::at);
        std::vector<double> mono = recording_to_mono(sound, 4);
        double rate = MIX_RATE / 4.0;
        double f =
            dominant_frequency(mono, (size_t)(0.3 * rate), (size_t)(0.25 * rate), rate, 20, 200);
        if (c.speed == 0)
            base = f;
        double measured = f / base;
        printf("  %6.0f  %.4f  %.4f\n", c.speed, c.factor, measured);
        EXPECT_NEAR(measured / c.factor, 1, 0.02);
        EXPECT_NEAR(engine_sound(0)->rate, 44100 * c.factor, 1);
    }
}

TEST_F(EngineSynthesis, VolumeFallsWithDistancePanFollowsDirection)
{
    struct Case {
        const char *where;
        double x, y, z; // the bike; the listener is at the origin facing -z, right +x
        double volume;  // the main loop's level
        float gain;
        int expect_volume, expect_pan;
    } cases[] = {
        {"at the listener", 0, 0, 0.01, 1, 1, 32767, 0},
        {"1 ft right", 1, 0, 0, 1, 1, 32767, 32767},
        {"1 ft left", -1, 0, 0, 1, 1, 32767, -32767},
        {"25 ft ahead", 0, 0, -25, 1, 1, 32767 * 48 / 72, 0},
        {"49 ft behind", 0, 0, 49, 1, 1, 32767 / 2, 0},
        {"97 ft above", 0, 97, 0, 1, 1, 32767 / 3, 0},
        {"481 ft right-ahead", 481 / sqrt(2.0), 0, -481 / sqrt(2.0), 1, 1, 32767 / 11, 23170},
        {"10 ft left-behind", -6, 0, 8, 1, 1, (int)(32767 / (1 + 9 / 48.0)), -19660},
        {"49 ft, level 0.5", 49, 0, 0, 0.5, 1, 32767 / 4, 32767},
        {"muted racer", 3, 0, 0, 1, 0, 0, 32767},
        {"paused", 3, 0, 0, 0, 1, 0, 32767},
    };
    create_engine_sound_for(0, "450f", nullptr, nullptr);
    printf("Volume and pan: where, level, volume, pan\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        EngineSound *s = engine_sound(0);
        s->gain = c.gain;
        EngineFeed f = {};
        f.rpm = 5000;
        f.position[0] = c.x;
        f.position[1] = c.y;
        f.position[2] = c.z;
        f.volume = c.volume;
        update_engine_sound(0, f);
        printf("  %-22s %.1f  %5d  %6d\n", c.where, c.volume, s->volume, s->pan);
        EXPECT_NEAR(s->volume, c.expect_volume, 1);
        EXPECT_NEAR(s->pan, c.expect_pan, 2);
        EXPECT_EQ(s->rate, 44100);
    }
}

TEST_F(EngineSynthesis, BrokenFeedsKeepTheVoiceSound)
{
    EngineSound *s = create_engine_sound_for(0, "250", nullptr, nullptr);
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300};
    for (double v : bad) {
        SCOPED_TRACE(v);
        for (int field = 0; field < 5; field++) {
            EngineFeed f = {};
            f.rpm = 7000;
            f.torque = 5;
            f.volume = 1;
            f.position[0] = 10;
            double *targets[] = {&f.rpm, &f.torque, &f.position[0], &f.velocity[0], &f.volume};
            *targets[field] = v;
            update_engine_sound(0, f);
            vrak_audio_read_back(audio, nullptr);
            EXPECT_GE(s->rate, 100);
            EXPECT_LE(s->rate, 1000000);
            EXPECT_GE(s->volume, 0);
            EXPECT_LE(s->volume, 32767);
            EXPECT_TRUE(std::isfinite(s->ring[(s->write_pos + ENGINE_RING - 1) % ENGINE_RING]));
            EXPECT_TRUE(std::isfinite(s->prev_rpm));
        }
    }
    // Definitions can ask for absurd speeds; a cycle stays at least two samples.
    s->params.scale[0] = 1e6f;
    synthesise(s, 9000, 1, 0.1);
    EXPECT_LE(s->cycle_freq, 22050);
}

TEST_F(EngineSynthesis, SilentGameHasNoVoices)
{
    engine_sound_init(nullptr);
    EngineSound *s = create_engine_sound_for(3, "450f", nullptr, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->voice, nullptr);
    EngineFeed f = {};
    f.rpm = 5000;
    f.volume = 1;
    update_engine_sound(3, f);
    EXPECT_EQ(s->write_pos, 11025);
    EXPECT_EQ(create_engine_sound_for(-1, "450f", nullptr, nullptr), nullptr);
    EXPECT_EQ(create_engine_sound_for(160, "450f", nullptr, nullptr), nullptr);
    update_engine_sound(170, f);
    free_engine_sound(3);
    EXPECT_EQ(engine_sound(3), nullptr);
}

} // namespace
