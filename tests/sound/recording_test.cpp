// A ride recorded as the game records it: the headless tool rides the 450
// four-stroke and then the 125 two-stroke from rest up through the gears on a
// slowly opened throttle, with the engine sound heard from the seat through the
// game's own synthesis and read-back mixer. Over short stretches of the recording
// the strongest low frequency must be the engine's firing frequency (rpm / 120 for
// the four-stroke, rpm / 60 for the two-stroke) at the engine speed the sound was
// made from. The recording is kept as a WAV file for people to listen to; its path
// is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "sound/engine_sound.h"
#include "tests/sound/frequency_analysis.h"
#include "tests/support/sim_tool.h"

namespace
{

constexpr double AUDIO_RATE = RECORD_AUDIO_RATE;
constexpr int DECIMATE = 8;
constexpr double WINDOW = 0.25; // s of sound per measurement in the lap
constexpr double STEP = 0.125;
// In the ride a measurement spans eight engine cycles (0.1 to 0.3 s): short
// enough that the engine speed changes little while the bike pulls.
constexpr double CYCLES_PER_WINDOW = 8;
// Samples are written 0.1 s ahead of the play position: the sound heard at t was
// made from the engine speed at t - 0.1 s.
constexpr double LEAD = 0.1;

// Idle with the lever in, then the throttle opened a little more every second or
// so; the automatic gearbox shifts up. Half throttle in first gear carries the
// engine slowly through the middle of its range.
const char RAMP[] = "# t throttle front rear steer clutch_lever dab back_up lean shift\n"
                    "0    0    0 0 0 1 0 0 0 0\n"
                    "2    0.15 0 0 0 0 0 0 0 0\n"
                    "3    0.2  0 0 0 0 0 0 0 0\n"
                    "4    0.25 0 0 0 0 0 0 0 0\n"
                    "5.5  0.3  0 0 0 0 0 0 0 0\n"
                    "7    0.35 0 0 0 0 0 0 0 0\n"
                    "8.5  0.4  0 0 0 0 0 0 0 0\n"
                    "10   0.5  0 0 0 0 0 0 0 0\n"
                    "11.5 0.6  0 0 0 0 0 0 0 0\n"
                    "13   0.8  0 0 0 0 0 0 0 0\n"
                    "14.5 1    0 0 0 0 0 0 0 0\n";

struct TickRow {
    double t, rpm, torque, firing;
};

std::vector<TickRow> read_ticks(const std::string &text)
{
    std::vector<TickRow> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        TickRow r;
        if (sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &r.t, &r.rpm, &r.torque, &r.firing) == 4)
            rows.push_back(r);
    }
    return rows;
}

struct Measured {
    int windows = 0, skipped = 0;
    int per_thousand[15] = {}; // windows measured per 1000 rpm band
    double worst = 0;
    double lowest_rpm = 1e9, highest_rpm = 0;
};

class Recording : public SimToolTest
{
  protected:
    // Rides one bike and measures its recording; the raw bytes go to *sound.
    Measured ride(const char *bike, double cycles_per_rev, std::string *sound)
    {
        Measured m;
        std::string raw = root + "/ride.raw", ticks = root + "/ride.ticks";
        ProcessResult r =
            run({"ride", "--flat", "--bike", bike, "--script", script("ramp.txt", RAMP),
                 "--seconds", "22", "--record-audio", raw, "--tick-log", ticks},
                120);
        EXPECT_EQ(r.status, 0) << r.err;
        *sound = read_file(raw);
        std::vector<TickRow> rows = read_ticks(read_file(ticks));
        EXPECT_EQ(sound->size(), rows.size() * RECORD_AUDIO_BLOCK * 2);
        std::vector<double> mono = recording_to_mono(*sound, DECIMATE);
        double rate = AUDIO_RATE / DECIMATE;

        printf("%s: window start (s), length (s), engine rpm (mean, min-max), firing Hz, "
               "measured Hz, error %%\n",
               bike);
        for (double t0 = 0.5; (t0 + 0.3) * rate <= mono.size(); t0 += STEP) {
            // The window's length from the engine speed at its start.
            double rpm0 = 0;
            for (const TickRow &row : rows)
                if (row.t <= t0 - LEAD)
                    rpm0 = row.rpm;
            double window =
                std::clamp(CYCLES_PER_WINDOW * 60 / (rpm0 * cycles_per_rev + 1e-9), 0.1, 0.3);
            double sum = 0, lo = 1e9, hi = 0;
            int n = 0;
            for (const TickRow &row : rows) {
                if (row.t >= t0 - LEAD && row.t < t0 + window - LEAD) {
                    sum += row.rpm;
                    lo = std::min(lo, row.rpm);
                    hi = std::max(hi, row.rpm);
                    n++;
                }
            }
            double rpm = sum / std::max(n, 1);
            // While a shift or a hard pull sweeps the engine through more than 8 %
            // of its speed, a window holds no one pitch to compare.
            if (n == 0 || (hi - lo) > 0.08 * rpm) {
                m.skipped++;
                continue;
            }
            double expected = rpm * cycles_per_rev / 60;
            double got = dominant_frequency(mono, (size_t)(t0 * rate), (size_t)(window * rate),
                                            rate, 8, 600);
            double error = fabs(got - expected) / expected;
            printf("  %6.3f  %5.3f  %6.0f (%5.0f-%5.0f)  %6.1f  %6.1f  %5.2f\n", t0, window, rpm,
                   lo, hi, expected, got, 100 * error);
            m.windows++;
            m.worst = std::max(m.worst, error);
            m.lowest_rpm = std::min(m.lowest_rpm, rpm);
            m.highest_rpm = std::max(m.highest_rpm, rpm);
            int band = std::min((int)(rpm / 1000), 14);
            m.per_thousand[band]++;
        }
        printf("%s: %d windows measured, %d skipped while the speed swept, worst error "
               "%.2f %%\n%s: windows per 1000 rpm from 0:",
               bike, m.windows, m.skipped, 100 * m.worst, bike);
        for (int k : m.per_thousand)
            printf(" %d", k);
        printf("\n");
        return m;
    }
};

TEST_F(Recording, DominantLowFrequencyIsTheFiringFrequency)
{
    std::string four, two;
    Measured m450 = ride("crf450(2013)", 0.5, &four);
    Measured m125 = ride("cr125", 1.0, &two);

    for (const Measured *m : {&m450, &m125}) {
        EXPECT_GE(m->windows, 60);
        EXPECT_LT(m->worst, 0.05);
        // From idle to near the rev limit, the middle of the range included.
        EXPECT_LT(m->lowest_rpm, 2000);
        EXPECT_GT(m->highest_rpm, 10000);
        for (int k = 5; k < 10; k++)
            EXPECT_GT(m->per_thousand[k], 0) << k * 1000 << " rpm and up";
    }
    std::filesystem::create_directories(std::string(RUTTMOOR_BUILD_DIR) + "/recordings");
    std::string wav = std::string(RUTTMOOR_BUILD_DIR) + "/recordings/ride_450f_then_125.wav";
    ASSERT_TRUE(write_wav(wav, four + two, (int)AUDIO_RATE));
    printf("The recording (8-bit stereo, 88320 Hz): %s\n", wav.c_str());
}

const char LAP_SECONDS[] = "150";

// One lap of Fernbottom by three computer riders, heard from the first rider's seat
// as the game hears it: its own engine loud, the others at the competitors' level
// and fading with distance. Every two seconds: the followed engine's speed and
// firing rate, the strongest low frequency heard, and the loudness. The followed
// engine (its firing rate or, at the rev limit, twice it) is the strongest low
// sound in two windows of three; in the rest the field rides close by.
TEST_F(Recording, LapOfComputerRiders)
{
    std::string raw = root + "/lap.raw", ticks = root + "/lap.ticks";
    ProcessResult r = run({"race", "--track", "fernbottom", "--lineup", "2,2,2", "--laps", "1",
                           "--seconds", LAP_SECONDS, "--record-audio", raw, "--tick-log", ticks},
                          300);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string sound = read_file(raw);
    std::vector<TickRow> rows = read_ticks(read_file(ticks));
    ASSERT_GT(rows.size(), 128u * 40);
    EXPECT_EQ(sound.size(), rows.size() * RECORD_AUDIO_BLOCK * 2);
    std::vector<double> mono = recording_to_mono(sound, DECIMATE);
    double rate = AUDIO_RATE / DECIMATE;
    int windows = 0, matched = 0;
    printf("lap: t (s), rpm, firing Hz, measured Hz, loudness (rms of 1)\n");
    for (double t0 = 2; (t0 + WINDOW) * rate <= mono.size(); t0 += 2) {
        double firing = 0, rpm = 0;
        int n = 0;
        for (const TickRow &row : rows) {
            if (row.t >= t0 - LEAD && row.t < t0 + WINDOW - LEAD) {
                firing += row.firing;
                rpm += row.rpm;
                n++;
            }
        }
        firing /= std::max(n, 1);
        rpm /= std::max(n, 1);
        size_t start = (size_t)(t0 * rate), length = (size_t)(WINDOW * rate);
        double got = dominant_frequency(mono, start, length, rate, 8, 600);
        double power = 0;
        for (size_t i = start; i < start + length; i++)
            power += mono[i] * mono[i];
        double rms = sqrt(power / length);
        // At the rev limit the engine's own second harmonic can be its strongest
        // low sound; that is still the followed engine heard above the others.
        bool fundamental = fabs(got - firing) < 0.05 * firing;
        bool harmonic = fabs(got - 2 * firing) < 0.05 * 2 * firing;
        bool match = fundamental || harmonic;
        printf("  %5.0f  %6.0f  %6.1f  %6.1f  %.3f%s\n", t0, rpm, firing, got, rms,
               fundamental ? ""
               : harmonic  ? "  (its second harmonic)"
                           : "  (another sound is stronger)");
        windows++;
        matched += match;
        EXPECT_GT(rms, 0.005) << "silent at " << t0;
    }
    printf("lap: the followed engine's firing rate is the strongest low sound in %d of %d "
           "windows\n",
           matched, windows);
    EXPECT_GE(matched, windows * 2 / 3);
    std::string wav = std::string(RUTTMOOR_BUILD_DIR) + "/recordings/lap_fernbottom.wav";
    std::filesystem::create_directories(std::string(RUTTMOOR_BUILD_DIR) + "/recordings");
    ASSERT_TRUE(write_wav(wav, sound, (int)AUDIO_RATE));
    printf("The lap (8-bit stereo, 88320 Hz): %s\n", wav.c_str());
}

} // namespace
