// The configuration file: every setting survives a write and a read, the file comes
// back byte for byte, the older forms of keys and values are understood, bad lines
// are named in the log and change nothing, and a write that dies or runs out of
// room leaves the old file whole.
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/bike_setup.h"
#include "core/config.h"
#include "core/datafile.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

namespace
{

int bike_changes;

void count_bike_change()
{
    bike_changes++;
    // What the game does here: the bike's own graphics list, its first entry chosen.
    ChoiceSetting &g = bike_setup_edit().bike_texture;
    g.choices = {"default", std::string(bike_setup().bike.text()) + " blue"};
    g.selected = 0;
}

class Config : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        defaults();
        bike_changes = 0;
        config_set_bike_changed_hook(count_bike_change);
    }
    void TearDown() override
    {
        config_set_bike_changed_hook(nullptr);
        TempHomeTest::TearDown();
    }

    // The settings as start-up has them before the file is read, with the lists
    // that start-up fills from the display and the data.
    static void defaults()
    {
        settings_reset();
        bike_setup_reset();
        apply_stability_preset(bike_setup().stability.value);
        apply_graphics_preset(PRESET_COMPATIBILITY);
        settings_edit().video_mode.choices = {"Default Fullscreen", "Windowed", "1024x768",
                                              "800x600"};
        BikeSetup &b = bike_setup_edit();
        b.rider_texture.choices = {"default", "red", "green"};
        b.head_texture.choices = {"default", "white"};
        b.bike_texture.choices = {"default", std::string(b.bike.text()) + " blue"};
        b.wheel_texture.choices = {"default", "gold"};
    }
    std::string config_file() { return home + "config"; }
    int read(const std::string &text) { return config_read_text(text.data(), text.size(), "cfg"); }
};

void change(NumberSetting &n)
{
    n.value = n.value + n.step <= n.maximum ? n.value + n.step : n.value - n.step;
}

void change(ChoiceSetting &c)
{
    c.selected = (c.selected + 1) % (int)c.choices.size();
}

// Every setting the file keeps, away from its default.
void change_everything()
{
    Settings &s = settings_edit();
    s.xres = 1280;
    s.yres = 720;
    s.draw_fps = 1;
    s.draw_time = 1;
    s.draw_ping = 0;
    s.spy = 1;
    s.track = intern_string("millbrook");
    for (ChoiceSetting *c :
         {&s.record, &s.skill, &s.time_trial_abort, &s.video_mode, &s.ground_texture_dim,
          &s.ground_mipmaps, &s.texture_compress, &s.render_texture, &s.use_shader, &s.lens_flare,
          &s.reflections, &s.hide_rider, &s.rigid_camera, &s.playback_mode, &s.pad_rumble,
          &s.key_layout})
        change(*c);
    for (ChoiceSetting &c : s.slots)
        change(c);
    for (NumberSetting *n :
         {&s.minutes, &s.laps, &s.ghost_fade_distance, &s.ground_detail, &s.ground_texture_detail,
          &s.roost_density, &s.model_detail, &s.model_texture_detail, &s.fov,
          &s.first_person_height, &s.first_person_angle, &s.third_person_height,
          &s.third_person_distance, &s.volume, &s.comp_volume})
        change(*n);
    s.server_name.text = "races.example.org";
    for (int i = 0; i < SERVER_HISTORY; i++)
        s.server_name_hist[i] = "server-" + std::to_string(i);
    s.billboard_optimize_lookahead = 3;
    s.message_lines = 9;
    s.demo_backups = 4;
    s.map_scale = 2.5f;
    s.key_help_shown = 1;
    for (int i = 0; i < settings_binding_count(); i++) {
        KeyBinding *b = settings_binding(i);
        if (i % 3 == 0) {
            b->key_name = nullptr;
            b->axis_name = intern_string(("Pad.axis[" + std::to_string(i) + "]").c_str());
            b->axis_low = -1;
            b->axis_high = 0.5f;
        } else {
            b->key_name = intern_string(("f" + std::to_string(i % 12 + 1)).c_str());
        }
    }
    for (int i = 0; i < bike_setup_key_count(); i++) {
        SetupKey k = bike_setup_key(i);
        if (k.kind == SETUP_KEY_NUMBER)
            change(*k.number);
        else if (k.kind == SETUP_KEY_CHOICE)
            change(*k.choice);
        else
            k.text->text = k.text->max_length < 10 ? "42" : "Ada Berm";
        // A new bike comes with its own graphics list, as in the bike menu.
        if (strcmp(k.key, "bike") == 0)
            count_bike_change();
    }
    bike_changes = 0;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0, end;
    while ((end = text.find('\n', at)) != std::string::npos) {
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string file_bytes(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

} // namespace

TEST_F(Config, EverySettingComesBackAfterARestart)
{
    std::string defaults_text = config_text();
    change_everything();
    std::string changed = config_text();

    // Every line of the file says something other than the default.
    std::vector<std::string> a = lines_of(defaults_text), b = lines_of(changed);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.size(), 11u + 40 + 2 + 7 + 36 + 10 + 2 + 16 + 26 + 21 + 1 + 2);
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_NE(a[i], b[i]) << "line " << i + 1;

    // A restart: the defaults again, then the file.
    defaults();
    EXPECT_EQ(read(changed), 0);
    EXPECT_EQ(config_text(), changed);
    EXPECT_STREQ(settings().track, "millbrook");
    EXPECT_EQ(settings().throttle_key.axis_low, -1);
    EXPECT_STREQ(bike_setup().rider_texture.text(), "red");
    EXPECT_STREQ(bike_setup().bike.text(), "crf450(2013)");
    EXPECT_STREQ(bike_setup().bike_texture.text(), "crf450(2013) blue");
    EXPECT_EQ(bike_changes, 1);
}

TEST_F(Config, AFileWrittenAtShutdownIsReadBackByteForByte)
{
    // No file yet: reading changes nothing.
    std::string before = config_text();
    read_config();
    EXPECT_EQ(config_text(), before);

    change_everything();
    ASSERT_TRUE(write_config());
    std::string first = file_bytes(config_file());
    EXPECT_EQ(first, config_text());
    EXPECT_FALSE(file_exists(config_file() + ".part"));

    defaults();
    LogCapture log;
    read_config();
    EXPECT_EQ(log.text(), "");
    ASSERT_TRUE(write_config());
    EXPECT_EQ(file_bytes(config_file()), first);
}

TEST_F(Config, ValuesAsThePlayerMayHaveWrittenThem)
{
    const std::string long_name =
        "A name far longer than the sixty-three characters a rider's name may have";
    const std::string history = "server_name_hist02=" + std::string(126, 'h');
    struct Case {
        std::string line;
        std::string written; // how that setting is written afterwards; "" for a
                             // line that leaves the defaults' file
    } cases[] = {
        {"laps=75", "laps=50.000000"},
        {"laps=5", "laps=5.000000"},
        {"fov=5", "fov=10.000000"},
        {"map_scale=20", "map_scale=8.000000"},
        {"map_scale=big", ""},
        {"skill=expert", ""},
        {"skill=Expert", "skill=Expert"},
        {"throttle_key=(k)q", "throttle_key=(k)q"},
        {"throttle_key=q", "throttle_key=(k)q"},
        {"throttle_key=  (k)right shift", "throttle_key=(k)right shift"},
        {"left_key=(-1,0)Pad.axis[0]", "left_key=(-1.000000,0.000000)Pad.axis[0]"},
        // Parentheses without two numbers are a key name as they stand.
        {"left_key=(left)", "left_key=(k)(left)"},
        {"bike=crf250", "bike=crf250(2008)"},
        {"bike=yz250f", "bike=yz250f(2008)"},
        {"bike=kx125", "bike=kx125"},
        {"name=" + long_name, "name=" + long_name.substr(0, 63)},
        {history, history},
        {"xres=1920", "xres=1920"},
        {"xres=8192", "xres=8192"},
        // Counts the game loops over are clamped to where it still works.
        {"billboard_optimize_lookahead=2147483647", "billboard_optimize_lookahead=256"},
        {"billboard_optimize_lookahead=-3", "billboard_optimize_lookahead=0"},
        {"demo_backups=1000000", "demo_backups=99"},
        {"message_lines=-5", "message_lines=0"},
        {"draw_fps=3 please", "draw_fps=3"},
        {"track=some place", "track=some place"},
        {"ground_texture_distance=500", ""},
        {"pad_rumble=No", "pad_rumble=No"},
        {"# a note to myself", ""},
    };
    defaults();
    const std::string clean = config_text();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        defaults();
        read(c.line + "\n");
        std::string text = config_text();
        if (c.written.empty())
            EXPECT_EQ(text, clean);
        else
            EXPECT_NE(("\n" + text).find("\n" + c.written + "\n"), std::string::npos) << text;
    }

    // A clamped count says so in the log, as an out-of-range number does.
    {
        defaults();
        LogCapture log;
        read("billboard_optimize_lookahead=2147483647\n");
        EXPECT_TRUE(log.contains("billboard_optimize_lookahead: 2147483647 is outside 0..256, "
                                 "256 is kept"))
            << log.text();
    }

    // A history entry of 127 characters or more is not taken; the old one stays.
    defaults();
    settings_edit().server_name_hist[2] = "kept";
    read("server_name_hist02=" + std::string(200, 'h') + "\n");
    EXPECT_EQ(settings().server_name_hist[2], "kept");

    // Graphics for one bike: a "bike_texture" line before the "bike" line is lost,
    // one after it sticks.
    defaults();
    read("bike_texture=rm125 blue\nbike=rm125\n");
    EXPECT_STREQ(bike_setup().bike_texture.text(), "default");
    read("bike=rm125\nbike_texture=rm125 blue\n");
    EXPECT_STREQ(bike_setup().bike_texture.text(), "rm125 blue");
    // An unknown bike leaves the bike as it was and still starts its list over.
    int before = bike_changes;
    read("bike=penny farthing\n");
    EXPECT_STREQ(bike_setup().bike.text(), "rm125");
    EXPECT_EQ(bike_changes, before + 1);

    // The older framebuffer choice sets the terrain rendering method.
    defaults();
    read("render_texture=Shaders/Direct\nuse_fbo=No\n");
    EXPECT_STREQ(settings().render_texture.text(), "Hardware/Copy");
    read("use_fbo=Yes\n");
    EXPECT_STREQ(settings().render_texture.text(), "Hardware/Direct");
    EXPECT_EQ(config_text().find("use_fbo"), std::string::npos);

    // Without "video_mode" the game starts in the default full screen.
    defaults();
    read("laps=3\n");
    EXPECT_STREQ(settings().video_mode.text(), "Default Fullscreen");
}

TEST_F(Config, BadLinesAreNamedAndChangeNothing)
{
    struct Case {
        std::string what, text;
        const char *warning; // in the log, after the file's name and line number
    } cases[] = {
        {"unknown key", "lapz=3\n", "line 1, lapz: not a setting"},
        {"blank before =", "laps =3\n", "line 1, laps : not a setting"},
        {"no =", "laps 3\n", "line 1: no '=' in the line"},
        {"not a number", "laps=lots\n", "line 1, laps: 'lots' is not a number"},
        {"nan", "fov=nan\n", "line 1, fov: 'nan' is not a number"},
        {"nan scale", "map_scale=NaN\n", "line 1, map_scale: 'NaN' is not a number"},
        {"not an int", "message_lines=many\n", "line 1, message_lines: 'many' is not a whole"},
        {"int overflow", "demo_backups=99999999999\n", "demo_backups: '99999999999' is not a"},
        {"window size", "xres=-640\n", "line 1, xres: -640 is not a window size"},
        {"window too wide", "xres=16384\n", "xres: 16384 is not a window size (1..8192)"},
        {"window too high", "yres=16384\n", "yres: 16384 is not a window size (1..8192)"},
        {"choice", "skill=Legend\n", "line 1, skill: 'Legend' is not one of its choices"},
        {"nan axis", "throttle_key=(nan,1)Pad.axis[1]\n", "throttle_key: '(nan,1)Pad.axis[1]'"},
        {"empty range", "throttle_key=(0.5,0.5)Pad.axis[1]\n", "is no usable axis and range"},
        {"no axis name", "throttle_key=(0,1)\n", "is no usable axis and range"},
        {"long line", "laps=" + std::string(10000, '9') + "\n", "line 1: longer than 1023"},
        {"zero byte", std::string("laps=3\0\n", 8), "line 1: holds a zero byte"},
        {"history", "server_name_hist00=" + std::string(127, 'x') + "\n", "longer than 126"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults();
        std::string clean = config_text();
        LogCapture log;
        EXPECT_GE(read("# my settings\n" + c.text), 1);
        EXPECT_TRUE(log.contains(std::string("Warning: 'cfg' ") + "line 2")) << log.text();
        std::string w = c.warning;
        // The case's warning, one line further down behind the comment line.
        size_t at = w.find("line 1");
        if (at != std::string::npos)
            w.replace(at, 6, "line 2");
        EXPECT_TRUE(log.contains(w)) << log.text();
        EXPECT_EQ(config_text(), clean);
    }

    // Out of range: clamped, as a menu would, and named.
    defaults();
    LogCapture log;
    read("fov=500\n");
    EXPECT_EQ(settings().fov.value, 170);
    EXPECT_TRUE(log.contains("line 1, fov: 500 is outside 10..170, 170 is kept")) << log.text();

    // A key given twice: the later line counts, and the earlier one is named.
    log.clear();
    read("laps=3\nfov=90\nlaps=4\n");
    EXPECT_EQ(settings().laps.value, 4);
    EXPECT_TRUE(log.contains("line 3, laps: given again on line 1")) << log.text();

    // A key name that names no key gets its default back once keys can be looked up;
    // an axis may name a pad that is not plugged in yet and stays.
    defaults();
    read("throttle_key=(k)warp drive\nclutch_key=(0,1)Pad.axis[4]\nscreenshot_key=(1,2\n");
    log.clear();
    config_check_binding_keys([](const char *name) {
        return strcmp(name, "warp drive") != 0 && strcmp(name, "(1,2") != 0;
    });
    EXPECT_STREQ(settings().throttle_key.key_name, "x");
    EXPECT_STREQ(settings().screenshot_key.key_name, "s");
    EXPECT_STREQ(settings().clutch_key.axis_name, "Pad.axis[4]");
    EXPECT_TRUE(log.contains("throttle_key: no key is called 'warp drive'; 'x' is used"))
        << log.text();
}

// The key layout: the bindings a file leaves out take the layout's keys wherever
// its line stands, a binding the file gives stays the player's, and a layout the
// game does not know is named in the log and the standard keys stay.
TEST_F(Config, AKeyLayoutGivesTheBindingsTheFileLeavesOut)
{
    struct Case {
        const char *file;
        const char *layout, *throttle, *front_brake, *rear_brake, *upshift, *pause;
        bool logged;
    } cases[] = {
        {"key_layout=Arrows\n", "Arrows", "up", "down", "down", "a", "pause", false},
        {"throttle_key=(k)w\nkey_layout=Arrows\n", "Arrows", "w", "down", "down", "a", "pause",
         false},
        {"key_layout=Arrows\nupshift_key=(k)q\n", "Arrows", "up", "down", "down", "q", "pause",
         false},
        {"key_layout=Standard\n", "Standard", "x", "c", "v", "up", "pause", false},
        {"key_layout=Qwertz\n", "Standard", "x", "c", "v", "up", "pause", true},
        {"key_layout=arrows\n", "Standard", "x", "c", "v", "up", "pause", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        defaults();
        LogCapture log;
        EXPECT_EQ(read(c.file), c.logged ? 1 : 0);
        const Settings &s = settings();
        EXPECT_STREQ(s.key_layout.text(), c.layout);
        EXPECT_STREQ(s.throttle_key.key_name, c.throttle);
        EXPECT_STREQ(s.front_brake_key.key_name, c.front_brake);
        EXPECT_STREQ(s.rear_brake_key.key_name, c.rear_brake);
        EXPECT_STREQ(s.upshift_key.key_name, c.upshift);
        EXPECT_STREQ(s.pause_key.key_name, c.pause);
        EXPECT_EQ(log.contains("key_layout: '"), c.logged) << log.text();
    }

    // Chosen in the menu: every binding takes the layout's key, an axis included;
    // the standard layout puts every default back. Arrows leave no control
    // without a key and give no key to two controls but the two brakes.
    defaults();
    Settings &s = settings_edit();
    s.left_key.key_name = nullptr;
    s.left_key.axis_name = intern_string("Pad.axis[0]");
    settings_use_key_layout(KEY_LAYOUT_ARROWS);
    EXPECT_EQ(s.left_key.axis_name, nullptr);
    EXPECT_STREQ(s.left_key.key_name, "left");
    EXPECT_STREQ(s.throttle_key.key_name, "up");
    EXPECT_STREQ(s.downshift_key.key_name, "z");
    for (int i = 0; i < settings_binding_count(); i++) {
        const KeyBinding *a = settings_binding(i);
        ASSERT_NE(a->key_name, nullptr) << a->label;
        for (int j = i + 1; j < settings_binding_count(); j++) {
            const KeyBinding *b = settings_binding(j);
            bool brakes = a == &s.front_brake_key && b == &s.rear_brake_key;
            if (!brakes) {
                EXPECT_STRNE(a->key_name, b->key_name) << a->label << " and " << b->label;
            }
        }
    }
    settings_use_key_layout(KEY_LAYOUT_STANDARD);
    for (int i = 0; i < settings_binding_count(); i++)
        EXPECT_STREQ(settings_binding(i)->key_name, settings_binding(i)->default_key);
}

TEST_F(Config, BinaryAndEmptyFilesLeaveTheDefaults)
{
    defaults();
    std::string clean = config_text();

    // An empty file, and one of nothing but line ends.
    EXPECT_EQ(read(""), 0);
    EXPECT_EQ(read("\n\r\n\n"), 0);
    EXPECT_EQ(config_text(), clean);

    // Bytes of every value, with and without line breaks: no line is usable.
    std::string binary;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; i++) {
        x = x * 1103515245 + 12345;
        binary += (char)(x >> 24);
    }
    LogCapture log;
    EXPECT_GT(read(binary), 0);
    EXPECT_EQ(config_text(), clean);
    EXPECT_TRUE(log.contains("more lines could not be used")) << log.text().substr(0, 500);

    // The same through the file, as start-up reads it: the player is told once.
    std::filesystem::create_directories(home);
    ASSERT_TRUE(write_bytes(config_file(), binary));
    message_log_clear();
    read_config();
    EXPECT_EQ(config_text(), clean);
    EXPECT_NE(std::string(message_log().lines[0]).find("of the settings file could not be used"),
              std::string::npos);
    // The next shutdown writes a file that reads back without a word.
    ASSERT_TRUE(write_config());
    log.clear();
    defaults();
    read_config();
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(config_text(), clean);
}

TEST_F(Config, GraphicsPresetsAreNamedWhenAllTwelveValuesMatch)
{
    const char *captions[] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                              "Current Settings: Normal", "Current Settings: High Detail"};
    for (int p = 0; p < PRESET_COUNT; p++) {
        apply_graphics_preset((GraphicsPreset)p);
        EXPECT_STREQ(graphics_preset_caption(), captions[p]);
    }
    settings_edit().roost_density.value = 990;
    EXPECT_STREQ(graphics_preset_caption(), "Current Settings: Custom");
    // The file reads over the preset of start-up.
    defaults();
    read("ground_detail=50\nground_texture_detail=7\ntexture_compress=Yes\n"
         "render_texture=Hardware/Direct\nuse_shader=No\nmodel_detail=25\n"
         "model_texture_detail=7\nlens_flare=No\nreflections=No\nroost_density=0\n");
    EXPECT_EQ(graphics_preset_in_use(), PRESET_HIGH_FPS);
}

// The writer dies after the new file is written but before it is renamed into
// place, or the disk fills up while it writes: the old file is still whole, and the
// game reads it as before.
TEST_F(Config, AWriteThatDiesOrRunsOutOfRoomKeepsTheOldFile)
{
    change_everything();
    ASSERT_TRUE(write_config());
    const std::string old = file_bytes(config_file());
    defaults();

    // Killed between writing the temporary file and the rename.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string text = config_text();
        data_replace("@config", [&](DataFile *out) {
            bool written = data_write(out, text.data(), text.size()) == text.size();
            if (written && data_flush(out))
                raise(SIGKILL);
            return written;
        });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(file_bytes(config_file()), old);
    EXPECT_EQ(file_bytes(config_file() + ".part"), config_text()); // left by the dead writer

    // The disk fills up part-way through the real writer (a file size limit stands in
    // for the full disk).
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(write_config() ? 0 : 3);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(file_bytes(config_file()), old);
    EXPECT_FALSE(file_exists(config_file() + ".part"));

    // The old settings are there at the next start; the next shutdown replaces the
    // dead writer's leftovers.
    defaults();
    read_config();
    EXPECT_EQ(config_text(), old);
    ASSERT_TRUE(write_config());
    EXPECT_EQ(file_bytes(config_file()), old);
    EXPECT_FALSE(file_exists(config_file() + ".part"));
}
