// The game server: accepts clients over the protocol of net/protocol.h, runs a
// cycle of races on the tracks of its rotation, relays the riders' states, keeps
// their gate times and the running order with the race's own rules, and writes
// the results into its home. One process holds one server (the race record is the
// process's). The clock is the caller's (seconds), so tests run it in simulated
// time over the in-process loopback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vrak.h"

struct NetTransport;

struct ServerConfig {
    int port = 19800;
    std::string bind;                // address to bind, empty: any
    int max_riders = 160;            // 1..160
    std::string password;            // empty: none
    std::vector<std::string> tracks; // rotation, track directories
    int laps = 2;                    // 0 with minutes: by time only
    int minutes = 0;
    double warmup = 10; // s from the race's set-up to its start
    double lobby = 3;   // s from the first rider's arrival to the first race
    double pause = 5;   // s from the end of a race to the next
    bool arcade = true; // arcade physics allowed
    float off_course_bias = 10, off_course_scale = 1.5;
    std::string knockout;      // up to 16 integers, empty: none
    long upload_max = 1 << 20; // bytes per file, 0: uploads refused
    std::string home;          // results and uploads; empty: the data layer's home
    bool quiet = false;        // no log lines on standard output
};

// Reads "key value" lines (# comments) into config; false with the reason in *error.
bool server_read_config(const char *path, ServerConfig *config, std::string *error);
// One option of the command line or the file: key without "--". False with the
// reason in *error.
bool server_set_option(ServerConfig *config, const char *key, const char *value,
                       std::string *error);
// The checks a whole configuration must pass (a track, a rider limit in range).
bool server_check_config(const ServerConfig &config, std::string *error);

struct ServerStats {
    int64_t bytes_in = 0, bytes_out = 0;
    int64_t datagrams_in = 0, datagrams_out = 0;
    int races_finished = 0;
    int gate_times = 0; // gate messages taken
    int texts = 0;      // chat lines relayed
    int dropped = 0;    // clients dropped (silent, not acknowledging)
};

// Opens the endpoint and loads nothing yet; false with the reason logged.
bool server_start(const ServerConfig &config, const NetTransport *transport, double now);
// Reads what arrived, runs the race clock, sends what is due.
void server_step(double now);
// DISCONNECTED to every client, the endpoint closed, the race freed.
void server_stop();
const ServerStats &server_stats();
int server_client_count();
int32_t server_race_id();
// The race clock: frames since the current race was set up.
int32_t server_frame();
// The address the server is bound to (its port once chosen).
bool server_address(VrakAddress *out);
// The results of the races finished so far, one "result ..." block each.
const std::vector<std::string> &server_results();
