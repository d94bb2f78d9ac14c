// The game server's datagrams, both ways: the input is one datagram. It goes
// through every reader, to a client core in each protocol state (as if from its
// server), and to a running server twice: from an unknown sender, and from a
// rider the server knows with that rider's id and token written over bytes 1..8.
// Replies to an unknown sender must never be longer than what it sent.
#include <cstdlib>
#include <cstring>

#include "net/client_core.h"
#include "net/loopback.h"
#include "net/protocol.h"
#include "net/reliable.h"
#include "server/server.h"
#include "tests/fuzz/fuzz_support.h"

static const int SERVER_PORT = 19800, FAKE_SERVER_PORT = 19900;

// Every reader gets the raw datagram whatever its first byte says; results are ignored, so only a
// crash or a sanitizer report fails the input. A datagram that parses as reliable also has its
// payload read as gate times and is fed to a fresh channel.
static void readers(const uint8_t *d, int n)
{
    NetConnect c;
    net_read_connect(d, n, &c);
    NetClientInfo ci;
    net_read_client_info(d, n, &ci);
    NetClientRace cr;
    net_read_client_race(d, n, &cr);
    NetClientState cs;
    net_read_client_state(d, n, &cs);
    NetClientHeader h;
    net_read_disconnect(d, n, &h);
    net_read_client_header(d, n, &h);
    uint32_t seq;
    net_read_client_ack(d, n, &h, &seq);
    net_read_server_ack(d, n, &seq);
    NetReliable r;
    if (net_read_client_reliable(d, n, &r) || net_read_server_reliable(d, n, &r)) {
        int32_t race;
        NetGateTime times[NET_GATE_TIMES_MAX];
        int count;
        net_read_gate_times(r.payload, &race, times, NET_GATE_TIMES_MAX, &count);
        net_read_gate(r.payload, &race, times);
        ReliableChannel ch;
        // Expected is the sequence rounded down to a multiple of 4: sequence 7 gives 4, so the
        // message arrives three early and must wait; sequence 8 gives 8 and is applied at once.
        ch.expected = r.sequence - (r.sequence & 3);
        reliable_received(&ch, r, [](int, const NetBytes &) {});
    }
    NetConnectReply cr2;
    net_read_connect_reply(d, n, &cr2);
    NetRaceInfo ri;
    net_read_race_info(d, n, &ri);
    NetRider rd;
    net_read_rider(d, n, &rd);
    NetTimeSync ts;
    net_read_time_sync(d, n, &ts);
    NetServerState ss;
    // Only the entries the packet says it holds are looked up.
    if (net_read_server_state(d, n, &ss))
        for (int i = 0; i < ss.held; i++)
            net_state_entry(ss, i);
    int32_t v;
    net_read_server_value(d, n, &v);
    NetBytes text;
    net_read_server_message(d, n, &text);
}

// Accepts every race so the client goes on past race info.
static bool race_info_ok(void *, const NetRaceInfo &, const char *)
{
    return true;
}

// Accepts every start, with an all-zero hash.
static bool race_start_ok(void *, int, uint8_t hash[NET_HASH_SIZE])
{
    memset(hash, 0, NET_HASH_SIZE);
    return true;
}

static void to_client(const uint8_t *d, int n)
{
    // One fresh client per state, so the same datagram meets the client at every step of its
    // protocol.
    static const NetProtocolState states[] = {NET_CONNECTING,  NET_SENDING_INFO,  NET_TRACK_ACKED,
                                              NET_RIDER_ACKED, NET_WAITING_CLOCK, NET_RACING,
                                              NET_NEXT_RACE,   NET_LEAVING};
    VrakAddress fake_at = vrak_loopback_address(VRAK_IPV4, FAKE_SERVER_PORT);
    for (NetProtocolState s : states) {
        int fake_server = net_loopback_transport()->open(&fake_at);
        NetClient c;
        NetClientEvents e;
        e.race_info = race_info_ok;
        e.race_start = race_start_ok;
        net_client_open(&c, net_loopback_transport(), fake_at, "rm125||||\n1\nF", "", e, 0);
        // The state is forced after opening, which skips the real handshake; 1000 stands in as the
        // id the server gave.
        c.state = s;
        c.client_id = 1000;
        VrakAddress client_at;
        net_loopback_transport()->local_address(c.endpoint, &client_at);
        // Sent from the fake server's endpoint to the client's own address, so the client takes it
        // as coming from its server.
        net_loopback_transport()->send(fake_server, d, n, &client_at);
        net_loopback_step();
        net_client_step(&c, 1, 100);
        net_client_close(&c);
        net_loopback_transport()->close(fake_server);
    }
}

// A server with one known rider, made once per process.
static int rider_endpoint = -1, stranger_endpoint = -1;
// Filled by handshake from the connect reply, then written into the rider's copy of each input.
static uint32_t rider_id, rider_token;

static void handshake();

static bool setup_server()
{
    // After the first call the server and endpoints already exist; only a rider who left is
    // brought back.
    if (rider_endpoint >= 0) {
        if (server_client_count() == 0)
            handshake(); // the last input made the rider leave
        return true;
    }
    // Makes the private home and data folders before the track is written and the server started.
    fuzz_data_dir();
    fuzz_tiny_track("t");
    net_loopback_reset();
    ServerConfig config;
    config.tracks = {"t"};
    config.quiet = true;
    config.lobby = 0;
    config.home = fuzz_home_dir();
    if (!server_start(config, net_loopback_transport(), 0))
        abort();
    VrakAddress any = vrak_loopback_address(VRAK_IPV4, 0);
    rider_endpoint = net_loopback_transport()->open(&any);
    stranger_endpoint = net_loopback_transport()->open(&any);
    handshake();
    return true;
}

static void handshake()
{
    static double t = 0;
    VrakAddress server_at = vrak_loopback_address(VRAK_IPV4, SERVER_PORT);
    uint8_t out[NET_DATAGRAM_MAX], in[NET_DATAGRAM_MAX];
    net_loopback_transport()->send(rider_endpoint, out, net_write_connect(out, {}), &server_at);
    net_loopback_step();
    server_step(t += 0.01);
    net_loopback_step();
    VrakAddress from;
    NetConnectReply reply;
    int n = net_loopback_transport()->receive(rider_endpoint, in, sizeof in, &from);
    // The setup must succeed whatever the inputs do; a server that won't answer a plain connect
    // aborts the run.
    if (!net_read_connect_reply(in, n, &reply))
        abort();
    rider_id = reply.client_id;
    rider_token = reply.token;
    const char *d = "rm125||||\n7\nFuzz";
    // Info sent with the reply's id and token makes the rider known, so exactly one client must be
    // counted afterwards.
    NetClientInfo info{rider_id, rider_token, 0, {(const uint8_t *)d, (int)strlen(d)}};
    net_loopback_transport()->send(rider_endpoint, out, net_write_client_info(out, info),
                                   &server_at);
    net_loopback_step();
    server_step(t += 0.01);
    if (server_client_count() != 1)
        abort();
}

// Reads at most 1000 queued datagrams, stopping when the queue is empty. A sent of 0 only empties
// the queue.
static void drain(int endpoint, int sent, bool stranger)
{
    uint8_t in[NET_DATAGRAM_MAX];
    VrakAddress from;
    for (int i = 0; i < 1000; i++) {
        int n = net_loopback_transport()->receive(endpoint, in, sizeof in, &from);
        if (n < 0)
            break;
        if (stranger && n > sent && sent > 0)
            abort(); // an unknown sender got more bytes than it sent
    }
}

static void to_server(const uint8_t *d, int n)
{
    static double now = 1;
    setup_server();
    VrakAddress server_at = vrak_loopback_address(VRAK_IPV4, SERVER_PORT);
    // The rider stays heard from, so that it is not dropped for silence.
    uint8_t ready[32];
    net_loopback_transport()->send(
        rider_endpoint, ready,
        net_write_client_race(ready, PKT_READY, {rider_id, rider_token, server_race_id(), 0}),
        &server_at);
    // Clears replies left from earlier inputs so they aren't measured against this one.
    drain(stranger_endpoint, 0, false);
    net_loopback_transport()->send(stranger_endpoint, d, n, &server_at);
    uint8_t patched[NET_DATAGRAM_MAX];
    memcpy(patched, d, n);
    // Needs byte 0 plus eight more. The id and token go in low byte first: an id of 0x01020304
    // puts 0x04 in byte 1 and 0x01 in byte 4.
    if (n >= 9) {
        for (int i = 0; i < 4; i++) {
            patched[1 + i] = (uint8_t)(rider_id >> (8 * i));
            patched[5 + i] = (uint8_t)(rider_token >> (8 * i));
        }
    }
    net_loopback_transport()->send(rider_endpoint, patched, n, &server_at);
    net_loopback_step();
    now += 0.01;
    // Server time rises by 0.01 per input.
    server_step(now);
    net_loopback_step();
    drain(stranger_endpoint, n, true);
    drain(rider_endpoint, n, false);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Longer inputs are skipped because the patched copy and the receive buffers hold
    // NET_DATAGRAM_MAX bytes.
    if (size > NET_DATAGRAM_MAX)
        return 0;
    int n = (int)size;
    readers(data, n);
    // An empty datagram goes only through the readers.
    if (n == 0)
        return 0;
    to_client(data, n);
    to_server(data, n);
    return 0;
}
