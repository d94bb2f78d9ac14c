// Folders, the folder browser, machine facts, quit signals, the message box and
// the null and read-back audio outputs.
#include "platform/vrak.h"
#include "platform/vrak_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

// Sets or unsets an environment variable for one scope.
struct ScopedEnv {
    std::string name;
    // Records whether the variable existed before, so the destructor knows whether to put `old`
    // back or unset it. `old` is empty when `had` is false.
    bool had;
    std::string old;

    // Reads the current value before changing anything, so the destructor can restore it. A null
    // `value` unsets the variable for the scope rather than setting it to an empty string.
    ScopedEnv(const char *n, const char *value) : name(n)
    {
        const char *v = getenv(n);
        had = v != nullptr;
        old = v ? v : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// mkdtemp rewrites the XXXXXX in `tmpl` in place and creates the folder. On failure this returns
// an empty string, which every caller asserts against.
static std::string make_temp_dir()
{
    char tmpl[] = "/tmp/vrak-system-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

TEST(SystemTest, UserDataFolder)
{
    // The cases cover these rules: trailing slashes are dropped, a relative XDG_DATA_HOME is
    // ignored, and an empty one counts as unset. Both fall back to HOME plus /.local/share. No
    // folder results when HOME is also missing or empty.
    struct Case {
        const char *xdg;
        const char *home;
        const char *expected; // null: no folder
    } cases[] = {
        {"/data/xdg", "/home/rider", "/data/xdg"},
        {"/data/xdg//", "/home/rider", "/data/xdg"},
        {"relative/xdg", "/home/rider", "/home/rider/.local/share"},
        {"", "/home/rider/", "/home/rider/.local/share"},
        {nullptr, "/home/rider", "/home/rider/.local/share"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "-") + " " + (c.home ? c.home : "-"));
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        // Starts from a sentinel. The output is compared only when a folder is expected, so the
        // failing cases do not check it.
        std::string out = "unchanged";
        EXPECT_EQ(vrak_user_data_dir(&out), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST(SystemTest, MachineFacts)
{
    std::string exe;
    ASSERT_TRUE(vrak_exe_dir(&exe));
    // The executable's folder must hold this test binary, named test_platform.
    EXPECT_TRUE(fs::exists(exe + "/test_platform")) << exe;
    EXPECT_GT(vrak_physical_memory(), 16u * 1024 * 1024);
#if defined(__x86_64__)
    EXPECT_TRUE(vrak_cpu_has_mmx());
#endif
}

// The flag is volatile sig_atomic_t because the signal handler writes to it.
static volatile sig_atomic_t quit_requested;

TEST(SystemTest, QuitSignalsCallTheHandler)
{
    quit_requested = 0;
    vrak_on_quit_signal([] { quit_requested = quit_requested + 1; });
    // raise returns only after the handler has run, so the count can be checked straight after the
    // two calls.
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(quit_requested, 2);
    // Passing null must put back the default disposition, which sigaction then reads without
    // changing it.
    vrak_on_quit_signal(nullptr);
    struct sigaction sa;
    sigaction(SIGTERM, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST(SystemTest, OpenFolderRunsTheDesktopOpener)
{
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string marker = dir + "/opened";
    // Stands in for the desktop opener. It writes its first argument to a .tmp file, then moves it
    // onto the marker, so the marker never appears half-written.
    std::string script = dir + "/xdg-open";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s' \"$1\" > " << marker << ".tmp && /bin/mv " << marker
            << ".tmp " << marker << "\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    {
        // PATH holds only the temporary folder, so the fake script is the only opener that can be
        // found.
        ScopedEnv path("PATH", dir.c_str());
        EXPECT_TRUE(vrak_open_folder("/some folder/with spaces"));
    }
    // The opener runs detached: wait for its mark rather than for the process.
    for (int i = 0; i < 200 && !fs::exists(marker); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(marker);
    std::string arg;
    std::getline(in, arg);
    EXPECT_EQ(arg, "/some folder/with spaces");

    // With the script gone, no opener exists on PATH, so the call must fail. Empty and null
    // folders fail too.
    fs::remove(script);
    {
        ScopedEnv path("PATH", dir.c_str());
        EXPECT_FALSE(vrak_open_folder(dir.c_str()));
    }
    EXPECT_FALSE(vrak_open_folder(""));
    EXPECT_FALSE(vrak_open_folder(nullptr));
    fs::remove_all(dir);
}

// A program run beside the game (the race server it hosts): its output goes to the
// file named, it is asked to stop with a signal, and one that will not stop is
// killed after the wait. A program that is not there is not started.
TEST(SystemTest, ChildProgramsStartWriteTheirOutputAndStop)
{
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    auto wait_for = [](const std::string &path) {
        for (int i = 0; i < 500 && !fs::exists(path); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path);
    };
    struct Case {
        const char *name;
        // An empty trap text makes sh ignore SIGTERM. That child must be killed after the 1.0 s
        // wait, and vrak_child_stop then returns false.
        const char *trap; // what the child does on SIGTERM
        bool stops;
    } cases[] = {{"obliging", "echo stopping; exit 0", true}, {"stubborn", "", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string ready = dir + "/" + c.name + ".ready", log = dir + "/" + c.name + ".log";
        // Prints "started", creates the ready file so the test knows the trap is in place, then
        // loops until stopped.
        std::string script = std::string("trap '") + c.trap + "' TERM; echo started; : > " + ready +
                             "; while :; do sleep 0.05; done";
        VrakChild child = vrak_child_start({"/bin/sh", "-c", script}, log.c_str());
        ASSERT_NE(child, 0);
        ASSERT_TRUE(wait_for(ready)) << "the child never got going";
        EXPECT_TRUE(vrak_child_running(child));
        EXPECT_EQ(vrak_child_stop(child, 1.0), c.stops);
        EXPECT_FALSE(vrak_child_running(child));
        std::ifstream in(log);
        std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(output, c.stops ? "started\nstopping\n" : "started\n");
    }
    // A missing program and an empty argument list both return 0 instead of a child.
    EXPECT_EQ(vrak_child_start({dir + "/no-such-program"}, nullptr), 0);
    EXPECT_EQ(vrak_child_start({}, nullptr), 0);
    fs::remove_all(dir);
}

TEST(SystemTest, MessageBoxTextGoesToStandardError)
{
    // Without a display the box cannot appear, and must not hang or crash.
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    vrak_message_box("Error", "Out of %s", "virtual memory");
    std::string long_text(3000, 'q');
    vrak_message_box("Error", "%s", long_text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // The 3000-byte text appears as only its first 1023 bytes plus a newline, so the formatted
    // message has a bounded length.
    EXPECT_EQ(err, "Out of virtual memory\n" + std::string(1023, 'q') + "\n");
}

TEST(AudioTest, NullAndReadBackOutputs)
{
    // A null name still opens a device. It has nothing to read back, reports 0 bytes, and returns
    // a null buffer.
    VrakAudio *device = vrak_audio_open(nullptr);
    ASSERT_NE(device, nullptr);
    vrak_audio_update(device);
    int bytes = -1;
    EXPECT_EQ(vrak_audio_read_back(device, &bytes), nullptr);
    EXPECT_EQ(bytes, 0);
    vrak_audio_close(device);

    // Each update yields 2 × 1380 = 2760 bytes, every one 0x80, and this holds for a second block
    // as well.
    VrakAudio *readback = vrak_audio_open_readback(nullptr, 88320, 1380);
    ASSERT_NE(readback, nullptr);
    for (int block = 0; block < 2; block++) {
        vrak_audio_update(readback);
        const unsigned char *data = vrak_audio_read_back(readback, &bytes);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(bytes, 2 * 1380);
        for (int i = 0; i < bytes; i++)
            ASSERT_EQ(data[i], 0x80) << i;
    }
    vrak_audio_close(readback);

    // A zero or negative second or third argument gives no device. Closing or reading a null
    // device does nothing and returns null.
    EXPECT_EQ(vrak_audio_open_readback(nullptr, 88320, 0), nullptr);
    EXPECT_EQ(vrak_audio_open_readback(nullptr, 0, 100), nullptr);
    EXPECT_EQ(vrak_audio_open_readback(nullptr, 88320, -5), nullptr);
    vrak_audio_close(nullptr);
    EXPECT_EQ(vrak_audio_read_back(nullptr, nullptr), nullptr);
}
