// A race ridden by keys and by a pad. ride_by_keys.sh starts the game, picks the
// grid and starts the race through the menus and holds the throttle, all with key
// presses sent through the X server to the game's window; the pad does the same
// with a virtual game pad fed through SDL by the game's input script, its right and
// left triggers bound to throttle and clutch in the configuration file, the run
// unpaced as every scripted run is (each frame its 1/16 s at once). The
// rider's eye, printed each frame, must wait at the gate until it drops and then
// reach the first checkpoint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The eye must stand on the grid until 13 s (the gate drops 13 to 15 s into the
// race; the throttle is held all along) and then come within the first checkpoint
// of the first lap, read from the track as the game loads it.
void expect_ridden_to_the_first_checkpoint(const std::string &root, const std::vector<Eye> &eyes)
{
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
    expect_ridden_to_the_first_checkpoint(root, eyes);
    std::filesystem::remove_all(root);
}

// The virtual pad's controller layout: a=0, d-pad up 11, down 12, right 14.
enum { PAD_A = 0, PAD_UP = 11, PAD_DOWN = 12, PAD_LEFT = 13 };

TEST(WindowRide, APadRidesFromTheGateToTheFirstCheckpoint)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no DISPLAY";
    std::string root = make_temp_dir();
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/xdg/Ruttmoor");
    // The right trigger's travel is the throttle, the left one's the clutch lever.
    // (Axes: a binding to a pad that is not plugged in yet waits for it.)
    std::ofstream(root + "/xdg/Ruttmoor/config")
        << "throttle_key=(0.062500,0.937500)ScriptPad axis 5\n"
        << "clutch_key=(0.062500,0.937500)ScriptPad axis 4\n";
    // At 16 frames a second each frame is 1/16 s of race time (a scripted run is
    // unpaced: the frame takes its step without waiting for the clock).
    std::string script;
    int frame = 10;
    auto at = [&](const std::string &command, int gap = 2) {
        frame += gap;
        script += std::to_string(frame) + " " + command + "\n";
    };
    auto button = [&](int b, int times = 1) {
        for (int i = 0; i < times; i++) {
            at("pad button " + std::to_string(b) + " 1");
            at("pad button " + std::to_string(b) + " 0");
        }
    };
    at("pad attach ScriptPad");
    at("pad button 0 0", 6); // let the pad's arrival settle
    // As the keys do: New Race, Gates 4 to 6 emptied (Gate 1 "Human" and Gates 2 and
    // 3 "Robot" stay as a new player finds them), Start.
    button(PAD_A);
    button(PAD_DOWN, 10);
    for (int gate = 0; gate < 3; gate++) {
        if (gate > 0)
            button(PAD_DOWN);
        button(PAD_LEFT, 2);
    }
    button(PAD_UP, 11);
    button(PAD_A);
    const int race = frame;
    // Clutch in and the trigger pulled on the grid; the clutch let out at about 16 s
    // of race time, once the gate has surely dropped; the trigger held to 23 s.
    at("pad axis 4 32767");
    at("pad axis 5 32767");
    frame = race + 16 * 16;
    at("pad axis 4 0", 0);
    frame = race + 23 * 16;
    at("close", 0);
    std::string path = root + "/input.script";
    std::ofstream(path) << script;
    ProcessResult r = run_process(
        RUTTMOOR_BUILD_DIR "/ruttmoor",
        {"--track", "fernbottom", "--windowed", "--width", "320", "--height", "240", "--lock-fps",
         "16", "--nosound", "--print-orientation"},
        {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/xdg", "QK_HOME=" RUTTMOOR_BUILD_DIR,
         "SDL_AUDIODRIVER=dummy", "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1",
         "VRAK_INPUT_SCRIPT=" + path, "VRAK_LOGFILE", "VRAK_LOGFILE_FLAGS", "VRAK_OPTIONS"},
        0, 100);
    std::string log = read_file(root + "/xdg/Ruttmoor/lastlog.txt");
    ASSERT_EQ(r.status, 0) << r.err << log;
    EXPECT_NE(log.find("Game controller plugged in: ScriptPad"), std::string::npos) << log;
    std::vector<Eye> eyes = last_race(r.out);
    ASSERT_GT(eyes.size(), 20u) << log;
    expect_ridden_to_the_first_checkpoint(root, eyes);
    std::filesystem::remove_all(root);
}

} // namespace
