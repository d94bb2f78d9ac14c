// The real sockets, briefly, on 127.0.0.1: riders reach the race through the lossy
// relay, and ruttmoor-server tells its riders it is going when it is stopped.
#include <cstring>
#include <random>
#include <thread>

#include "net/transport.h"
#include "tests/server/net_race.h"
#include "tests/support/process.h"

namespace
{

int some_port()
{
    std::random_device r;
    return 30000 + (int)(r() % 20000);
}

double now_seconds()
{
    return vrak_time_to_seconds(vrak_clock());
}

// Two riders through the relay (2 % loss, 20 ms +- 10 ms, 5 % duplicates) to a
// server in this process: both get into the race and see each other's states. The
// relay ends by itself once they have gone quiet.
TEST_F(NetRaceTest, RidersReachTheRaceThroughTheLossyRelay)
{
    int server_port = some_port(), relay_port = server_port + 1;
    ServerConfig c;
    c.tracks = {"millbrook"};
    c.port = server_port;
    c.bind = "127.0.0.1";
    c.lobby = 0.5;
    c.warmup = 1;
    c.home = server_home;
    c.quiet = true;
    double t0 = now_seconds();
    ASSERT_TRUE(server_start(c, net_udp_transport(), t0));
    ProcessResult relay;
    std::thread relay_thread([&] {
        relay = run_process(std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor-relay",
                            {"--listen", std::to_string(relay_port), "--server",
                             std::to_string(server_port), "--loss", "2", "--delay", "20",
                             "--jitter", "10", "--duplicate", "5", "--seed", "3", "--seconds",
                             "3.5", "--idle", "1"},
                            {}, 0, 15);
    });
    NetClient riders[2];
    int states[2] = {};
    for (int i = 0; i < 2; i++) {
        NetClientEvents e;
        e.user = &states[i];
        e.peer_state = [](void *u, const NetStateEntry &) { ++*(int *)u; };
        e.clock = nullptr;
        std::string d = "rm125||||\n" + std::to_string(i + 1) + "\nUdp " + std::to_string(i);
        ASSERT_TRUE(net_client_open(&riders[i], net_udp_transport(),
                                    vrak_loopback_address(VRAK_IPV4, relay_port), d.c_str(), "", e,
                                    t0));
    }
    // At most 8 s (a lost packet of the set-up is sent again a second later), in
    // steps of 2 ms.
    for (int k = 0; k < 4000 && now_seconds() - t0 < 8; k++) {
        double now = now_seconds();
        server_step(now);
        int32_t frame = (int32_t)((now - t0) * 128);
        bool done = true;
        for (int i = 0; i < 2; i++) {
            net_client_step(&riders[i], now, frame);
            net_client_send_state(&riders[i], frame & ~3, ReplayState{});
            done &= riders[i].state == NET_RACING && states[i] > 10;
        }
        if (done)
            break;
        vrak_sleep(0, 2000);
    }
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(riders[i].state, NET_RACING);
        EXPECT_GT(states[i], 10) << "the other rider's states";
        net_client_close(&riders[i]);
    }
    relay_thread.join();
    EXPECT_EQ(relay.status, 0) << relay.err;
    EXPECT_NE(relay.out.find("relay clients=2"), std::string::npos) << relay.out;
}

// SIGTERM: every rider hears DISCONNECTED, the server says so in its log and ends
// with status 0. Bad command lines are refused with a reason.
TEST_F(NetRaceTest, TheServerProgramEndsCleanlyOnSigterm)
{
    std::string program = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor-server";
    int port = some_port();
    ProcessResult server;
    std::thread server_thread([&] {
        server = run_process(program,
                             {"--port", std::to_string(port), "--bind", "127.0.0.1", "--tracks",
                              "millbrook", "--laps", "1", "--home", server_home, "--lobby", "0.2"},
                             {"QK_HOME=" + data}, 2.5, 15);
    });
    NetClient rider;
    bool disconnected = false;
    NetClientEvents e;
    e.user = &disconnected;
    e.message = [](void *u, const char *text) {
        if (strcmp(text, "Disconnected\n") == 0)
            *(bool *)u = true;
    };
    double t0 = now_seconds();
    ASSERT_TRUE(net_client_open(&rider, net_udp_transport(), vrak_loopback_address(VRAK_IPV4, port),
                                "rm125||||\n1\nS", "", e, t0));
    for (int k = 0; k < 3000 && !disconnected && now_seconds() - t0 < 6; k++) {
        net_client_step(&rider, now_seconds(), 0);
        vrak_sleep(0, 2000);
    }
    server_thread.join();
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(server.status, 0) << server.err;
    EXPECT_NE(server.out.find("rider 0 (S) joined"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("stopped after"), std::string::npos) << server.out;

    struct Bad {
        std::vector<std::string> args;
        const char *says;
    };
    const Bad bad[] = {
        {{"--port", "70000", "--tracks", "millbrook"}, "bad value '70000' for 'port'"},
        {{"--port", "19800", "--laps", "2"}, "no track to race on"},
        {{"--riders", "161", "--tracks", "millbrook"}, "bad value '161' for 'riders'"},
        {{"--tracks", "millbrook", "--color", "red"}, "unknown option 'color'"},
        {{"--tracks", "millbrook", "--laps"}, "missing value for '--laps'"},
        {{"--config", server_home + "/none.conf"}, "can't read"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.says);
        ProcessResult r = run_process(program, b.args, {}, 0, 10);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
}

} // namespace
