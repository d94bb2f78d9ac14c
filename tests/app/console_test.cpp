// The chat line's console as a player uses it: commands with good and bad
// arguments, the key frames, demo names, the file list and bike setups in the
// setups folder. (Chat through a server: tests/server/chat_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/camera.h"
#include "app/console.h"
#include "core/bike_setup.h"
#include "core/console.h"
#include "core/datafile.h"
#include "core/messages.h"
#include "core/settings.h"
#include "net/client.h"
#include "net/transport.h"
#include "tests/support/temp_home.h"

using namespace std::string_literals;

namespace
{

// The message lines shown since the log was last cleared, oldest first.
std::vector<std::string> shown()
{
    const MessageLog &log = message_log();
    std::vector<std::string> lines;
    for (int i = 0; i < log.write_index; i++)
        lines.push_back(log.lines[i]);
    return lines;
}

class ConsoleTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        settings_reset();
        bike_setup_reset();
        message_log_clear();
        console_init();
        console_reset();
        net_client_start(net_null_transport());
    }
    void TearDown() override
    {
        net_client_start(net_null_transport());
        settings_reset();
        bike_setup_reset();
        TempHomeTest::TearDown();
    }
    // The messages one console line gives.
    std::vector<std::string> run(const std::string &line)
    {
        message_log_clear();
        console_line_at(line.c_str(), 1000);
        return shown();
    }
};

// Every command answers as the player expects; missing, extra, absurd and
// non-numeric arguments give the usage line or are held to the setting's range.
TEST_F(ConsoleTest, CommandsAnswerAndHoldTheirArgumentsToSense)
{
    const Settings &s = settings();
    struct Case {
        const char *line;
        const char *first; // the first message, "" for none
        int message_lines = -1, backups = -1, window = -1;
        double fov = NAN, map_scale = NAN;
    };
    const Case cases[] = {
        {"/fov 75", "fov set", -1, -1, -1, 75},
        {"/fov -1e30", "fov set", -1, -1, -1, s.fov.minimum},
        {"/fov 1e300", "Usage: fov <degrees>"},
        {"/fov", "Usage: fov <degrees>"},
        {"/fov 90 2", "Usage: fov <degrees>"},
        {"/fov nan", "Usage: fov <degrees>"},
        {"\\messagelines 7", "Maximum showing messages is now 7", 7},
        {"/messagelines 1000000000", "Maximum showing messages is now 100", 100},
        {"/messagelines 99999999999999999999", "Usage: messagelines <lines>"},
        {"/demobackups -5", "Now keeping 0 demo backups", -1, 0},
        {"/demobackups 3x", "Usage: demobackups <count>"},
        {"/bbopt word", "Usage: bbopt <window>"},
        {"/bbopt 12", "Billboard optimization window is now 12", -1, -1, 12},
        {"/bbopt 100000", "Billboard optimization window is now 256", -1, -1, 256},
        {"/mapscale 1e30", "Map scale set to 8.000000", -1, -1, -1, NAN, 8},
        {"/mapscale 0.5", "Map scale set to 0.500000", -1, -1, -1, NAN, 0.5},
        {"/mapscale -inf", "Usage: mapscale <scale>"},
        {"/camangle NaN 0", "Usage: camangle <yaw> <pitch>"},
        {"/camangle 1", "Usage: camangle <yaw> <pitch>"},
        {"/camangle 0.5 0.25", "Camera aimed"},
        {"/pipe 1 2 3", "Usage: pipe <length> <taper> <gain> <first tap> <last tap>"},
        {"/pipe 1 2 3 0.5 4", "Usage: pipe <length> <taper> <gain> <first tap> <last tap>"},
        {"/togglefps", "FPS display ON"},
        {"/togglefps", "FPS display OFF"},
        {"/togglespy", "Spy mode ON"},
        {"/toggletime", "Time display ON"},
        {"/toggleping", "Ping display OFF"},
        {"/forcereload", "Track will be reloaded on next restart"},
        {"/namedemo race1", "Not currently recording a demo"},
        {"/savetrackinfo", "No track loaded"},
        {"/sendfile", "Usage: sendfile <name>"},
        {"/sendfile my-file.txt", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/sendfile ../escape", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/sendfile a/b.txt", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/sendfile ..", "Filename may not be empty or begin with '.'"},
        {"/sendfile nothing_here.txt", "Can't open file"},
        {"/readsetup nothing_here", "Error reading setup"},
        {"/readsetup ../config", "Error reading setup"},
        {"/nosuchcommand 1 2", ""},
        {"/FOV 75", ""}, // words are compared exactly
        {"hello", "Not connected to server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> m = run(c.line);
        if (!*c.first) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m[0], c.first);
        if (c.message_lines >= 0) {
            EXPECT_EQ(s.message_lines, c.message_lines);
        }
        if (c.backups >= 0) {
            EXPECT_EQ(s.demo_backups, c.backups);
        }
        if (c.window >= 0) {
            EXPECT_EQ(s.billboard_optimize_lookahead, c.window);
        }
        if (!std::isnan(c.fov)) {
            EXPECT_EQ(s.fov.value, c.fov);
        }
        if (!std::isnan(c.map_scale)) {
            EXPECT_FLOAT_EQ(s.map_scale, (float)c.map_scale);
        }
    }
    // A 1024-character name is refused before any file is looked for.
    EXPECT_EQ(run("/sendfile " + std::string(1024, 'a')),
              std::vector<std::string>{"Filename too long"});
    // The camera took the angles as given.
    EXPECT_FLOAT_EQ(current_camera_record().yaw, 0.5f);
    EXPECT_FLOAT_EQ(current_camera_record().pitch, 0.25f);
}

// "/help" lists every command with its arguments and help line, and the ones a
// player reaches for are all there.
TEST_F(ConsoleTest, HelpListsEveryCommand)
{
    std::vector<std::string> m = run("/help");
    EXPECT_EQ((int)m.size(), console_command_count());
    EXPECT_NE(std::find(m.begin(), m.end(), "/fov <degrees> - sets the field of view"), m.end());
    for (const char *word :
         {"savetrackinfo", "renderstats", "togglespy",  "bbopt",       "pipe",      "namedemo",
          "camangle",      "fov",         "fpshist",    "forcereload", "readsetup", "writesetup",
          "randdump",      "addkey",      "deletekey",  "rmkey",       "clearkeys", "listkeys",
          "togglekeycam",  "togglefps",   "toggletime", "toggleping",  "sendfile",  "listfiles",
          "messagelines",  "demobackups", "mapscale"})
        EXPECT_NE(console_find(word), nullptr) << word;
    // Registering again adds nothing.
    int count = console_command_count();
    console_init();
    EXPECT_EQ(console_command_count(), count);
}

// The frame-time histogram shows its eight buckets and starts again.
TEST_F(ConsoleTest, FrameHistogramShowsEveryBucket)
{
    std::vector<std::string> m = run("/fpshist");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].compare(0, 6, "128=0 "), 0) << m[0];
    EXPECT_NE(m[0].find(" 1=0 "), std::string::npos) << m[0];
}

CameraKey key_at(int32_t time)
{
    CameraKey k{};
    k.time = time;
    k.position[0] = (float)time; // tells the keys apart
    return k;
}

std::vector<int32_t> times(const std::vector<CameraKey> &keys)
{
    std::vector<int32_t> t;
    for (const CameraKey &k : keys)
        t.push_back(k.time);
    return t;
}

// Keys stay ordered by time; deleting takes the neighbour nearer the moment (the
// earlier on a tie), the last when none is later, the first when all are later,
// and empties a list of fewer than two.
TEST(KeyFrames, AddedInTimeOrderAndDeletedNearTheMoment)
{
    std::vector<CameraKey> keys;
    for (int32_t t : {100, 50, 200, 100, 0})
        key_frames_add(&keys, key_at(t));
    EXPECT_EQ(times(keys), (std::vector<int32_t>{0, 50, 100, 100, 200}));
    // A key at a time already there goes after the ones there.
    EXPECT_EQ(keys[2].position[0], 100.0f);

    struct Case {
        const char *what;
        std::vector<int32_t> before;
        int32_t frame;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {"no keys", {}, 10, {}},
        {"one key", {500}, 10, {}},
        {"nearer the later", {0, 100}, 60, {0}},
        {"nearer the earlier", {0, 100}, 40, {100}},
        {"a tie takes the earlier", {0, 100}, 50, {100}},
        {"none later", {0, 100, 200}, 900, {0, 100}},
        {"every key later", {100, 200, 300}, 5, {200, 300}},
        {"on a key: the later one is next", {0, 100, 200}, 100, {0, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CameraKey> k;
        for (int32_t t : c.before)
            k.push_back(key_at(t));
        key_frames_delete(&k, c.frame);
        EXPECT_EQ(times(k), c.after);
    }
}

TEST_F(ConsoleTest, KeyFrameCommandsListInSeconds)
{
    key_camera_keys().clear();
    EXPECT_EQ(run("/addkey"), std::vector<std::string>{"Keyframe added"});
    EXPECT_EQ(run("/addkey"), std::vector<std::string>{"Keyframe added"});
    std::vector<std::string> m = run("/listkeys");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_NE(m[0].find("time = 0.00"), std::string::npos) << m[0];
    EXPECT_EQ(m[0].compare(0, 8, "pos = { "), 0) << m[0];
    EXPECT_EQ(run("/rmkey"), std::vector<std::string>{"Keyframe deleted"});
    EXPECT_EQ(key_camera_keys().size(), 1u);
    EXPECT_EQ(run("/clearkeys"), std::vector<std::string>{"Keyframes cleared"});
    EXPECT_TRUE(key_camera_keys().empty());
    EXPECT_EQ(run("/togglekeycam"), std::vector<std::string>{"Keycam mode ON"});
    EXPECT_EQ(run("/togglekeycam"), std::vector<std::string>{"Keycam mode OFF"});
}

TEST(DemoNames, TheExtensionIsAddedOnceAndLongNamesRefused)
{
    struct Case {
        std::string typed;
        bool ok;
        std::string file;
    };
    const Case cases[] = {
        {"race1", true, "race1.qkdemo"},
        {"race1.qkdemo", true, "race1.qkdemo"},
        {"race1.qkdem", true, "race1.qkdem.qkdemo"},
        {".qkdemo", true, ".qkdemo"},
        {std::string(248, 'n'), true, std::string(248, 'n') + ".qkdemo"},
        {std::string(249, 'n'), false, ""},
        {std::string(5000, 'n') + ".qkdemo", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 20));
        std::string file;
        EXPECT_EQ(demo_name_for(c.typed.c_str(), &file), c.ok);
        if (c.ok) {
            EXPECT_EQ(file, c.file);
        }
    }
}

TEST_F(ConsoleTest, ListFilesMatchesTheTextInAnyCase)
{
    for (const char *name : {"shots/a.png", "B.PNG", "c.Png", "d.txt", "pngless.dat"})
        ASSERT_TRUE(write_bytes(data + name, "x"));
    data_reset();
    std::vector<std::string> m = run("/listfiles PNG");
    std::sort(m.begin(), m.end());
    EXPECT_EQ(m, (std::vector<std::string>{"B.PNG", "c.Png", "pngless.dat", "shots/a.png"}));
    EXPECT_EQ(run("/listfiles").size(), 5u);
    EXPECT_TRUE(run("/listfiles nothing-like-it").empty());
}

// A setup written is read back whole; a file with overlong lines, unknown keys and
// binary bytes gives what it can; one that gives nothing leaves the setup alone.
TEST_F(ConsoleTest, SetupsAreWrittenAndReadBackAsFarAsTheyGo)
{
    BikeSetup &b = bike_setup_edit();
    b.fork_preload_adjustment.value = 37;
    b.auto_shift.selected = 1;
    EXPECT_EQ(run("/writesetup mine  "), std::vector<std::string>{"Setup written"});
    std::string written = home + "setups/mine";
    ASSERT_TRUE(std::filesystem::exists(written));

    bike_setup_reset();
    EXPECT_EQ(run("/readsetup mine"), std::vector<std::string>{"Setup updated"});
    EXPECT_EQ(bike_setup().fork_preload_adjustment.value, 37);
    EXPECT_EQ(bike_setup().auto_shift.selected, 1);

    struct Case {
        const char *what;
        std::string text;
        const char *last; // the last message
        double preload;   // afterwards
    };
    const Case cases[] = {
        {"a good line among bad ones",
         std::string(5000, 'x') +
             "\nno_such_key=3\n\x01\x02\xff\x00=\x7f\nfork_preload_adjustment=12\n"
             "xres=640\n"s,
         "Setup updated", 12},
        {"nothing usable", "garbage\n\xff\xfe\x00\x01\nxres=640\n"s, "Error reading setup", 37},
        {"a number that is not one", "fork_preload_adjustment=lots\n", "Error reading setup", 37},
        {"empty", "", "Error reading setup", 37},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike_setup_edit().fork_preload_adjustment.value = 37;
        ASSERT_TRUE(write_bytes(home + "setups/odd", c.text));
        std::vector<std::string> m = run("/readsetup odd");
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), c.last);
        EXPECT_EQ(bike_setup().fork_preload_adjustment.value, c.preload);
    }
    // A setup file never sets anything but the setup.
    settings_reset();
    int xres = settings().xres;
    run("/readsetup odd");
    EXPECT_EQ(settings().xres, xres);
    // Names that would leave the folder are refused.
    EXPECT_EQ(run("/writesetup ../config"), std::vector<std::string>{"Usage: writesetup <name>"});
    EXPECT_FALSE(std::filesystem::exists(home + "config"));
}

} // namespace
