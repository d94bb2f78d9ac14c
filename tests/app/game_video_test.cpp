// A recorded demo played back twice draws the same frames: the --record-video
// streams of two playbacks are equal byte for byte, so nothing the scene draws
// depends on the run (the clock, thread timing, memory left over).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/sim_tool.h"

namespace
{

const std::string game = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor";

class GameVideo : public SimToolTest
{
};

TEST_F(GameVideo, APlayedDemoDrawsTheSameFramesTwice)
{
    if (!std::filesystem::exists("/usr/bin/xvfb-run"))
        GTEST_SKIP() << "no xvfb-run";
    // Three computer riders on the grid, recorded by the headless tool as the game
    // would record them.
    ProcessResult r = run(
        {"race", "--track", "fernbottom", "--lineup", "2,2,2", "--seconds", "4", "--record"}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string demo = root + "/xdg/Ruttmoor/demos/default.qkdemo";
    ASSERT_TRUE(std::filesystem::exists(demo));

    // Each playback on a tiny screen of its own, at a locked frame rate, ended by the
    // game itself after a few frames however slowly it starts; unpaced, each frame is
    // its 1/16 s of the race at once.
    std::string videos[2];
    for (int k = 0; k < 2; k++) {
        std::string video = root + "/run" + std::to_string(k) + ".ppm";
        std::string script = "exec \"" + game + "\" \"" + demo +
                             "\" --lock-fps 16 --nosound --record-video > \"" + video + "\"";
        ProcessResult p = run_process(
            "/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 160x120x24", "sh", "-c", script},
            {"HOME=" + root, "XDG_DATA_HOME=" + root + "/xdg", "QK_HOME=" + root + "/data",
             "SDL_AUDIODRIVER=dummy", "VRAK_LOGFILE", "VRAK_OPTIONS=[frames:40][unpaced:yes]"},
            0, 60);
        ASSERT_EQ(p.status, 0) << p.err;
        videos[k] = read_file(video);
    }
    // "P6\n160 120\n255\n" and the pixels.
    const size_t frame = 15 + 160 * 120 * 3;
    ASSERT_EQ(videos[0].size() % frame, 0u);
    ASSERT_GE(videos[0].size() / frame, 30u);
    ASSERT_EQ(videos[0].size(), videos[1].size());
    size_t first_difference = 0;
    while (first_difference < videos[0].size() &&
           videos[0][first_difference] == videos[1][first_difference])
        first_difference++;
    EXPECT_EQ(first_difference, videos[0].size())
        << "the playbacks differ first in frame " << first_difference / frame;
}

} // namespace
