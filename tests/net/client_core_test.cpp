// The client against a server played by the test on the in-process loopback: what
// it does with a wrong version, a short state packet, reliable messages out of
// order, and a race on a track that differs from the server's.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/discovery.h"
#include "core/messages.h"
#include "net/client.h"
#include "net/client_core.h"
#include "net/loopback.h"
#include "net/protocol.h"
#include "race/race.h"
#include "sim/world.h"
#include "tests/support/temp_home.h"
#include "track/track.h"

namespace
{

struct Seen {
    std::vector<std::string> messages;
    std::vector<NetStateEntry> states;
    std::vector<std::string> texts;
};

class ClientCore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        net_loopback_reset();
        VrakAddress a = vrak_loopback_address(VRAK_IPV4, 19800);
        server = net_loopback_transport()->open(&a);
        NetClientEvents e;
        e.user = &seen;
        e.message = [](void *u, const char *t) { ((Seen *)u)->messages.push_back(t); };
        e.peer_state = [](void *u, const NetStateEntry &s) { ((Seen *)u)->states.push_back(s); };
        e.text = [](void *u, const char *t) { ((Seen *)u)->texts.push_back(t); };
        ASSERT_TRUE(
            net_client_open(&client, net_loopback_transport(), a, "rm125||||\n1\nT", "", e, 0));
        step();
        net_loopback_transport()->local_address(client.endpoint, &client_at);
    }
    void TearDown() override
    {
        net_client_close(&client);
        net_loopback_reset();
    }
    void step()
    {
        now += 1.0 / 128;
        net_loopback_step();
        net_client_step(&client, now, frame++);
    }
    void from_server(const uint8_t *d, int n)
    {
        net_loopback_transport()->send(server, d, n, &client_at);
        step();
    }
    bool said(const char *text) const
    {
        for (const std::string &m : seen.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Walks the client into the racing state of race 1 at position 0.
    void to_racing()
    {
        uint8_t d[NET_DATAGRAM_MAX];
        from_server(d, net_write_connect_reply(d, {1000, 77, NET_SERVER_VERSION}));
        NetRaceInfo info{1, 0, 2, 500, {}, {(const uint8_t *)"t", 1}};
        from_server(d, net_write_race_info(d, info));
        from_server(d, net_write_rider(d, PKT_RACE_START, {1, 0, {}}));
        from_server(d, net_write_time_sync(d, {1, 100, 0}));
        ASSERT_EQ(client.state, NET_RACING);
    }

    NetClient client;
    Seen seen;
    int server = -1;
    VrakAddress client_at{};
    double now = 0;
    int32_t frame = 1;
};

TEST_F(ClientCore, AServerOfAnotherVersionIsLeft)
{
    uint8_t d[16];
    from_server(d, net_write_connect_reply(d, {1000, 77, 7}));
    EXPECT_TRUE(said("Server version does not match client version"));
    EXPECT_EQ(client.state, NET_LEAVING);
    for (int i = 0; i < 128 * 4; i++)
        step();
    EXPECT_FALSE(net_client_connected(&client));
}

// A state packet announcing three entries holds two: both are used, the rest is
// dropped with a message, and the clock still follows the server.
TEST_F(ClientCore, AShortStatePacketUsesTheEntriesItHolds)
{
    to_racing();
    NetStateEntry entries[3] = {{1, 0, 90, {}}, {2, 0, 91, {}}, {3, 0, 92, {}}};
    uint8_t d[NET_DATAGRAM_MAX];
    int n = net_write_server_state(d, {1, 140, 0}, entries, 3);
    from_server(d, n - NET_STATE_ENTRY_SIZE);
    ASSERT_EQ(seen.states.size(), 2u);
    EXPECT_EQ(seen.states[0].slot, 1);
    EXPECT_EQ(seen.states[1].slot, 2);
    EXPECT_TRUE(said("State packet too small"));
    EXPECT_EQ(client.server_frame, 140);
}

// Reliable 5 while 3 is expected waits; 3 and 4 bring it in, in order; a repeat of
// any of them is acknowledged again but not applied again.
TEST_F(ClientCore, ReliableMessagesAreAppliedOnceAndInOrder)
{
    to_racing();
    client.reliable.expected = 3;
    uint8_t d[NET_DATAGRAM_MAX];
    auto text = [&](uint32_t seq) {
        std::string t = "m" + std::to_string(seq);
        from_server(d, net_write_server_reliable(
                           d, {0, 0, seq, REL_TEXT, {(const uint8_t *)t.data(), (int)t.size()}}));
    };
    text(5);
    EXPECT_TRUE(seen.texts.empty());
    text(3);
    text(5);
    text(3);
    text(4);
    text(4);
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"m3", "m4", "m5"}));
    EXPECT_EQ(client.reliable.expected, 6u);
    // Every one was acknowledged, repeats too.
    int acks = 0;
    uint8_t in[NET_DATAGRAM_MAX];
    VrakAddress from;
    for (int i = 0; i < 1000; i++) {
        int m = net_loopback_transport()->receive(server, in, sizeof in, &from);
        if (m < 0)
            break;
        acks += in[0] == PKT_RELIABLE_ACK;
    }
    EXPECT_EQ(acks, 6);
}

// The game's client on a track whose files differ from the server's: the race is
// set up, then the client leaves with the modification message.
class ModifiedTrack : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(copy_packed_game_data());
        data_reset();
        discover_tracks_and_demos();
        ASSERT_TRUE(create_physics_world());
        race_clear_slots();
        net_loopback_reset();
        message_log_clear();
    }
    void TearDown() override
    {
        net_client_start(net_null_transport());
        net_loopback_reset();
        free_racers();
        free_track();
        race_set_track_loaded(false);
        destroy_physics_world();
        TempHomeTest::TearDown();
    }
};

TEST_F(ModifiedTrack, TheRaceIsSetUpAndThenLeft)
{
    VrakAddress a = vrak_loopback_address(VRAK_IPV4, 19800);
    int server = net_loopback_transport()->open(&a);
    net_client_start(net_loopback_transport());
    ASSERT_TRUE(net_connect("127.0.0.1:19800"));
    network_step();
    uint8_t d[NET_DATAGRAM_MAX];
    VrakAddress client_at;
    ASSERT_GT(net_loopback_transport()->receive(server, d, sizeof d, &client_at), 0);
    auto send = [&](int n) {
        net_loopback_transport()->send(server, d, n, &client_at);
        net_loopback_step();
        network_step();
    };
    send(net_write_connect_reply(d, {1000, 77, NET_SERVER_VERSION}));
    NetRaceInfo info{1, 0, 2, 500, {}, {(const uint8_t *)"fernbottom", 10}};
    info.hash[0] = 1; // not the hash of the track as this game has it
    send(net_write_race_info(d, info));
    send(net_write_rider(d, PKT_RACE_START, {1, 0, {}}));
    EXPECT_TRUE(race_track_loaded());
    EXPECT_STREQ(track_directory(), "fernbottom");
    EXPECT_NE(race_state().racers[0], nullptr);
    bool said = false;
    for (const auto &line : message_log().lines)
        said |= strstr(line, "Client track modified - does not match server's track "
                             "(fernbottom)") != nullptr;
    EXPECT_TRUE(said);
}

} // namespace
