// The race server this game hosts (see hosting.h). The server is a program of its
// own, found beside the game or in the installed programs' folder; it writes its
// log and results into "server/" in the player's home, and is stopped with a
// signal, which makes it tell every client it is gone.
#include "app/hosting.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/messages.h"
#include "net/client.h"
#include "platform/vrak.h"
#include "platform/vrak_child.h"

// The first race waits this long after the host arrived, so that friends have time
// to connect and ride in it instead of waiting in warm-up for the next one.
static const int HOST_LOBBY_SECONDS = 20;

static struct {
    VrakChild child = 0;
} host;

// The server program: beside the game (a build folder), or where the installed
// programs are (the game in .../games, the server in .../bin).
static std::string server_program()
{
    std::string dir;
    if (!vrak_exe_dir(&dir))
        return "";
    for (const char *candidate : {"/ruttmoor-server", "/../bin/ruttmoor-server"}) {
        std::string path = dir + candidate;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return "";
}

bool host_race_start(const char *track, int laps, int minutes, std::string *why)
{
    host_race_stop();
    std::string program = server_program();
    if (program.empty()) {
        *why = "Can't find the race server (ruttmoor-server)";
        return false;
    }
    const char *home = home_dir();
    std::string server_home = std::string(home ? home : "./") + "server";
    std::error_code ec;
    std::filesystem::create_directories(server_home, ec);
    // A race by time only is what the server knows as laps 0 with minutes.
    if (laps < 1 && minutes < 1)
        laps = 1;
    std::vector<std::string> args = {program,
                                     "--port",
                                     std::to_string(HOST_PORT),
                                     "--tracks",
                                     track && *track ? track : "millbrook",
                                     "--laps",
                                     std::to_string(laps),
                                     "--minutes",
                                     std::to_string(minutes),
                                     "--lobby",
                                     std::to_string(HOST_LOBBY_SECONDS),
                                     "--home",
                                     server_home};
    std::string log = server_home + "/output.txt";
    host.child = vrak_child_start(args, log.c_str());
    if (!host.child) {
        *why = "Can't start the race server";
        return false;
    }
    vrak_log("Hosting a race on '%.200s': %d laps, %d minutes, port %d\n", args[4].c_str(), laps,
             minutes, (int)HOST_PORT);
    char line[96];
    snprintf(line, sizeof line, "Hosting a race: others connect to this machine, port %d",
             (int)HOST_PORT);
    game_message(line);
    // The server takes a moment to open its port; the client sends its first packet
    // again a second later in any case.
    std::string address = "127.0.0.1:" + std::to_string(HOST_PORT);
    if (!net_connect(address.c_str())) {
        *why = net_client_reply();
        return false;
    }
    return true;
}

bool host_race_running()
{
    return host.child != 0;
}

void host_race_tick()
{
    if (!host.child || vrak_child_running(host.child))
        return;
    host.child = 0;
    game_message("The race server stopped (see server/output.txt in the home folder)");
}

void host_race_stop()
{
    if (!host.child)
        return;
    net_disconnect();
    vrak_child_stop(host.child, 3);
    host.child = 0;
    vrak_log("Stopped the hosted race server\n");
}
