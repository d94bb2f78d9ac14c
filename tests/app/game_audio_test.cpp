// The game's recorded audio: with --record-audio every tick of the run appends one
// block of 690 stereo frames (1380 bytes) to the file. At a locked 64 frames per
// second each drawn frame runs exactly two ticks, so the recorded video frames
// count the ticks independently.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace
{

const std::string game = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor";

// Counts whole binary PPM frames ("P6\n%d %d\n255\n" and width x height x 3 bytes).
int count_ppm_frames(const std::string &stream)
{
    int frames = 0;
    size_t at = 0;
    while (at < stream.size()) {
        int w = 0, h = 0, n = 0;
        if (sscanf(stream.c_str() + at, "P6\n%d %d\n255\n%n", &w, &h, &n) != 2 || n == 0)
            return -1;
        at += (size_t)n + (size_t)w * h * 3;
        if (at > stream.size())
            return -1;
        frames++;
    }
    return frames;
}

TEST(GameAudio, RecordAudioWritesOneBlockPerTick)
{
    if (!std::filesystem::exists("/usr/bin/xvfb-run"))
        GTEST_SKIP() << "no xvfb-run";
    std::string root = make_temp_dir();
    std::filesystem::create_directories(root + "/home");
    std::string audio = root + "/run.raw", video = root + "/run.ppm";
    // A tiny screen of its own keeps the full-screen video frames small. The game ends
    // itself after a few frames, however slowly it starts.
    std::string script = "exec \"" + game + "\" --track millbrook --lock-fps 64 --record-video " +
                         "--record-audio \"" + audio + "\" > \"" + video + "\"";
    ProcessResult r =
        run_process("/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 160x120x24", "sh", "-c", script},
                    {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/xdg",
                     "QK_HOME=" + std::string(RUTTMOOR_BUILD_DIR), "SDL_AUDIODRIVER=dummy",
                     "VRAK_LOGFILE", "VRAK_OPTIONS=[frames:12]"},
                    0, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    int frames = count_ppm_frames(read_file(video));
    std::string sound = read_file(audio);
    ASSERT_GT(frames, 4) << r.err;
    // Each frame is drawn before the ticks that follow it; the last one ends the run
    // before its ticks.
    EXPECT_EQ(sound.size(), (size_t)(frames - 1) * 2 * 2 * 690);
    std::string log = read_file(root + "/xdg/Ruttmoor/lastlog.txt");
    EXPECT_NE(log.find("Opening readback audio..."), std::string::npos) << log;
    std::filesystem::remove_all(root);
}

} // namespace
