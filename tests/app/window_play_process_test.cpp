// The game as a player meets it, worked by scripted input through the whole real
// event path (VRAK_INPUT_SCRIPT feeds SDL's queue at given frames, and the run goes
// unpaced, a fixed step a frame at drawing speed): a bike and a race
// chosen, the race recorded and started from the menus, played back from the list,
// a binding and the video mode changed, and quit by the quit screen; a race ended by
// the window's close button; and the same menu path with a game pad alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/virtual_pad.h"

namespace
{

const std::string game = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor";

struct WindowPlayThrough : testing::Test {
    std::string root;
    std::string script;
    int frame = 10; // the menus are up well before this

    void SetUp() override
    {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        root = make_temp_dir();
        std::filesystem::create_directories(root + "/home");
    }
    void TearDown() override
    {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    // Script lines, each two frames after the one before (or after a pause).
    void at(const std::string &command, int gap = 2)
    {
        frame += gap;
        script += std::to_string(frame) + " " + command + "\n";
    }
    void keys(const char *name, int times)
    {
        for (int i = 0; i < times; i++)
            at(std::string("key ") + name);
    }
    void button(int b, int times = 1)
    {
        for (int i = 0; i < times; i++) {
            at("pad button " + std::to_string(b) + " 1");
            at("pad button " + std::to_string(b) + " 0");
        }
    }
    ProcessResult run()
    {
        std::string path = root + "/input.script";
        std::ofstream(path) << script;
        return run_process(game, {"--nosound", "--windowed", "--lock-fps", "64"},
                           {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/xdg",
                            "QK_HOME=" + std::string(RUTTMOOR_BUILD_DIR), "SDL_AUDIODRIVER=dummy",
                            "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1", "VRAK_INPUT_SCRIPT=" + path,
                            "VRAK_LOGFILE", "VRAK_LOGFILE_FLAGS", "VRAK_OPTIONS"},
                           0, 90);
    }
    std::string log() const { return read_file(root + "/xdg/Ruttmoor/lastlog.txt"); }
    // The configuration written at shutdown holds each of the lines.
    void expect_config(const std::vector<std::string> &lines) const
    {
        std::string config = read_file(root + "/xdg/Ruttmoor/config");
        for (const std::string &line : lines)
            EXPECT_NE(config.find(line), std::string::npos) << line << "\n" << config;
    }
};

// What the play-throughs choose: Millbrook, 2 laps, recorded, the rider on gate 1 and
// computer riders on gates 2 to 6, the fourth bike and the third riding gear.
const std::vector<std::string> race_chosen = {
    "track=millbrook\n",
    "laps=2.0",
    "record=Yes\n",
    "slot00=Human\nslot01=Robot\nslot02=Robot\nslot03=Robot\nslot04=Robot\nslot05=Robot\n"
    "slot06=Empty\n",
    "bike=rmz450(2013)\n",
    "rider_texture=blue\n",
};

} // namespace

// The menu steps of a whole game: another bike and riding gear, a recorded race on
// Millbrook with 2 laps and 5 computer riders, ridden a little; the race played back
// from the Playback list (orbit camera, then a track camera following), a key
// binding and the video mode changed, and quit. What was chosen is kept for the next
// start. (scripts/play-through rides such a race to its end by hand, with pictures.)
TEST_F(WindowPlayThrough, ARaceIsChosenRecordedRiddenReplayedAndQuitFromTheMenus)
{
    keys("Down", 5); // Bike Setup
    at("key Return");
    keys("Down", 3); // Bike, and its chooser
    at("key Return");
    keys("Down", 4); // the fourth bike (Prev Page is skipped)
    at("key Return");
    keys("Down", 6); // Riding Gear, and its chooser
    at("key Return");
    keys("Down", 3); // the third entry
    at("key Return");
    at("key Return"); // Back to Main Menu
    at("key Return"); // New Race
    keys("Down", 2);  // Track
    at("key Return"); // its chooser
    keys("Down", 2);  // the second track
    at("key Return");
    keys("Down", 3); // Record Demo: Yes
    keys("Right", 1);
    keys("Down", 3); // Laps
    keys("Left", 3); // 5 -> 2
    // Gate 1 "Human" and gates 2-6 "Robot" are what a new player finds.
    keys("Up", 5); // Start
    at("key Return");
    at("down X", 20); // ride a little
    at("up X", 100);
    at("key Escape"); // Playback Race: the race just recorded is listed
    keys("Down", 1);
    at("key Return");
    keys("Down", 2);
    at("key Return");
    at("key Tab", 40);     // the orbit camera round the replayed rider
    at("key Tab", 20);     // the free view: track camera 1, following
    at("text 1");          // digits arrive as typed text
    at("down Right Ctrl"); // held for some ticks: the dab key toggles following
    at("up Right Ctrl", 6);
    at("key Escape", 30); // Customize Controls: Lean Forward gets "I"
    keys("Down", 7);
    at("key Return");
    keys("Down", 11);
    at("key Return");
    at("key I");
    at("key Escape"); // back to the main menu; Graphics/Sound Setup: Video Mode
                      // "Windowed", switched to
    keys("Down", 6);
    at("key Return");
    keys("Down", 6);
    keys("Right", 1);
    keys("Down", 1);
    at("key Return");
    at("key Escape", 10); // back to the main menu; Quit
    keys("Down", 8);
    at("key Return");
    at("key Y", 6);
    ProcessResult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = log();
    EXPECT_NE(text.find("New race on 'millbrook': 2 laps"), std::string::npos) << text;
    EXPECT_NE(text.find("Playing the demo '@demos/default.qkdemo' on 'millbrook'"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Can't"), std::string::npos);
    EXPECT_NE(text.find("Window shutdown complete"), std::string::npos);
    // The demo holds the six riders of the race.
    std::string demo = read_file(root + "/xdg/Ruttmoor/demos/default.qkdemo");
    EXPECT_EQ(demo.rfind("QK06 6 ", 0), 0u) << demo.substr(0, 40);
    EXPECT_NE(demo.find("\nmillbrook\n"), std::string::npos);
    // What the menus set is in the configuration written at shutdown...
    expect_config(race_chosen);
    expect_config({"lean_forward_key=(k)I\n", "video_mode=Windowed\n"});
    // ...and the next start begins from it: Enter on New Race, Start, and the same
    // race is on; the binding and the mode are still there.
    script.clear();
    frame = 10;
    at("key Return");
    at("key Down");
    at("key Return");
    at("close", 30);
    r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(log().find("New race on 'millbrook': 2 laps"), std::string::npos);
    expect_config({"lean_forward_key=(k)I\n", "video_mode=Windowed\n"});
}

TEST_F(WindowPlayThrough, TheCloseButtonEndsARaceThroughTheNormalShutdown)
{
    at("key Return");
    keys("Down", 1); // Start: gate 1 is the player's
    at("key Return");
    at("close", 60);
    ProcessResult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = log();
    EXPECT_NE(text.find("New race on '"), std::string::npos) << text;
    EXPECT_NE(text.find("Window shutdown complete"), std::string::npos) << text;
}

// The same menu steps with a game pad alone: bike and riding gear, the race set up
// and started, the recorded race played back from the list, a binding given a pad
// button, the video mode changed, and quit.
TEST_F(WindowPlayThrough, APadAloneSetsUpRecordsReplaysRebindsAndQuits)
{
    at("pad attach ScriptPad");
    at("pad button 0 0", 6); // let the pad's arrival settle
    button(PAD_DOWN, 5);     // Bike Setup
    button(PAD_A);
    button(PAD_DOWN, 3); // Bike, and its chooser
    button(PAD_A);
    button(PAD_DOWN, 4); // the fourth bike
    button(PAD_A);
    button(PAD_DOWN, 6); // Riding Gear, and its chooser
    button(PAD_A);
    button(PAD_DOWN, 3); // the third entry
    button(PAD_A);
    button(PAD_B);       // back to the main menu
    button(PAD_A);       // New Race
    button(PAD_DOWN, 2); // Track, and its chooser: the second track
    button(PAD_A);
    button(PAD_DOWN, 2);
    button(PAD_A);
    button(PAD_DOWN, 3); // Record Demo: Yes
    button(PAD_RIGHT);
    button(PAD_DOWN, 3); // Laps 5 -> 2
    button(PAD_LEFT, 3);
    button(PAD_UP, 5); // Start, with the player on gate 1 and robots on gates 2-6
    button(PAD_A);
    at("pad button 0 0", 40);
    button(PAD_START); // the menu over the race; Playback Race, the race just recorded
    button(PAD_DOWN);
    button(PAD_A);
    button(PAD_DOWN, 2);
    button(PAD_A);
    at("pad button 0 0", 40);
    button(PAD_START); // Customize Controls: Lean Forward gets the pad's "y"
    button(PAD_DOWN, 7);
    button(PAD_A);
    button(PAD_DOWN, 11);
    button(PAD_A);
    button(3);
    button(PAD_B); // Graphics/Sound Setup: Video Mode "Windowed", switched to
    button(PAD_DOWN, 6);
    button(PAD_A);
    button(PAD_DOWN, 6);
    button(PAD_RIGHT);
    button(PAD_DOWN);
    button(PAD_A);
    button(PAD_B); // Quit
    button(PAD_DOWN, 8);
    button(PAD_A);
    button(PAD_LEFT); // any key but "esc" answers the quit screen
    ProcessResult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = log();
    EXPECT_NE(text.find("Game controller plugged in: ScriptPad"), std::string::npos) << text;
    EXPECT_NE(text.find("New race on 'millbrook': 2 laps"), std::string::npos) << text;
    EXPECT_NE(text.find("Playing the demo '@demos/default.qkdemo' on 'millbrook'"),
              std::string::npos);
    EXPECT_NE(text.find("Window shutdown complete"), std::string::npos);
    expect_config(race_chosen);
    expect_config({"lean_forward_key=(k)ScriptPad button 3\n", "video_mode=Windowed\n"});
}
