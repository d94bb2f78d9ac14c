// Races through the game server in one process: the server and a few client cores
// on the in-process loopback, in simulated time (one loopback step per tick). The
// clients ride no physics: each sends a made-up state every 4 ticks and passes the
// gates of the track at its own steady pace, so the finishing order is known.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "net/client_core.h"
#include "net/loopback.h"
#include "race/order.h"
#include "race/race.h"
#include "server/server.h"
#include "tests/support/temp_home.h"
#include "track/gates.h"

// What the network does to each datagram, seeded.
struct NetConditions {
    const char *name;
    double loss;       // 0..1
    int delay, jitter; // ticks
    double duplicate;  // 0..1
};

struct TestClient {
    NetClient core;
    int index = 0;
    int32_t frame = 0;
    int ticks_per_gate = 0;
    int gates_sent = 0;
    bool race_over = false;
    std::vector<std::string> messages;
    std::map<int, std::map<int, int32_t>> gates; // slot -> gate -> frame, peers' as told
    int64_t lag_sum = 0;
    int lag_count = 0;
    int chats_sent = 0;
    std::vector<std::string> texts;
    bool deaf = false;                       // sends its states but reads nothing
    std::map<int, std::string> descriptions; // RIDER_INFO of the race, by slot
    int race_starts = 0;
};

class NetRaceTest : public TempHomeTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server on the loopback with the conditions given.
    void start_server(ServerConfig config, const NetConditions &net);
    // A clean network and a race of the laps given after a 1 s lobby and a 3 s
    // warm-up, the next race pause seconds after the last rider's end.
    void start_clean_race(int laps, double pause);
    // Connects n clients; client i passes a gate every base + 2 i ticks.
    void add_clients(int n, int base);
    // One tick of the loopback, the server and every client. now is the tick's time.
    void tick();
    // Ticks until done() or the limit; false when the limit was reached.
    template <typename Done> bool run_until(Done done, int limit_ticks)
    {
        for (int i = 0; i < limit_ticks; i++) {
            if (done())
                return true;
            tick();
        }
        return done();
    }
    // The running order a client knows from its gate times and its own: slots by
    // gates passed, then time.
    std::vector<int> client_order(const TestClient &c) const;

    static int fate(void *user, const VrakAddress *, const VrakAddress *, const void *, int);

    ServerConfig config;
    NetConditions net{};
    std::mt19937 random{1234};
    std::vector<TestClient *> clients;
    int ticks = 0;
    int last_gate = 0; // race gate index of the finish
    std::string server_home;
};
