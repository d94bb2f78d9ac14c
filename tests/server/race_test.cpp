// Whole races through the server, on a clean and on a bad network.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/server/net_race.h"

static std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line of results.txt for a plate ("" when there is none).
static std::string results_line(const std::string &results, const std::string &plate)
{
    std::istringstream lines(results);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(" " + plate + " | ") != std::string::npos && line.find(" | ") < 6)
            return line;
    return "";
}

class RaceThroughServer : public NetRaceTest, public ::testing::WithParamInterface<NetConditions>
{
};

// Eight riders race two laps; each sends three chat lines on the way. Every client
// ends with the server's results order, every reliable message arrives exactly
// once, and the peers' states lag by about the network's delay.
TEST_P(RaceThroughServer, EveryClientAgreesWithTheServersResults)
{
    const NetConditions &conditions = GetParam();
    ServerConfig c;
    c.laps = 2;
    c.warmup = 3;
    c.lobby = 5;  // time for every rider to get in through a lossy network
    c.pause = 60; // no second race while the last messages arrive
    start_server(c, conditions);
    add_clients(8, 40);

    bool finished = run_until(
        [&] {
            for (TestClient *t : clients) {
                NetClient &n = t->core;
                // Three chat lines during the race, two seconds apart.
                if (n.state == NET_RACING && t->chats_sent < 3 &&
                    t->frame > n.start_frame + 256 * (t->chats_sent + 1)) {
                    std::string line = "line " + std::to_string(t->chats_sent) + " from " +
                                       std::to_string(t->index);
                    EXPECT_TRUE(net_client_chat(&n, line.c_str()));
                    t->chats_sent++;
                }
            }
            return !server_results().empty();
        },
        128 * 240);
    ASSERT_TRUE(finished) << "the race did not finish within 4 simulated minutes";
    // What is still on the way (the last gate times, resent chat) arrives meanwhile.
    for (int i = 0; i < 128 * 20; i++)
        tick();

    // The server's order: the riders by pace, fastest (client 0) first.
    std::vector<int> expected, server_order;
    for (TestClient *t : clients)
        expected.push_back(t->core.position);
    std::istringstream lines(server_results()[0]);
    std::string line;
    while (std::getline(lines, line)) {
        int place, slot;
        ASSERT_EQ(sscanf(line.c_str(), "result %d slot=%d", &place, &slot), 2) << line;
        server_order.push_back(slot);
    }
    EXPECT_EQ(server_order, expected);

    std::string results = read_file(server_home + "/results.txt");
    for (TestClient *t : clients)
        EXPECT_NE(results.find(" " + std::to_string(10 + t->index) + " | "), std::string::npos)
            << "plate " << 10 + t->index << " missing from:\n"
            << results;

    int total_gates = 0;
    for (TestClient *t : clients)
        total_gates += t->gates_sent;
    EXPECT_EQ(server_stats().gate_times, total_gates);
    EXPECT_EQ(server_stats().texts, 24);
    for (TestClient *t : clients) {
        SCOPED_TRACE("client " + std::to_string(t->index));
        EXPECT_EQ(client_order(*t), expected);
        EXPECT_EQ(t->core.stats.texts, 24) << "every chat line once";
        EXPECT_EQ(t->core.stats.gate_times, total_gates - t->gates_sent)
            << "every peer's gate time once";
        EXPECT_EQ(t->core.stats.bad_states, 0);
        ASSERT_GT(t->lag_count, 0);
        // A state travels rider -> server -> client, and each client's clock was set
        // by a sync that took one delay: the view lags by about two delays (each
        // within the jitter), plus up to a relay period of 4 ticks.
        double lag = (double)t->lag_sum / t->lag_count;
        if (getenv("NET_RACE_LOG"))
            printf("client %d: peers' states lag %.1f ticks\n", t->index, lag);
        EXPECT_GE(lag, 2 * (conditions.delay - conditions.jitter) - 1);
        EXPECT_LE(lag, 2 * (conditions.delay + conditions.jitter) + 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, RaceThroughServer,
                         ::testing::Values(NetConditions{"clean", 0, 0, 0, 0},
                                           // 10 % loss, 100 ms +- 30 ms, 1 % duplicates
                                           NetConditions{"lossy", 0.10, 13, 4, 0.01}),
                         [](const auto &info) { return std::string(info.param.name); });

// A rider one lap down misses a gate of its first lap, passes the lap's end before
// the winner finishes, then goes back for the gate it missed and passes the lap's
// end again after the winner: its own gate check has it flagged. Its client sends
// the gates from the one collected on again, so the server takes the new lap time,
// counts the rider finished and ends the race while both still send their states.
TEST_F(NetRaceTest, RiderGoingBackForAMissedGateFinishesOnTheServer)
{
    start_clean_race(2, 60);
    add_clients(2, 40);
    TestClient *lapped = clients[1];
    lapped->ticks_per_gate = 1 << 24; // its gates come from the plan below

    int32_t lap_end = 0, missed = 0; // known once the server has loaded the track
    std::vector<int32_t> times;
    int32_t passed = 0;
    bool back = false, flagged = false;
    bool over = run_until(
        [&] {
            NetClient &n = lapped->core;
            if (n.state != NET_RACING || n.position == NET_NO_CLIENT || last_gate == 0)
                return false;
            lap_end = (int32_t)lap_end_gate(1);
            missed = lap_end - 2;
            int32_t t = lapped->frame - n.start_frame;
            // The first lap at 50 ticks a gate, ended well before the winner's end
            // (22 gates at 40 ticks); gate `missed` is left without a time.
            if (!back && passed <= lap_end && t >= 50 * (passed + 1)) {
                times.push_back(passed == missed ? -1 : lapped->frame);
                passed++;
            }
            // Back for the missed gate once the winner is through, then the last
            // two gates of the lap again, 50 ticks apart.
            int32_t again = 40 * (last_gate + 1) + 200;
            if (!back && passed == lap_end + 1 && t >= again) {
                back = true;
                passed = missed + 1;
                times[missed] = lapped->frame;
            } else if (back && !flagged && t >= again + 50 * (passed - missed)) {
                times[passed] = lapped->frame;
                passed++;
                flagged = passed == lap_end + 1;
            }
            net_client_gates(&n, passed, times.data(), (int32_t)times.size());
            return !server_results().empty();
        },
        128 * 60);
    ASSERT_TRUE(flagged) << "the plan did not run";
    ASSERT_TRUE(over) << "the server never ended the race";

    std::istringstream lines(server_results()[0]);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_NE(first.find("slot=" + std::to_string(clients[0]->core.position) + " "),
              std::string::npos)
        << first;
    EXPECT_NE(second.find(" gates=" + std::to_string(lap_end + 1) + " "), std::string::npos)
        << second;
    std::string results = read_file(server_home + "/results.txt");
    std::string line = results_line(results, "11");
    EXPECT_NE(line, "") << results;
    EXPECT_EQ(line.find("DNF"), std::string::npos) << "the lapped rider finished:\n" << results;
}

// The server's own result lines name every rider of the race, a rider who never
// reached a gate and left before the end among them; so does results.txt, which
// marks that rider "DNF", and the series counts the race with that rider last.
TEST_F(NetRaceTest, ResultsNameRidersWhoLeftBeforeTheEnd)
{
    start_clean_race(1, 60);
    add_clients(3, 40);
    TestClient *stuck = clients[2];
    stuck->ticks_per_gate = 1 << 24; // never reaches a gate
    bool over = run_until(
        [&] {
            NetClient &n = stuck->core;
            if (n.state == NET_RACING && stuck->frame > n.start_frame + 128 * 5)
                net_client_leave(&n, ticks / 128.0);
            return !server_results().empty();
        },
        128 * 60);
    ASSERT_TRUE(over);
    const std::string &block = server_results()[0];
    for (int i = 0; i < 3; i++)
        EXPECT_NE(block.find("name=Rider " + std::to_string(i) + "\n"), std::string::npos) << block;
    std::string results = read_file(server_home + "/results.txt");
    for (const char *plate : {"10", "11"}) {
        std::string line = results_line(results, plate);
        EXPECT_NE(line, "") << plate << " missing:\n" << results;
        EXPECT_EQ(line.find("DNF"), std::string::npos) << results;
    }
    EXPECT_NE(results_line(results, "12").find("|        DNF |"), std::string::npos) << results;

    // The series: three entrants by number in finishing order, the game's player
    // column last.
    EXPECT_NE(read_file(server_home + "/online.series").find("3 expert\n10 11 12\n1\n"),
              std::string::npos)
        << read_file(server_home + "/online.series");
    EXPECT_EQ(read_file(server_home + "/online.series_standings"), "1 2 3 4 \n");
}

// Clients hear from the server at least once a second while it only waits (a long
// lobby, the pause after a race), so none takes the quiet for a server gone; one
// that stops hearing the race's states while it runs gives up within a few seconds.
TEST_F(NetRaceTest, AWaitingServerKeepsItsClientsAndAGoneOneIsGivenUp)
{
    ServerConfig c;
    c.laps = 1;
    c.warmup = 3;
    c.lobby = 25; // longer than any client waits in silence
    c.pause = 30;
    start_server(c, NetConditions{"clean", 0, 0, 0, 0});
    add_clients(2, 30);
    ASSERT_TRUE(run_until([&] { return !server_results().empty(); }, 128 * 120));
    for (int i = 0; i < 128 * 25; i++)
        tick();
    for (TestClient *t : clients) {
        SCOPED_TRACE("client " + std::to_string(t->index));
        EXPECT_TRUE(net_client_connected(&t->core));
        for (const std::string &m : t->messages)
            EXPECT_EQ(m.find("Lost contact"), std::string::npos) << m;
    }

    // The next race runs; then nothing gets through to or from the server.
    int32_t first_race = clients[0]->core.race_id;
    ASSERT_TRUE(run_until(
        [&] {
            const NetClient &n = clients[0]->core;
            return n.race_id > first_race && n.state == NET_RACING;
        },
        128 * 60));
    for (int i = 0; i < 128; i++)
        tick();
    net_loopback_set_fate(
        [](void *, const VrakAddress *, const VrakAddress *, const void *, int) { return -1; },
        nullptr);
    int gone_after = 0;
    while (net_client_connected(&clients[0]->core) && gone_after < 128 * 20) {
        tick();
        gone_after++;
    }
    EXPECT_FALSE(net_client_connected(&clients[0]->core));
    EXPECT_LE(gone_after, 128 * (NET_STREAM_LOST_SECONDS + 1));
    ASSERT_FALSE(clients[0]->messages.empty());
    EXPECT_EQ(clients[0]->messages.back(), "Lost contact with server\n");
}
