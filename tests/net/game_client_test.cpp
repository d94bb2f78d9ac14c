// The game's own client (net/client.h) with the race behind it, against a server
// played by the test on the in-process loopback, in simulated time: the way into a
// race and the riding with a peer, every way a connection ends (each leaves the
// game free to race offline and to connect again), an online race recorded and
// played back offline, and a hostile server's stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/bike_setup.h"
#include "core/discovery.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/client.h"
#include "net/client_core.h"
#include "net/loopback.h"
#include "net/protocol.h"
#include "net/transport.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/replay.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "sim/world.h"
#include "tests/support/temp_home.h"
#include "track/track.h"

namespace
{

int64_t fake_us;

VrakTime fake_clock()
{
    return VrakTime{(long)(fake_us / 1000000), (long)(fake_us % 1000000)};
}

void fake_sleep(long seconds, long micros)
{
    fake_us += (int64_t)seconds * 1000000 + micros;
}

double now_seconds()
{
    return fake_us * 1e-6;
}

constexpr const char *TRACK = "fernbottom";
constexpr uint32_t CLIENT_ID = 3, TOKEN = 0x5eed1e;
constexpr int PEER = 0; // the peer's slot; the local rider gets slot 1

// The server's side, as the test plays it: it answers each step of the way in,
// then relays the peer's states and the clock. Each member below changes one answer.
struct FakeServer {
    int endpoint = -1;
    VrakAddress client{};
    bool known = false;

    bool full = false;
    uint32_t version = NET_SERVER_VERSION;
    std::string password;
    uint8_t hash[NET_HASH_SIZE] = {};
    int position = 1; // NET_NO_CLIENT: warm-up
    std::string peer_description = "rm125||||\n7\nPeer";
    bool dead = false; // killed: nothing goes out, nothing is read

    int32_t race_id = 1, start_frame = 3 * 128, laps = 1;
    int32_t frame = 0;
    bool race_set_up = false, ready = false;
    uint32_t next_sequence = 0;
    // The peer's state for a server frame, when it has one to send.
    std::function<bool(int32_t frame, ReplayState *state)> peer_state;
    int32_t peer_sent = -1; // newest frame of the peer sent

    std::vector<NetClientState> states; // from the client
    std::vector<NetGateTime> gates;     // from the client
    std::vector<std::string> texts;     // chat from the client

    void send(const uint8_t *data, int length)
    {
        if (!dead && known && length > 0)
            net_loopback_transport()->send(endpoint, data, length, &client);
    }

    void reliable(int inner, const uint8_t *payload, int length)
    {
        uint8_t out[NET_DATAGRAM_MAX];
        NetReliable r{0, 0, next_sequence++, inner, {payload, length}};
        send(out, net_write_server_reliable(out, r));
    }

    void handle(const uint8_t *in, int n)
    {
        uint8_t out[NET_DATAGRAM_MAX];
        switch (in[0]) {
        case PKT_CONNECT:
            if (full)
                send(out, net_write_server_full(out));
            else
                send(out, net_write_connect_reply(out, {CLIENT_ID, TOKEN, version}));
            return;
        case PKT_CLIENT_INFO: {
            NetClientInfo info;
            if (!net_read_client_info(in, n, &info))
                return;
            if (info.proof != net_password_proof(password.c_str(), TOKEN)) {
                send(out, net_write_server_message(out, "Wrong password"));
                return;
            }
            race_set_up = true;
            frame = 0;
            NetRaceInfo r{race_id, 0, laps, start_frame, {}, {(const uint8_t *)TRACK, 10}};
            memcpy(r.hash, hash, NET_HASH_SIZE);
            send(out, net_write_race_info(out, r));
            return;
        }
        case PKT_TRACK_ACK: {
            NetRider r{race_id,
                       PEER,
                       {(const uint8_t *)peer_description.data(), (int)peer_description.size()}};
            send(out, net_write_rider(out, PKT_RIDER_INFO, r));
            return;
        }
        case PKT_RIDER_ACK: {
            NetRider r{race_id, position, {}};
            send(out, net_write_rider(out, PKT_RACE_START, r));
            return;
        }
        case PKT_READY:
            ready = true;
            send(out, net_write_time_sync(out, {race_id, frame, 0}));
            return;
        case PKT_STATE: {
            NetClientState s;
            if (net_read_client_state(in, n, &s))
                states.push_back(s);
            return;
        }
        case PKT_RELIABLE: {
            NetReliable m;
            if (!net_read_client_reliable(in, n, &m))
                return;
            send(out, net_write_server_ack(out, m.sequence));
            NetGateTime g;
            int32_t id;
            if (m.inner == REL_GATES && net_read_gate(m.payload, &id, &g))
                gates.push_back(g);
            if (m.inner == REL_TEXT)
                texts.emplace_back((const char *)m.payload.data, m.payload.length);
            return;
        }
        default:
            return;
        }
    }

    void step()
    {
        uint8_t in[NET_DATAGRAM_MAX];
        for (int i = 0; i < 256; i++) {
            VrakAddress from;
            int n = net_loopback_transport()->receive(endpoint, in, sizeof in, &from);
            if (n < 0)
                break;
            if (dead || n < 1)
                continue;
            client = from;
            known = true;
            handle(in, n);
        }
        if (race_set_up)
            frame++;
        if (!ready || frame % 4 != 0)
            return;
        uint8_t out[NET_DATAGRAM_MAX];
        NetStateEntry e{PEER, 0, 0, {}};
        int count = 0;
        if (peer_state && peer_state(frame, &e.state)) {
            e.frame = frame;
            peer_sent = frame;
            count = 1;
        }
        int32_t echo = states.empty() ? 0 : states.back().frame;
        send(out, net_write_server_state(out, {race_id, frame, echo}, &e, count));
    }
};

bool message_shown(const std::string &text)
{
    for (const auto &line : message_log().lines)
        if (text == line)
            return true;
    return false;
}

class NetGameClient : public TempHomeTest
{
  protected:
    FakeServer server;
    std::function<void()> before_step; // the local rider's controls, per tick

    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(copy_packed_game_data());
        data_reset();
        settings_reset();
        bike_setup_reset();
        settings_edit().demo_backups = 0;
        startup_options_edit().password.clear();
        ASSERT_TRUE(discover_tracks_and_demos());
        ASSERT_TRUE(create_physics_world());
        race_clear_slots();
        fake_us = 1000000;
        vrak_set_clock_hooks(fake_clock, fake_sleep);
        // The track as this game has it: the server names its hash.
        ASSERT_TRUE(offline_race());
        memcpy(server.hash, track_hash(), NET_HASH_SIZE);
        net_loopback_reset();
        net_client_start(net_loopback_transport());
        VrakAddress at{};
        at.family = VRAK_IPV4;
        at.port = NET_DEFAULT_PORT;
        server.endpoint = net_loopback_transport()->open(&at);
        ASSERT_GE(server.endpoint, 0);
        message_log_clear();
    }

    void TearDown() override
    {
        net_client_start(net_null_transport());
        net_loopback_reset();
        stop_demo_files();
        free_racers();
        free_track();
        race_set_track_loaded(false);
        destroy_physics_world();
        vrak_set_clock_hooks(nullptr, nullptr);
        startup_options_edit().password.clear();
        TempHomeTest::TearDown();
    }

    // A race ridden here alone on the track: what the game does after a connection.
    static bool offline_race()
    {
        int lineup[RACER_SLOTS] = {};
        lineup[0] = LINEUP_LOCAL;
        return new_race({.track = TRACK, .lineup = lineup, .laps = 1});
    }

    // One tick as the main loop runs it: the network, then the game step unless
    // the server's clock has not come that far.
    void tick()
    {
        fake_us += 1000000 / TICK_RATE;
        net_loopback_step();
        server.step();
        network_step();
        if (net_connected() && net_server_ticks() <= net_local_tick())
            return;
        if (before_step)
            before_step();
        game_step();
    }

    template <typename Done> bool run_until(Done done, double seconds)
    {
        for (int i = 0; i < seconds * TICK_RATE; i++) {
            if (done())
                return true;
            tick();
        }
        return done();
    }

    bool racing() { return net_game_client()->state == NET_RACING; }

    // A server that has forgotten every earlier client, on the same port.
    void fresh_server()
    {
        int endpoint = server.endpoint;
        server = FakeServer{};
        server.endpoint = endpoint;
        server.dead = true;
        server.step(); // what an earlier client sent is dropped
        server = FakeServer{};
        server.endpoint = endpoint;
        memcpy(server.hash, track_hash(), NET_HASH_SIZE);
    }

    void connect_and_race()
    {
        ASSERT_TRUE(net_connect("127.0.0.1"));
        ASSERT_TRUE(run_until([&] { return racing(); }, 10)) << "never got into the race";
    }
};

// Every way a connection ends: the game says why within a few seconds, is told
// once that it ended (so its menus come back), races offline as before and can
// connect again.
TEST_F(NetGameClient, EveryEndingLeavesTheGameUsable)
{
    struct Ending {
        const char *name;
        std::function<void(FakeServer &)> before; // the server as it answers
        bool mid_race;                            // the end comes once racing
        std::function<void(FakeServer &)> end;    // what ends it mid-race
        const char *message;
    };
    const Ending endings[] = {
        {"server full", [](FakeServer &s) { s.full = true; }, false, nullptr, "Server is full"},
        {"wrong password", [](FakeServer &s) { s.password = "sesame"; }, false, nullptr,
         "Wrong password"},
        {"version mismatch", [](FakeServer &s) { s.version = 7; }, false, nullptr,
         "Server version does not match client version"},
        {"modified track", [](FakeServer &s) { s.hash[0] ^= 1; }, false, nullptr,
         "Client track modified - does not match server's track (fernbottom)"},
        {"server killed", nullptr, true, [](FakeServer &s) { s.dead = true; },
         "Lost contact with server"},
        {"server stopped", nullptr, true,
         [](FakeServer &s) {
             uint8_t out[4];
             s.send(out, net_write_disconnected(out));
             s.dead = true;
         },
         "Disconnected"},
    };
    startup_options_edit().password = "guess";
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        fresh_server();
        server.password = "guess";
        if (e.before)
            e.before(server);
        message_log_clear();
        net_take_ended();
        ASSERT_TRUE(net_connect("127.0.0.1"));
        if (e.mid_race) {
            ASSERT_TRUE(run_until([&] { return racing(); }, 10));
            run_until([] { return false; }, 1);
            e.end(server);
        }
        double cause = now_seconds();
        EXPECT_TRUE(run_until([] { return !net_connected(); }, 10));
        double took = now_seconds() - cause;
        EXPECT_LE(took, 5.0) << "the game kept the dead connection for " << took << " s";
        EXPECT_TRUE(message_shown(e.message));
        EXPECT_TRUE(net_take_ended());
        EXPECT_FALSE(net_take_ended()) << "told twice";
        EXPECT_STREQ(net_client_reply(), e.message);
        EXPECT_FALSE(race_state().network);

        // Offline again: the race runs, ridden from here.
        ASSERT_TRUE(offline_race());
        int32_t from = race_state().frame;
        run_until([] { return false; }, 1);
        EXPECT_EQ(race_state().frame, from + TICK_RATE);
        EXPECT_EQ(race_state().kind[0], LocalRider);
        // And the next connection is tried at once.
        server.dead = false;
        server.full = false;
        EXPECT_TRUE(net_connect("127.0.0.1"));
        EXPECT_TRUE(net_connected());
        net_disconnect();
        EXPECT_FALSE(net_take_ended()) << "leaving by choice is not an ending to report";
    }
}

// In the field the rider's state goes out every fourth frame and the peer rides
// from its reports; in warm-up nothing is sent and the rider is told so. A peer
// whose description names no bike of ours rides the default one, and the gate
// times the server sends put the peer ahead in the running order.
TEST_F(NetGameClient, TheRiderRacesWithAPeerFromTheServersReports)
{
    for (int position : {1, (int)NET_NO_CLIENT}) {
        SCOPED_TRACE(position == 1 ? "in the field" : "warm-up");
        net_disconnect();
        fresh_server();
        server.position = position;
        server.peer_description = "nosuchbike|nosuch_rider|nosuch_bike||\n77\nStranger";
        ReplayState parked{};
        server.peer_state = [&](int32_t, ReplayState *s) {
            *s = parked;
            return true;
        };
        message_log_clear();
        ASSERT_TRUE(net_connect("127.0.0.1"));
        ASSERT_TRUE(run_until([&] { return race_state().racers[PEER] != nullptr; }, 10));
        // The peer reports standing where the race put it.
        parked = encode_state(race_state().racers[PEER]);
        ASSERT_TRUE(run_until([&] { return racing(); }, 10));
        EXPECT_TRUE(message_shown("1 laps"));

        const RaceState &race = race_state();
        const Racer *peer = race.racers[PEER];
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(race.kind[PEER], Replayed);
        EXPECT_NE(std::string(peer->model.name), "nosuchbike");
        EXPECT_NE(find_bike_model(peer->model.name), nullptr) << peer->model.name;
        EXPECT_STREQ(peer->rider_name, "Stranger");
        EXPECT_TRUE(race.network);

        run_until([] { return false; }, 3);
        EXPECT_GE(history_newest_frame(PEER), server.peer_sent - 4);
        if (position == NET_NO_CLIENT) {
            // The rider rides apart: a slot of its own, at the first gate's front row.
            ASSERT_NE(race.local_slot, NO_SLOT);
            EXPECT_NE(race.local_slot, PEER);
            EXPECT_EQ(race.kind[race.local_slot], LocalRider);
            EXPECT_TRUE(net_warmup());
            EXPECT_TRUE(race.network_warmup);
            EXPECT_TRUE(server.states.empty()) << "a warm-up rider's states went out";
            continue;
        }
        EXPECT_FALSE(net_warmup());
        EXPECT_EQ(race.local_slot, 1);
        // The Multiplayer menu's table: the peer and this rider, in slot order.
        std::vector<NetRiderRow> rows = net_rider_table();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].slot, PEER);
        EXPECT_FALSE(rows[0].own);
        EXPECT_EQ(rows[0].name, "Stranger");
        EXPECT_EQ(rows[0].number, "77");
        EXPECT_EQ(rows[1].slot, 1);
        EXPECT_TRUE(rows[1].own);
        EXPECT_EQ(rows[1].bike, race.racers[1]->model.name);
        EXPECT_EQ(race.kind[1], LocalRider);
        ASSERT_GT(server.states.size(), 3u * TICK_RATE / 4 - 4);
        for (size_t i = 1; i < server.states.size(); i++) {
            EXPECT_EQ(server.states[i].frame % 4, 0);
            EXPECT_EQ(server.states[i].frame, server.states[i - 1].frame + 4);
        }

        // The peer passed three gates, the local rider none; the server also names
        // a time for the local rider, which this game keeps for itself.
        uint8_t payload[NET_RELIABLE_PAYLOAD_MAX];
        int32_t t = server.start_frame + 64;
        NetGateTime times[] = {{PEER, 0, t}, {PEER, 1, t + 64}, {PEER, 2, t + 128}, {1, 0, t}};
        server.reliable(REL_GATES, payload,
                        net_write_gate_times(payload, server.race_id, times, 4));
        run_until([] { return false; }, 0.5);
        EXPECT_EQ(race.racers[PEER]->gates.gates_passed, 3);
        EXPECT_EQ(race.racers[1]->gates.gates_passed, 0);
        ASSERT_GE(race.order_count, 2);
        EXPECT_EQ(race.order[0].slot, PEER);
    }
}

// An online race recorded into the default demo plays back offline: the peer rides
// where its reports put it, and the server's chat comes back at its moment. The
// rider rides in warm-up, where the peers are recorded and shown a second late.
TEST_F(NetGameClient, AnOnlineRaceRecordedPlaysBackOffline)
{
    settings_edit().record.selected = 1;
    server.position = NET_NO_CLIENT;
    // The peer follows the local rider's own path a second late (nobody collides
    // with a warm-up rider).
    std::map<int32_t, ReplayState> own;
    server.peer_state = [&](int32_t frame, ReplayState *s) {
        auto it = own.find(frame - TICK_RATE);
        if (frame < server.start_frame + 3 * TICK_RATE || it == own.end())
            return false;
        *s = it->second;
        return true;
    };
    before_step = [&] {
        const RaceState &race = race_state();
        if (race.local_slot == NO_SLOT || !race.racers[race.local_slot])
            return;
        bool go = race.frame > race.start_frame;
        race_set_input(race.local_slot,
                       {.steer = 0.05f, .throttle = go ? 0.6f : 0, .clutch = go ? 1.0f : 0});
        own[race.frame] = encode_state(race.racers[race.local_slot]);
    };
    connect_and_race();
    ASSERT_TRUE(demo_recording());
    run_until([&] { return race_state().frame > server.start_frame + 5 * TICK_RATE; }, 15);
    const char *chat = "Peer: see you at the finish";
    server.reliable(REL_TEXT, (const uint8_t *)chat, (int)strlen(chat));
    int32_t chat_frame = race_state().frame;
    run_until([&] { return race_state().frame > server.start_frame + 7 * TICK_RATE; }, 15);
    EXPECT_TRUE(message_shown(chat));
    // What the peer rode, as this game posed it from its reports (not while it was
    // simulated for a moment after the rider touched it).
    std::map<int32_t, std::vector<double>> peer_at;
    auto keep_pose = [&] {
        const Racer *p = race_state().racers[PEER];
        if (p->activity > 0.25)
            return;
        const double *at = dBodyGetPosition(p->bodies[0]);
        // Shown where it was a second (less a tick) before, as warm-up does.
        peer_at[race_state().frame - (TICK_RATE - 1)] = {at[0], at[1], at[2]};
    };
    for (int i = 0; i < TICK_RATE; i++) {
        tick();
        if (race_state().frame % 8 == 0)
            keep_pose();
    }
    net_disconnect();
    stop_recording();
    ASSERT_GT(peer_at.size(), 10u);

    // Played back by a game that is not connected.
    message_log_clear();
    DemoHooks hooks;
    static std::vector<std::pair<int32_t, std::string>> shown;
    shown.clear();
    hooks.show_message = [](const char *text) { shown.push_back({race_state().frame, text}); };
    demo_set_hooks(&hooks);
    int empty[RACER_SLOTS] = {};
    ASSERT_TRUE(new_race({.track = TRACK, .lineup = empty, .laps = 1, .play_demo = true}));
    ASSERT_TRUE(demo_playing());
    const RaceState &race = race_state();
    ASSERT_NE(race.racers[PEER], nullptr);
    EXPECT_EQ(race.kind[PEER], Replayed);
    double worst = 0;
    int compared = 0;
    int32_t end = peer_at.rbegin()->first;
    while (race.frame <= end) {
        game_step();
        auto it = peer_at.find(race.frame);
        if (it == peer_at.end())
            continue;
        const double *at = dBodyGetPosition(race.racers[PEER]->bodies[0]);
        worst = std::max(worst, std::hypot(at[0] - it->second[0], at[2] - it->second[2]));
        compared++;
    }
    demo_set_hooks(nullptr);
    EXPECT_GT(compared, 10);
    EXPECT_LT(worst, 0.05) << "the peer rode elsewhere in the demo";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, chat);
    EXPECT_NEAR(shown[0].first, chat_frame, TICK_RATE / 2);
}

// A hostile server's stream played into a running race: the protocol's recorded
// datagrams, mutated, and ones made to hurt (absurd frames and slots, counts past
// the datagram, names past every limit). Nothing crashes, the race goes on, and the
// replay history never takes a frame it could overflow on.
TEST_F(NetGameClient, AHostileStreamCannotBreakTheRunningGame)
{
    std::vector<std::vector<uint8_t>> stream;
    for (const char *dir : {"tests/fuzz/corpus/netproto", "tests/fuzz/regressions/netproto"}) {
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(
                 std::string(RUTTMOOR_SOURCE_DIR) + "/" + dir, ec)) {
            std::ifstream in(f.path(), std::ios::binary);
            stream.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    }
    ASSERT_GT(stream.size(), 10u);
    auto le = [](std::vector<uint8_t> &v, size_t at, uint32_t x) {
        if (v.size() < at + 4)
            v.resize(at + 4);
        for (int i = 0; i < 4; i++)
            v[at + i] = (uint8_t)(x >> (8 * i));
    };
    // STATE entries with frames past a day of racing, at the int32 limit and negative,
    // for slots out of range and for the peer; a count far past the datagram.
    for (uint32_t frame : {0x7fffffffu, 0x80000000u, (uint32_t)REPLAY_FRAME_MAX + 1, 0xffffffffu}) {
        for (uint16_t slot : {(uint16_t)PEER, (uint16_t)159, (uint16_t)160, (uint16_t)0xffff}) {
            std::vector<uint8_t> d(NET_STATE_HEADER_SIZE + NET_STATE_ENTRY_SIZE);
            d[0] = PKT_STATE;
            le(d, 1, 1);
            le(d, 5, frame);
            le(d, 9, frame);
            le(d, 13, 1);
            d[17] = (uint8_t)slot;
            d[18] = (uint8_t)(slot >> 8);
            le(d, 21, frame);
            stream.push_back(d);
        }
    }
    std::vector<uint8_t> huge_count(NET_STATE_HEADER_SIZE);
    huge_count[0] = PKT_STATE;
    le(huge_count, 1, 1);
    le(huge_count, 13, 0x7fffffff);
    stream.push_back(huge_count);
    std::vector<uint8_t> long_name(NET_DATAGRAM_MAX, 'x');
    long_name[0] = PKT_RACE_INFO;
    stream.push_back(long_name);
    std::vector<uint8_t> gates(NET_DATAGRAM_MAX, 0xff);
    gates[0] = PKT_RELIABLE;
    le(gates, 1, 1);
    gates[5] = REL_GATES;
    le(gates, 6, 1);
    le(gates, 10, 0x7fffffff);
    stream.push_back(gates);

    server.peer_state = [](int32_t, ReplayState *) { return false; };
    connect_and_race();
    std::mt19937 random(2024);
    size_t base = stream.size();
    for (int round = 0; round < 4; round++) {
        for (size_t i = 0; i < base; i++) {
            std::vector<uint8_t> d = stream[i];
            if (round > 0 && !d.empty()) {
                // Mutations: bytes flipped, the end cut or grown.
                for (int k = 0; k < 1 + (int)(random() % 4); k++)
                    d[random() % d.size()] ^= (uint8_t)(1 + random() % 255);
                if (random() % 3 == 0)
                    d.resize(random() % (d.size() + 1));
                else if (random() % 3 == 0)
                    d.resize(std::min<size_t>(d.size() + random() % 64, NET_DATAGRAM_MAX));
            }
            if (!d.empty())
                server.send(d.data(), (int)d.size());
            if (i % 8 == 0)
                tick();
        }
    }
    run_until([] { return false; }, 2);
    const RaceState &race = race_state();
    for (int s = 0; s < RACER_SLOTS; s++)
        EXPECT_LE(history_newest_frame(s), REPLAY_FRAME_MAX) << "slot " << s;
    EXPECT_TRUE(replay_frame_valid(race.frame));
    // Still racing, or out of the connection cleanly; either way the race steps.
    int32_t from = race.frame;
    bool connected = net_connected();
    for (int i = 0; i < TICK_RATE; i++) {
        if (connected)
            tick();
        else
            game_step();
    }
    EXPECT_GT(race.frame, from);
}

} // namespace
