// The game as a user starts it: exit statuses, messages, the log file, signals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/process.h"

namespace
{

const std::string game = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor";

struct GameProcess : testing::Test {
    std::string root, xdg;

    void SetUp() override
    {
        root = make_temp_dir();
        xdg = root + "/xdg";
        std::filesystem::create_directories(root + "/home");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::vector<std::string> env(const std::string &data_dir) const
    {
        return {"HOME=" + root + "/home", "XDG_DATA_HOME=" + xdg, "QK_HOME=" + data_dir,
                "SDL_AUDIODRIVER=dummy",  "VRAK_LOGFILE",         "VRAK_LOGFILE_FLAGS"};
    }
    std::string home() const { return xdg + "/Ruttmoor/"; }
};

TEST_F(GameProcess, CommandLineErrorsExitWithStatusOne)
{
    auto e = env(RUTTMOOR_BUILD_DIR);
    e.push_back("DISPLAY");
    ProcessResult r = run_process(game, {"--bogus"}, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bad option '--bogus'\n");

    r = run_process(game, {"--lock-fps"}, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Bad arg for --lock-fps\n");
}

TEST_F(GameProcess, MissingGameDataIsReportedAndEndsAsAFailure)
{
    std::filesystem::create_directories(root + "/empty");
    auto e = env(root + "/empty");
    e.push_back("DISPLAY");
    ProcessResult r = run_process(game, {}, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos) << r.err;
    // The home folder and the log exist even so.
    EXPECT_TRUE(std::filesystem::exists(home() + "lastlog.txt"));
}

TEST_F(GameProcess, OpenHomeCreatesTheFolderAndShowsIt)
{
    // A stand-in for the desktop's file browser that records what it was asked.
    std::string bin = root + "/bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream s(bin + "/xdg-open");
        s << "#!/bin/sh\necho \"$1\" > " << root << "/opened\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    auto e = env(RUTTMOOR_BUILD_DIR);
    e.push_back("DISPLAY");
    e.push_back("PATH=" + bin + ":/usr/bin:/bin");
    ProcessResult r = run_process(game, {"--open-home"}, e);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(home()));
    for (int i = 0; i < 100 && !std::filesystem::exists(root + "/opened"); i++)
        run_process("/bin/sleep", {"0.02"}, {});
    std::string opened = read_file(root + "/opened");
    EXPECT_NE(opened.find("Ruttmoor"), std::string::npos) << opened;
}

TEST_F(GameProcess, HelpAndVersionNeedNeitherDataNorDisplay)
{
    std::filesystem::create_directories(root + "/empty");
    auto e = env(root + "/empty");
    e.push_back("DISPLAY");
    e.push_back("WAYLAND_DISPLAY");
    ProcessResult r = run_process(game, {"--nosound", "--help"}, e);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: ruttmoor [OPTION]... [DEMOFILE]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n  --lock-fps F "), std::string::npos) << r.out;

    r = run_process(game, {"--version"}, e);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex(R"(Ruttmoor \d{4}-\d\d-\d\d build \d+ snapshot\n)"
                                           R"(build fingerprint [0-9a-f]{64}\n)")))
        << r.out;
}

// The person who started the game reads why it could not on the terminal; the log
// says the same, stamped from the program's start.
TEST_F(GameProcess, WithoutADisplayTheTerminalSaysWhy)
{
    auto e = env(RUTTMOOR_BUILD_DIR);
    e.push_back("DISPLAY");
    e.push_back("WAYLAND_DISPLAY");
    e.push_back("SDL_VIDEODRIVER");
    ProcessResult r = run_process(game, {"--nosound"}, e);
    EXPECT_EQ(r.status, 1);
    const std::string why = "Can't open the game window: Can't create window! (no display: "
                            "neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
    EXPECT_EQ(r.err, why);
    std::string log = read_file(home() + "lastlog.txt");
    EXPECT_NE(log.find("] " + why), std::string::npos) << log;
    EXPECT_EQ(log.rfind("[0:00:0", 0), 0u) << log.substr(0, 100);

    // A display that is named but not there (a stale DISPLAY) is no display either:
    // the game must not run on unseen.
    e.push_back("DISPLAY=:4242");
    r = run_process(game, {"--nosound"}, e, 0, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't open the game window: Can't create window! (no display: the "
                         "display \":4242\" can't be reached)\n"),
              std::string::npos)
        << r.err;
}

// A server named on the command line is contacted at start-up (nobody answers on
// the loopback here), and the server joins the history the Multiplayer menu pages
// through.
TEST_F(GameProcess, ConnectOnTheCommandLineIsTriedAtStartUp)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    auto e = env(RUTTMOOR_BUILD_DIR);
    e.push_back("VRAK_OPTIONS=[frames:3]");
    ProcessResult r = run_process(
        game, {"--nosound", "--windowed", "--connect", "ruttmoor:127.0.0.1:19800"}, e, 0, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(home() + "lastlog.txt").find("Contacting server"), std::string::npos);
    EXPECT_NE(read_file(home() + "config").find("\nserver_name_hist00=127.0.0.1:19800\n"),
              std::string::npos);
}

// Needs a display: scripts/test runs the suite under Xvfb.
TEST_F(GameProcess, NamedTrackAndDemoThatCannotBeLoadedAreReported)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // Run from the build folder as a newcomer does: the game data beside the program.
    auto e = env(RUTTMOOR_BUILD_DIR);
    e.push_back("QK_HOME");
    ProcessResult r =
        run_process(game, {"--nosound", "--track", "nosuch", "nosuch.qkdemo"}, e, 1.5);
    EXPECT_EQ(r.status, 0);
    // Each track once, by its directory name.
    EXPECT_EQ(r.err, "There is no track 'nosuch' (the tracks are: fernbottom, millbrook)\n"
                     "Can't play the demo 'nosuch.qkdemo': it can't be opened\n");
}

TEST_F(GameProcess, WindowedModeTakesItsSizeFromTheCommandLine)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // The first recorded frame, however long start-up takes (the game ends on the
    // closed pipe after it).
    ProcessResult r = run_process("/bin/sh",
                                  {"-c", "'" + game +
                                             "' --nosound --windowed --width 320 --height 200 "
                                             "--track millbrook --record-video | head -c 15"},
                                  env(RUTTMOOR_BUILD_DIR), 0, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "P6\n320 200\n255\n") << r.err;
}

// The configuration written at one shutdown, edited by the player, is what the next
// start reads and the next shutdown writes back, byte for byte.
TEST_F(GameProcess, WindowSettingsFileSurvivesARestart)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    auto e = env(RUTTMOOR_BUILD_DIR);
    e.push_back("VRAK_OPTIONS=[frames:3]");
    const std::vector<std::string> args = {"--nosound", "--windowed"};
    std::vector<std::string> first_args = args;
    for (const char *a : {"--width", "320", "--height", "240"})
        first_args.push_back(a);
    ProcessResult r = run_process(game, first_args, e, 0, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string written = read_file(home() + "config");
    ASSERT_NE(("\n" + written).find("\nxres=320\nyres=240\n"), std::string::npos) << written;

    const char *const edits[][2] = {
        {"laps", "12.000000"},
        {"skill", "Expert"},
        {"track", "millbrook"},
        {"bike", "kx125"},
        {"name", "Test Rider"},
        {"fov", "95.000000"},
        {"server_name_hist03", "old.example.org"},
        {"throttle_key", "(k)a"},
        {"left_key", "(-1.000000,0.000000)joystick-a-x"},
        {"front_brake_key", "(k)Absent Pad.key[9]"}, // waits for its pad
        {"pad_rumble", "No"},
    };
    std::string edited = "\n" + written;
    for (const auto &edit : edits) {
        std::string key = std::string("\n") + edit[0] + "=";
        size_t at = edited.find(key);
        ASSERT_NE(at, std::string::npos) << edit[0];
        size_t end = edited.find('\n', at + 1);
        edited.replace(at + key.size(), end - at - key.size(), edit[1]);
    }
    edited.erase(0, 1);
    ASSERT_TRUE(
        std::ofstream(home() + "config", std::ios::binary).write(edited.data(), edited.size()));

    r = run_process(game, args, e, 0, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(home() + "config"), edited);
    EXPECT_EQ(read_file(home() + "lastlog.txt").find("Warning"), std::string::npos);
}

// Needs a display: scripts/test runs the suite under Xvfb.
TEST_F(GameProcess, WindowTitleLoopEndsOnSigterm)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // The signal comes once the title loop has drawn its 30th frame (a picture of it
    // appears), however slow the build or the machine.
    std::string shot = root + "/title.ppm", script = root + "/title.script";
    ASSERT_TRUE(std::ofstream(script) << "30 shot " << shot << "\n");
    std::vector<std::string> e = env(RUTTMOOR_BUILD_DIR);
    e.push_back("VRAK_INPUT_SCRIPT=" + script);
    ProcessResult r =
        run_process(game, {"--lock-fps", "60", "--record-video", "--nosound"}, e, 0, 60, shot);
    ASSERT_TRUE(std::ifstream(shot).good()) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.seconds_after_signal, 1.0 * BUILD_SLOWDOWN);
    // The title view records no video.
    EXPECT_EQ(r.out.size(), 0u);

    std::string log = read_file(home() + "lastlog.txt");
    std::regex first_lines(R"(^\[\d+:\d\d:\d\d\.\d\d\] Logfile ".*lastlog\.txt" opened\n)"
                           R"(\[\d+:\d\d:\d\d\.\d\d\] VRAK 0\.31\n)");
    EXPECT_TRUE(std::regex_search(log, first_lines)) << log.substr(0, 300);
    EXPECT_NE(log.find("GL_VERSION: "), std::string::npos);
}

} // namespace
