// The installed tree: "cmake --install" of this build into a temporary DESTDIR with
// the prefix /usr, and the installed programs started from there, with no QK_HOME:
// they find the installed data by themselves and write only to the player's home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace
{

// Every file of a tree with its size and time of last change, by relative path.
std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string what =
            entry.is_regular_file()
                ? std::to_string(entry.file_size()) + " " +
                      std::to_string(entry.last_write_time().time_since_epoch().count())
                : "folder";
        files[std::filesystem::relative(entry.path(), dir).string()] = what;
    }
    return files;
}

struct InstalledTree : testing::Test {
    static std::string root; // the DESTDIR is root + "/dest"
    static ProcessResult install;
    std::string home;

    static void SetUpTestSuite()
    {
        root = make_temp_dir();
        install = run_process(RUTTMOOR_CMAKE, {"--install", RUTTMOOR_BUILD_DIR, "--prefix", "/usr"},
                              {"DESTDIR=" + root + "/dest"}, 0, 120);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(root); }
    void SetUp() override
    {
        ASSERT_EQ(install.status, 0) << install.out << install.err;
        home = make_temp_dir();
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    // Runs an installed program as a player would: no QK_HOME, a home of its own.
    ProcessResult run(const std::string &program, const std::vector<std::string> &args)
    {
        return run_process(root + "/dest/usr/" + program, args,
                           {"HOME=" + home + "/home", "XDG_DATA_HOME=" + home + "/xdg", "QK_HOME",
                            "SDL_AUDIODRIVER=dummy", "VRAK_OPTIONS=[frames:4]", "VRAK_LOGFILE",
                            "VRAK_LOGFILE_FLAGS"},
                           0, 110);
    }
};

std::string InstalledTree::root;
ProcessResult InstalledTree::install;

} // namespace

TEST_F(InstalledTree, EachFileLandsInItsFolderUnderTheDestdir)
{
    const char *const expected[] = {
        "usr/share/applications/org.ruttmoor.Ruttmoor.desktop",
        "usr/share/metainfo/org.ruttmoor.Ruttmoor.metainfo.xml",
        "usr/share/man/man6/ruttmoor.6",
        "usr/share/man/man1/ruttmoor-sim.1",
        "usr/share/man/man1/ruttmoor-view.1",
        "usr/share/doc/ruttmoor/copyright",
        "usr/games/ruttmoor",
        "usr/bin/ruttmoor-sim",
        "usr/bin/ruttmoor-view",
        "usr/share/games/ruttmoor/zzzz.saf",
        "usr/share/doc/ruttmoor/README.md",
        "usr/share/doc/ruttmoor/font-licence.txt",
    };
    for (const char *path : expected)
        EXPECT_TRUE(std::filesystem::is_regular_file(root + "/dest/" + path)) << path;
    // The copyright statement says whose the work is and carries the font's licence.
    std::string copyright = read_file(root + "/dest/usr/share/doc/ruttmoor/copyright");
    EXPECT_NE(copyright.find("The Ruttmoor developers"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find(
                  read_file(root + "/dest/usr/share/doc/ruttmoor/font-licence.txt").substr(0, 200)),
              std::string::npos)
        << copyright;
    // Only the system services go outside the prefix, where systemd looks for them.
    for (const auto &[path, what] : snapshot(root + "/dest"))
        EXPECT_TRUE(path == "usr" || path.rfind("usr/", 0) == 0 ||
                    path.find("systemd") != std::string::npos || path == "lib")
            << path << " outside the prefix";
    for (const char *program : {"usr/games/ruttmoor", "usr/bin/ruttmoor-sim"}) {
        auto perms = std::filesystem::status(root + "/dest/" + program).permissions();
        EXPECT_NE(perms & std::filesystem::perms::others_exec, std::filesystem::perms::none)
            << program;
    }
}

TEST_F(InstalledTree, WindowGameReachesItsTitleWithTheInstalledData)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    auto before = snapshot(root + "/dest");
    ProcessResult r = run("games/ruttmoor", {"--nosound"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = read_file(home + "/xdg/Ruttmoor/lastlog.txt");
    EXPECT_NE(log.find("Shader programs in use"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't find game data"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't open"), std::string::npos) << log;
    EXPECT_EQ(snapshot(root + "/dest"), before);
}

TEST_F(InstalledTree, SimRacesWithTheInstalledData)
{
    auto before = snapshot(root + "/dest");
    ProcessResult r =
        run("bin/ruttmoor-sim", {"race", "--track", "millbrook", "--lineup", "2,2", "--laps", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nfinished="), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(home + "/xdg/Ruttmoor/results.txt"));
    EXPECT_EQ(snapshot(root + "/dest"), before);
}

TEST_F(InstalledTree, TheServerItsServicesAndConfigurationWhenBuilt)
{
    if (std::string(RUTTMOOR_SERVER_PROGRAM).empty())
        GTEST_SKIP() << "this build has no ruttmoor-server";
    const std::string dest = root + "/dest";
    EXPECT_TRUE(std::filesystem::is_regular_file(dest + "/usr/share/man/man6/ruttmoor-server.6"));
    int units = 0, configs = 0;
    std::string config;
    for (const auto &[path, what] : snapshot(dest)) {
        std::string name = std::filesystem::path(path).filename();
        units += name == "ruttmoor-server.service" || name == "ruttmoor-server@.service";
        if (path.size() >= 20 && path.compare(path.size() - 20, 20, "ruttmoor/server.conf") == 0)
            configs++, config = dest + "/" + path;
    }
    EXPECT_EQ(units, 2);
    ASSERT_EQ(configs, 1);
    ProcessResult r = run("bin/ruttmoor-server", {"--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("--port"), std::string::npos) << r.out;

    // Started as its service starts it, with the shipped configuration and a state
    // folder of its own: it loads its tracks from the installed data, listens (on
    // the loopback here) and stops cleanly on SIGTERM.
    const std::string state = home + "/state";
    const std::string port = std::to_string(20000 + std::hash<std::string>{}(home) % 5000);
    r = run_process(dest + "/usr/bin/ruttmoor-server",
                    {"--config", config, "--home", state, "--bind", "127.0.0.1", "--port", port},
                    {"HOME=" + home + "/home", "XDG_DATA_HOME=" + home + "/xdg", "QK_HOME"}, 0, 60,
                    state + "/ruttmoor-server.log");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("listening on 127.0.0.1:" + port), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("stopped after"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(home + "/xdg/Ruttmoor")) << "wrote outside its state";
}

// The width and height a PNG file's header gives, or 0 x 0.
static std::pair<int, int> png_size(const std::string &path)
{
    std::string bytes = read_file(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {0, 0};
    auto word = [&](size_t at) {
        int v = 0;
        for (size_t i = 0; i < 4; i++)
            v = v << 8 | (unsigned char)bytes[at + i];
        return v;
    };
    return {word(16), word(20)};
}

TEST_F(InstalledTree, TheIconThemeHasTheIconAtEachSize)
{
    const std::string icons = root + "/dest/usr/share/icons/hicolor/";
    for (int size : {48, 64, 128, 256}) {
        std::string n = std::to_string(size);
        EXPECT_EQ(png_size(icons + n + "x" + n + "/apps/ruttmoor.png"), std::make_pair(size, size))
            << size;
    }
    std::string svg = read_file(icons + "scalable/apps/ruttmoor.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
}

// The checkers of the desktop's own tools, when they are installed (scripts/setup
// installs them).
TEST_F(InstalledTree, DesktopEntryAndDescriptionPassTheirCheckers)
{
    struct Check {
        const char *program;
        std::vector<std::string> args;
        const char *file;
    };
    const Check checks[] = {
        {"/usr/bin/desktop-file-validate", {}, "applications/org.ruttmoor.Ruttmoor.desktop"},
        {"/usr/bin/appstreamcli",
         {"validate", "--no-net"},
         "metainfo/org.ruttmoor.Ruttmoor.metainfo.xml"},
    };
    for (const Check &c : checks) {
        if (!std::filesystem::exists(c.program)) {
            ADD_FAILURE() << c.program << " is missing: run scripts/setup";
            continue;
        }
        std::vector<std::string> args = c.args;
        args.push_back(root + "/dest/usr/share/" + c.file);
        ProcessResult r = run_process(c.program, args, {}, 0, 60);
        EXPECT_EQ(r.status, 0) << c.file << "\n" << r.out << r.err;
    }
    // The entry starts the installed game by its name and shows the installed icon.
    std::string entry =
        read_file(root + "/dest/usr/share/applications/org.ruttmoor.Ruttmoor.desktop");
    EXPECT_NE(entry.find("\nExec=ruttmoor\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=ruttmoor\n"), std::string::npos) << entry;
}
