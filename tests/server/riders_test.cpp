// Who rides a race through the server: a rider who changes its description during a
// race, and one who joins while a race is under way.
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

// A rider who changes bike number and name during a race is named so in that race's
// results at once, and the others are told the new description with the next race's
// riders (a race under way has no message for it).
TEST_F(NetRaceTest, ChangedDescriptionReachesTheResultsAndTheNextRace)
{
    start_clean_race(1, 2);
    add_clients(2, 40);
    const char *renamed = "rm125||||\n77\nRenamed";
    bool sent = false;
    ASSERT_TRUE(run_until(
        [&] {
            NetClient &n = clients[1]->core;
            if (!sent && n.state == NET_RACING && clients[1]->frame > n.start_frame + 128) {
                EXPECT_TRUE(net_client_rider_update(&n, renamed));
                sent = true;
            }
            return !server_results().empty();
        },
        128 * 60));
    std::string results = read_file(server_home + "/results.txt");
    EXPECT_NE(results.find("\n  77 |        rm125 |    1 |   0:"), std::string::npos) << results;
    EXPECT_EQ(results.find(" 11 | "), std::string::npos) << results;
    EXPECT_NE(server_results()[0].find("name=Renamed\n"), std::string::npos) << server_results()[0];

    clients[0]->descriptions.clear();
    ASSERT_TRUE(run_until([&] { return clients[0]->race_starts == 2; }, 128 * 20));
    EXPECT_EQ(clients[0]->descriptions[clients[1]->core.position], renamed);
}

// A rider who joins while a race is under way watches it from the warm-up (own
// position 160) with the field as it started: the slot it is given may be that of a
// rider who left, and the field's description of that slot is still the leaver's.
// It is not in that race's results; the next race has it in the field.
TEST_F(NetRaceTest, RiderJoiningDuringARaceWatchesFromTheWarmUp)
{
    start_clean_race(2, 2);
    add_clients(3, 40);
    TestClient *leaver = clients[2];
    int left_slot = NET_NO_CLIENT;
    ASSERT_TRUE(run_until(
        [&] {
            NetClient &n = leaver->core;
            if (n.state == NET_RACING && leaver->frame > n.start_frame + 128 * 2) {
                left_slot = n.position;
                net_client_leave(&n, ticks / 128.0);
            }
            return server_client_count() == 2;
        },
        128 * 30));
    ASSERT_NE(left_slot, NET_NO_CLIENT);
    add_clients(1, 40);
    TestClient *late = clients[3];
    ASSERT_TRUE(run_until([&] { return late->core.state == NET_RACING; }, 128 * 10));
    EXPECT_EQ(late->core.position, NET_NO_CLIENT);
    ASSERT_EQ(late->descriptions.size(), 3u);
    EXPECT_EQ(late->descriptions[left_slot], "rm125||||\n12\nRider 2");
    for (const auto &[slot, d] : late->descriptions)
        EXPECT_EQ(d.find("Rider 3"), std::string::npos) << slot;

    ASSERT_TRUE(run_until([&] { return !server_results().empty(); }, 128 * 60));
    EXPECT_GT(late->lag_count, 0) << "the riders still in reach the one watching";
    std::string results = read_file(server_home + "/results.txt");
    EXPECT_NE(results.find(" 12 | "), std::string::npos) << results;
    EXPECT_EQ(results.find(" 13 | "), std::string::npos) << results;

    // The next race: the newcomer rides in it, in the slot it was given.
    ASSERT_TRUE(run_until([&] { return late->race_starts == 2; }, 128 * 20));
    EXPECT_NE(late->core.position, NET_NO_CLIENT);
    EXPECT_EQ(clients[0]->descriptions[late->core.position], "rm125||||\n13\nRider 3");
}

// A client whose clock runs two seconds behind the server's (a machine short of
// processor time) sends states stamped two seconds old, but sends them: the server
// keeps it in the race until it finishes instead of counting it gone.
TEST_F(NetRaceTest, RiderWithALateClockIsNotCountedGone)
{
    start_clean_race(1, 60);
    add_clients(2, 40);
    TestClient *late = clients[1];
    bool set_back = false;
    ASSERT_TRUE(run_until(
        [&] {
            NetClient &n = late->core;
            if (!set_back && n.state == NET_RACING && late->frame > n.start_frame + 128) {
                late->frame -= 256;
                set_back = true;
            }
            return !server_results().empty();
        },
        128 * 60));
    ASSERT_TRUE(set_back);
    std::string results = read_file(server_home + "/results.txt");
    EXPECT_NE(results.find(" 10 | "), std::string::npos) << results;
    EXPECT_NE(results.find(" 11 | "), std::string::npos) << results;
    EXPECT_EQ(results.find("DNF"), std::string::npos) << results;
}

// Every rider leaves before anyone finishes: the race ends with its result lines in
// the log, but, as the game keeps its results file, nothing is written and the
// series does not count it.
TEST_F(NetRaceTest, RaceNobodyFinishedIsNoEventOfTheSeries)
{
    start_clean_race(2, 60);
    add_clients(2, 40);
    ASSERT_TRUE(run_until(
        [&] {
            for (TestClient *t : clients) {
                NetClient &n = t->core;
                if (n.state == NET_RACING && t->frame > n.start_frame + 256)
                    net_client_leave(&n, ticks / 128.0);
            }
            return !server_results().empty();
        },
        128 * 30));
    EXPECT_FALSE(std::filesystem::exists(server_home + "/results.txt"));
    EXPECT_FALSE(std::filesystem::exists(server_home + "/online.series"));
    EXPECT_FALSE(std::filesystem::exists(server_home + "/online.series_standings"));
}
