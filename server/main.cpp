// ruttmoor-server: runs races for the game's clients over UDP until SIGTERM or
// SIGINT, when every client is told it is disconnected.
//
//   ruttmoor-server --port N --tracks DIR[,DIR...] --laps N [--home DIR]
//                   [--password TEXT] [--riders MAX] [--config FILE] [...]
//
// The results of every race go to "results.txt" in its home. Other checks and the
// service files use this command line: keep it stable.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "net/transport.h"
#include "platform/vrak.h"
#include "server/server.h"

static volatile sig_atomic_t stop_requested;

static void on_signal(int)
{
    stop_requested = 1;
}

static const char USAGE[] =
    "Usage: ruttmoor-server --port N --tracks DIR[,DIR...] --laps N [--home DIR]\n"
    "                       [--password TEXT] [--riders MAX] [--config FILE] [OPTION VALUE]...\n";

static const char HELP[] =
    "Runs races for Ruttmoor's online players.\n"
    "\n"
    "  --config FILE        read settings from FILE first (\"key value\" lines, the keys\n"
    "                       below without \"--\", # comments); the command line wins\n"
    "  --port N             UDP port (default 19800)\n"
    "  --bind ADDRESS       local address to listen on (default: every address)\n"
    "  --riders MAX         rider limit, 1-160 (default 160)\n"
    "  --password TEXT      riders must give this password\n"
    "  --tracks DIR[,DIR]   the track rotation (track directories of the game data)\n"
    "  --laps N             laps per race (default 2; 0 with --minutes: by time)\n"
    "  --minutes M          race length in minutes (the laps are added after it)\n"
    "  --warmup S           seconds from a race's set-up to its start (default 10)\n"
    "  --lobby S            seconds from the first rider's arrival to the first race (3)\n"
    "  --pause S            seconds from the end of a race to the next (default 5)\n"
    "  --arcade yes|no      whether arcade physics is allowed (default yes)\n"
    "  --off-course-bias S  --off-course-scale X   the off-course rule (10, 1.5)\n"
    "  --knockout \"N ...\"   the knockout table sent to the riders (up to 16 numbers)\n"
    "  --upload-limit BYTES largest file a rider may upload, 0 refuses uploads (1 MiB)\n"
    "  --home DIR           where results.txt, the log and uploads/ go\n"
    "  --help, --version\n";

int main(int argc, char **argv)
{
    ServerConfig config;
    std::string error;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(USAGE, stdout);
            fputs(HELP, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("ruttmoor-server %s\n", RUTTMOOR_VERSION);
            return 0;
        }
    }
    // The configuration file first, so that the command line overrides it.
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--config") == 0 && !server_read_config(argv[i + 1], &config, &error)) {
            fprintf(stderr, "ruttmoor-server: %s\n", error.c_str());
            return 1;
        }
    }
    for (int i = 1; i < argc; i += 2) {
        const char *a = argv[i];
        if (strncmp(a, "--", 2) != 0) {
            fprintf(stderr, "bad option '%.200s'\n%s", a, USAGE);
            return 1;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "ruttmoor-server: missing value for '%.200s'\n%s", a, USAGE);
            return 1;
        }
        if (strcmp(a, "--config") == 0)
            continue;
        if (!server_set_option(&config, a + 2, argv[i + 1], &error)) {
            fprintf(stderr, "ruttmoor-server: %s\n%s", error.c_str(), USAGE);
            return 1;
        }
    }
    if (!server_check_config(config, &error)) {
        fprintf(stderr, "ruttmoor-server: %s\n%s", error.c_str(), USAGE);
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (!server_start(config, net_udp_transport(), vrak_time_to_seconds(vrak_clock())))
        return 1;
    // About four steps a tick: the relay and the clock stay within a quarter tick.
    // The platform's sleep spins through its last millisecond for precision, which
    // a server idling between datagrams does not need.
    while (!stop_requested) {
        server_step(vrak_time_to_seconds(vrak_clock()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server_stop();
    return 0;
}
