/*
 * Scaffolding for one-process server races. start_server makes fate the loopback's hook, so every
 * datagram takes the seeded loss, delay and duplicate draw. add_clients opens client cores whose
 * event callbacks write into TestClient records. tick advances the loopback, the server and then
 * each client by 1/128 s. client_order rebuilds a running order from the gate times a client
 * holds. TearDown closes and frees the clients before stopping the server.
 */
#include "tests/server/net_race.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "race/replay.h"

void NetRaceTest::SetUp()
{
    TempHomeTest::SetUp();
    ASSERT_TRUE(copy_packed_game_data());
    data_reset();
    net_loopback_reset();
    server_home = root + "/server";
}

void NetRaceTest::TearDown()
{
    for (TestClient *c : clients) {
        net_client_close(&c->core);
        delete c;
    }
    clients.clear();
    server_stop();
    net_loopback_reset();
    data_set_home_override("");
    TempHomeTest::TearDown();
}

// With NET_RECORD_DIR set, the first datagrams of each type and direction are
// written there (the fuzz corpus of the protocol's readers is made so).
static void record(const VrakAddress *to, const void *data, int length)
{
    static std::map<int, int> kept;
    const char *dir = getenv("NET_RECORD_DIR");
    if (!dir || length <= 0)
        return;
    // The key is the datagram's first byte plus 256 unless it goes to port 19800, so a byte 5 sent
    // to a client files under 261.
    int key = ((const uint8_t *)data)[0] + (to->port == 19800 ? 0 : 256);
    // The count is taken before the increment, so three files per key are written, numbered 1 to
    // 3, and the fourth datagram stops here.
    if (kept[key]++ >= 3)
        return;
    char name[64];
    snprintf(name, sizeof name, "/%s_%d_%d", to->port == 19800 ? "to_server" : "to_client",
             key & 255, kept[key]);
    write_bytes(dir + std::string(name), std::string((const char *)data, length));
}

int NetRaceTest::fate(void *user, const VrakAddress *, const VrakAddress *to, const void *data,
                      int length)
{
    record(to, data, length);
    NetRaceTest *t = (NetRaceTest *)user;
    std::uniform_real_distribution<double> u(0, 1);
    // A return of -1 drops the datagram, and loss is drawn before anything else.
    if (u(t->random) < t->net.loss)
        return -1;
    // The delay is in ticks: with delay 13 and jitter 4 it ranges over 9..17, and the clamp below
    // keeps a large jitter from going negative.
    int d = t->net.delay;
    if (t->net.jitter > 0)
        d += std::uniform_int_distribution<int>(-t->net.jitter, t->net.jitter)(t->random);
    d = std::max(d, 0);
    if (u(t->random) < t->net.duplicate)
        d |= NET_LOOPBACK_TWICE;
    return d;
}

void NetRaceTest::start_clean_race(int laps, double pause)
{
    ServerConfig c;
    c.laps = laps;
    c.warmup = 3;
    c.lobby = 1;
    c.pause = pause;
    start_server(c, NetConditions{"clean", 0, 0, 0, 0});
}

void NetRaceTest::start_server(ServerConfig c, const NetConditions &conditions)
{
    config = c;
    net = conditions;
    if (config.tracks.empty())
        config.tracks = {"millbrook"};
    config.home = server_home;
    config.quiet = getenv("NET_RACE_LOG") == nullptr;
    // The hook is set before server_start so that even the server's first datagrams pass through
    // fate.
    net_loopback_set_fate(fate, this);
    ASSERT_TRUE(server_start(config, net_loopback_transport(), 0));
}

static void on_message(void *user, const char *text)
{
    ((TestClient *)user)->messages.push_back(text);
}

static bool on_race_start(void *user, int, uint8_t hash[NET_HASH_SIZE])
{
    TestClient *c = (TestClient *)user;
    // Handing back the client's own hash makes it accept the server's track.
    memcpy(hash, c->core.hash, NET_HASH_SIZE); // the same track as the server's
    // Gate counts are per race, so each race start clears them.
    c->gates_sent = 0;
    c->gates.clear();
    c->race_starts++;
    return true;
}

static void on_rider_info(void *user, int slot, const char *description)
{
    ((TestClient *)user)->descriptions[slot] = description;
}

static void on_clock(void *user, int32_t frame)
{
    ((TestClient *)user)->frame = frame;
}

static void on_peer_state(void *user, const NetStateEntry &e)
{
    TestClient *c = (TestClient *)user;
    // The lag is the client's frame when the state arrives minus the frame the state carries.
    c->lag_sum += c->frame - e.frame;
    c->lag_count++;
}

static void on_gate_times(void *user, const NetGateTime *times, int count)
{
    TestClient *c = (TestClient *)user;
    for (int i = 0; i < count; i++) {
        auto &slot = c->gates[times[i].slot];
        // A gate time applied twice would show here as a second entry's overwrite
        // being counted; the client's stats count every one handed on.
        slot[times[i].gate] = times[i].frame;
    }
}

static void on_race_over(void *user)
{
    ((TestClient *)user)->race_over = true;
}

void NetRaceTest::add_clients(int n, int base)
{
    VrakAddress server_at;
    ASSERT_TRUE(server_address(&server_at));
    for (int i = 0; i < n; i++) {
        TestClient *c = new TestClient;
        c->index = (int)clients.size();
        // With base 40, client 0 passes a gate every 40 ticks and client 1 every 42, so a lower
        // index is always faster.
        c->ticks_per_gate = base + 2 * c->index;
        NetClientEvents events;
        events.user = c;
        events.message = on_message;
        events.race_start = on_race_start;
        events.rider_info = on_rider_info;
        events.clock = on_clock;
        events.peer_state = on_peer_state;
        events.gate_times = on_gate_times;
        events.race_over = on_race_over;
        std::string description =
            "rm125||||\n" + std::to_string(10 + c->index) + "\nRider " + std::to_string(c->index);
        ASSERT_TRUE(net_client_open(&c->core, net_loopback_transport(), server_at,
                                    description.c_str(), config.password.c_str(), events,
                                    ticks / 128.0));
        clients.push_back(c);
    }
}

void NetRaceTest::tick()
{
    double now = ticks / 128.0;
    // The loopback delivers first, so the server and then the clients see this tick's arrivals.
    net_loopback_step();
    server_step(now);
    // The finish gate is known only once the server has loaded the track's checkpoints.
    if (last_gate == 0 && timing_tables().checkpoint_count > 0)
        last_gate = (int)lap_end_gate(config.laps);
    for (TestClient *c : clients) {
        // A deaf client keeps stamping empty states but never steps its core, so it reads nothing.
        if (c->deaf) {
            net_client_send_state(&c->core, c->frame, ReplayState{});
            c->frame++;
            continue;
        }
        net_client_step(&c->core, now, c->frame);
        NetClient &n = c->core;
        if (n.state == NET_RACING && n.position != NET_NO_CLIENT && !c->race_over) {
            ReplayState s{};
            s.bytes[0] = (uint8_t)c->index;
            net_client_send_state(&n, c->frame, s);
            // With start_frame 1000 and 40 ticks a gate, gate 0 is due at 1040 and gate 1 at 1080.
            int32_t due = n.start_frame + (c->gates_sent + 1) * c->ticks_per_gate;
            // Gates 0 through last_gate inclusive are sent, after which this stops.
            if (last_gate > 0 && c->gates_sent <= last_gate && c->frame >= due) {
                net_client_gate(&n, c->gates_sent, c->frame);
                // The client's own times go into its own map, since the gate_times event carries
                // only peers', so client_order includes the client itself.
                c->gates[n.position][c->gates_sent] = c->frame;
                c->gates_sent++;
            }
        }
        c->frame++;
    }
    ticks++;
}

std::vector<int> NetRaceTest::client_order(const TestClient &c) const
{
    std::vector<OrderEntry> entries;
    for (const auto &[slot, times] : c.gates) {
        // For times {0:1040, 1:1080}, passed is 2 and last is 1080, while a slot with no gates
        // gets 0 and 0.
        int32_t passed = times.empty() ? 0 : times.rbegin()->first + 1;
        int32_t last = times.empty() ? 0 : times.rbegin()->second;
        entries.push_back({slot, passed, last});
    }
    order_sort(entries.data(), (int)entries.size());
    std::vector<int> order;
    for (const OrderEntry &e : entries)
        order.push_back(e.slot);
    return order;
}
