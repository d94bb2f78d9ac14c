// Two games and the race server over real sockets on the loopback, under the X
// server: one game connects through the Multiplayer menu by keys, the other with
// "--connect" and the "ruttmoor:" prefix; both ride the server's race and receive
// each other's states; when the server is stopped both say "Disconnected", go back
// to their menus and quit cleanly. Paced by the clock, as the server is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace
{

const std::string build = RUTTMOOR_BUILD_DIR;

struct WindowNetRace : testing::Test {
    std::string root;
    int port = 0;

    void SetUp() override
    {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        if (!std::filesystem::exists(build + "/ruttmoor-server"))
            GTEST_SKIP() << "this build has no race server";
        root = make_temp_dir();
        ASSERT_FALSE(root.empty());
        // A port of its own from the folder's random name, so runs side by side
        // do not meet.
        port = 20000 + (int)(std::hash<std::string>{}(root) % 20000);
    }
    void TearDown() override
    {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }

    std::vector<std::string> env(const std::string &name, const std::string &script) const
    {
        std::string home = root + "/" + name;
        std::filesystem::create_directories(home + "/home");
        std::vector<std::string> e = {"HOME=" + home + "/home",
                                      "XDG_DATA_HOME=" + home + "/xdg",
                                      "QK_HOME=" + build,
                                      "SDL_AUDIODRIVER=dummy",
                                      "VRAK_LOGFILE",
                                      "VRAK_LOGFILE_FLAGS",
                                      "VRAK_OPTIONS=[unpaced:no]"};
        if (!script.empty()) {
            std::string path = home + "/input.script";
            std::ofstream(path) << script;
            e.push_back("VRAK_INPUT_SCRIPT=" + path);
        } else {
            e.push_back("VRAK_INPUT_SCRIPT");
        }
        return e;
    }
    std::string game_log(const std::string &name) const
    {
        return read_file(root + "/" + name + "/xdg/Ruttmoor/lastlog.txt");
    }
    // Waits, bounded, until every game's log holds the text.
    bool wait_for_logs(const std::vector<std::string> &names, const std::string &text,
                       double seconds) const
    {
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(seconds * BUILD_SLOWDOWN);
        while (std::chrono::steady_clock::now() < until) {
            bool all = true;
            for (const std::string &n : names)
                all = all && game_log(n).find(text) != std::string::npos;
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(WindowNetRace, TwoGamesRaceThroughTheServerAndGoBackToTheirMenusWhenItStops)
{
    std::string address = "127.0.0.1:" + std::to_string(port);
    std::string stop_server = root + "/stop-server", stop_games = root + "/stop-games";
    // The first race waits long enough for both games to be in it.
    ProcessResult server_result, menu_result, command_result;
    std::thread server([&] {
        server_result = run_process(
            build + "/ruttmoor-server",
            {"--port", std::to_string(port), "--bind", "127.0.0.1", "--tracks", "millbrook",
             "--laps", "1", "--lobby", "8", "--warmup", "4", "--home", root + "/server"},
            {"QK_HOME=" + build, "HOME=" + root, "VRAK_LOGFILE", "VRAK_LOGFILE_FLAGS"}, 0, 120,
            stop_server);
    });
    // The Multiplayer menu by keys: the server's text replaced, then Connect.
    std::string script;
    int frame = 10;
    auto at = [&](const std::string &command) {
        frame += 2;
        script += std::to_string(frame) + " " + command + "\n";
    };
    for (int i = 0; i < 4; i++)
        at("key Down");
    at("key Return");
    for (int i = 0; i < 3; i++)
        at("key Down");
    for (int i = 0; i < 12; i++)
        at("key Backspace");
    at("text " + address);
    at("key Up");
    at("key Up");
    at("key Return");
    const std::vector<std::string> window = {"--nosound", "--windowed", "--width",
                                             "320",       "--height",   "240"};
    std::thread by_menu([&] {
        menu_result =
            run_process(build + "/ruttmoor", window, env("menu", script), 0, 120, stop_games);
    });
    std::vector<std::string> connect_args = window;
    connect_args.insert(connect_args.end(), {"--connect", "ruttmoor:" + address});
    std::thread by_command([&] {
        command_result =
            run_process(build + "/ruttmoor", connect_args, env("command", ""), 0, 120, stop_games);
    });

    const std::vector<std::string> games = {"menu", "command"};
    bool racing = wait_for_logs(games, "Riding with rider", 60);
    // The server goes; every game hears of it.
    std::ofstream(stop_server) << "";
    bool told = racing && wait_for_logs(games, "Disconnected", 15);
    std::ofstream(stop_games) << "";
    server.join();
    by_menu.join();
    by_command.join();

    EXPECT_TRUE(racing) << "the games never rode with each other\n"
                        << game_log("menu") << "\n----\n"
                        << game_log("command") << "\n----\n"
                        << server_result.out;
    EXPECT_TRUE(told);
    EXPECT_EQ(server_result.status, 0) << server_result.err;
    EXPECT_NE(server_result.out.find("rider 0"), std::string::npos) << server_result.out;
    EXPECT_NE(server_result.out.find("rider 1"), std::string::npos) << server_result.out;
    for (const std::string &name : games) {
        SCOPED_TRACE(name);
        const ProcessResult &r = name == "menu" ? menu_result : command_result;
        EXPECT_EQ(r.status, 0) << r.err;
        std::string log = game_log(name);
        EXPECT_NE(log.find("Contacting server"), std::string::npos);
        EXPECT_NE(log.find("1 laps"), std::string::npos) << log;
        EXPECT_NE(log.find("Window shutdown complete"), std::string::npos);
    }
}

} // namespace
