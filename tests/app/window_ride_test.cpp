// A race ridden by keys: ride_by_keys.sh starts the game, picks the grid and starts
// the race through the menus and holds the throttle, all with key presses sent
// through the X server to the game's window. The rider's eye, printed each frame,
// must wait at the gate until it drops and then reach the first checkpoint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "tests/support/process.h"
#include "track/gates.h"
#include "track/track.h"

namespace
{

struct Eye {
    double t, x, y, z;
};

// The eye lines of the last race in the output (the background race behind the
// menu printed some first; the ridden race starts where the clock goes back).
std::vector<Eye> last_race(const std::string &text)
{
    std::vector<Eye> eyes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Eye e;
        if (sscanf(line.c_str(), "t=%lf p0=%lf p1=%lf p2=%lf", &e.t, &e.x, &e.y, &e.z) != 4)
            continue;
        if (!eyes.empty() && e.t < eyes.back().t)
            eyes.clear();
        eyes.push_back(e);
    }
    return eyes;
}

TEST(WindowRide, KeysRideFromTheGateToTheFirstCheckpoint)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no DISPLAY";
    if (run_process("/bin/sh", {"-c", "command -v xdotool && command -v xvfb-run"}, {}).status != 0)
        GTEST_SKIP() << "no xdotool or xvfb-run (scripts/setup installs them)";
    std::string root = make_temp_dir();
    std::string out = root + "/eyes.txt";
    std::vector<std::string> env = {"HOME=" + root + "/home",
                                    "XDG_DATA_HOME=" + root + "/xdg",
                                    "QK_HOME=" RUTTMOOR_BUILD_DIR,
                                    "SDL_AUDIODRIVER=dummy",
                                    "VRAK_LOGFILE",
                                    "VRAK_LOGFILE_FLAGS"};
    std::filesystem::create_directories(root + "/home");
    // An X server of its own: the keys go to whichever window has the focus, and
    // other tests run games of their own on the shared one.
    ProcessResult r = run_process("/usr/bin/xvfb-run",
                                  {"-a", "-s", "-screen 0 640x480x24", "/bin/bash",
                                   RUTTMOOR_SOURCE_DIR "/tests/app/ride_by_keys.sh",
                                   RUTTMOOR_BUILD_DIR "/ruttmoor", out, "22"},
                                  env, 0, 100);
    std::string err = read_file(out + ".err");
    ASSERT_EQ(r.status, 0) << r.err << err;
    std::vector<Eye> eyes = last_race(read_file(out));
    ASSERT_GT(eyes.size(), 20u) << err;

    // The first checkpoint of the first lap, from the track as the game loads it.
    setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    data_reset();
    gates_set_hooks(nullptr);
    ASSERT_EQ(load_track("fernbottom"), 1);
    int c = race_gate_checkpoint(0);
    ASSERT_GE(c, 0);
    const TimingGate g = timing_tables().checkpoints[c];
    free_track();
    data_reset();
    std::filesystem::remove_all(root);

    // The gate drops 13 to 15 s into the race: until 13 s the bike stands on the
    // grid (the throttle is held all along), and it reaches the checkpoint later.
    const Eye &first = eyes.front();
    double reached = -1, closest = 1e9;
    for (const Eye &e : eyes) {
        if (e.t < 13) {
            EXPECT_LT(std::hypot(e.x - first.x, e.z - first.z), 2.0) << "moved at t=" << e.t;
        }
        double d = std::hypot(e.x - g.x, e.z - g.z);
        closest = std::min(closest, d);
        if (reached < 0 && d <= g.radius + 3)
            reached = e.t;
    }
    EXPECT_GT(reached, 13) << "closest " << closest << " ft from the checkpoint (radius "
                           << g.radius << ")";
    EXPECT_GT(eyes.back().t, 21);
}

} // namespace
