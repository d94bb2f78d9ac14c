// One connection to a game server, as the game and the tools share it: the state
// machine from connecting to racing, the next race and leaving, the clock sync, the
// reliable channel and the bookkeeping of the peers. It knows nothing of the race:
// what arrives is handed to its owner through a table of calls, and the owner
// hands it the local rider's state and gates. Several can live in one process (a
// load test runs many); each has its own endpoint. The clock is the owner's
// (seconds), so tests can run it in simulated time.
#pragma once

#include <cstdint>
#include <string>

#include "net/protocol.h"
#include "net/reliable.h"
#include "net/upload.h"
#include "platform/vrak.h"

struct NetTransport;

// The protocol states.
enum NetProtocolState {
    NET_CONNECTING = 0,
    NET_SENDING_INFO = 3,
    NET_TRACK_ACKED = 5,
    NET_RIDER_ACKED = 7,
    NET_WAITING_CLOCK = 9,
    NET_RACING = 11,
    NET_NEXT_RACE = 14,
    NET_LEAVING = 15,
    NET_CLOSED = -1, // no connection (not part of the protocol)
};

// What the owner does with what arrives; members left null ignore it.
struct NetClientEvents {
    void *user = nullptr;
    // A line to show the player ("Contacting server").
    void (*message)(void *user, const char *text) = nullptr;
    // RACE_INFO for a new race: false when the track is not known here.
    bool (*race_info)(void *user, const NetRaceInfo &info, const char *track) = nullptr;
    // RIDER_INFO: a peer's description for the next race.
    void (*rider_info)(void *user, int slot, const char *description) = nullptr;
    // RACE_START: set up the race (own position, NET_NO_CLIENT for warm-up) and
    // put the hash of the track loaded into hash; false when it could not be set up.
    bool (*race_start)(void *user, int position, uint8_t hash[NET_HASH_SIZE]) = nullptr;
    // The first clock sync of a race: the frame counter jumps to this frame.
    void (*clock)(void *user, int32_t frame) = nullptr;
    // A peer's state, newer than any before from it.
    void (*peer_state)(void *user, const NetStateEntry &entry) = nullptr;
    // Gate times of peers (the own slot's are left out).
    void (*gate_times)(void *user, const NetGateTime *times, int count) = nullptr;
    // A text (chat, the server's news) and a command text from the server.
    void (*text)(void *user, const char *text) = nullptr;
    void (*command)(void *user, const char *text) = nullptr;
    // A NEW_RACE arrived: the race run so far is over.
    void (*race_over)(void *user) = nullptr;
    // The connection ended (reason shown through message first).
    void (*closed)(void *user) = nullptr;
};

struct NetClientStats {
    int64_t bytes_in = 0, bytes_out = 0;
    int64_t datagrams_in = 0, datagrams_out = 0;
    int round_trips = 0;        // round trips measured
    int64_t round_trip_sum = 0; // frames
    int last_round_trip = 0;    // frames
    int texts = 0;              // reliable texts received
    int gate_times = 0;         // peer gate times received
    int bad_states = 0;         // STATE datagrams shorter than announced
};

struct NetClient {
    const NetTransport *transport = nullptr;
    int endpoint = -1;
    VrakAddress server{};
    NetClientEvents events;
    NetProtocolState state = NET_CLOSED;
    std::string description, password;

    uint32_t client_id = NET_NO_CLIENT, token = 0, nonce = 0;
    int32_t race_id = 0, duration = 0, laps = 0, start_frame = 0;
    uint8_t hash[NET_HASH_SIZE] = {};
    std::string track;
    int position = NET_NO_CLIENT;  // own race position, NET_NO_CLIENT: warm-up
    int last_slot = NET_NO_CLIENT; // last rider slot acknowledged
    int32_t server_frame = 0;      // newest server frame seen
    bool synced = false;           // the first clock sync of the race came
    int32_t frame = 0;             // the owner's frame counter, as last given
    double last_state_send = -1e9;
    double leave_time = 0;
    // When the server was last heard from (or the connection opened), and when the
    // race's stream of states last brought something: that stream comes 32 times a
    // second, so its end means a server gone far sooner than the once-a-second
    // packets between races can.
    double last_heard = 0;
    double last_stream = -1e9;
    ReliableChannel reliable;
    int32_t peer_frame[NET_NO_CLIENT];
    int peer_value[NET_NO_CLIENT];
    int32_t gates_reported = 0; // of net_client_gates, this race
    NetUpload upload;           // the file being sent (net/upload.h)
    NetClientStats stats;
};

// A server that falls silent is given up: one that never answered after
// NET_NO_ANSWER_SECONDS ("No answer from server"), one that stopped sending its
// race's states after NET_STREAM_LOST_SECONDS, and any other after
// NET_SILENCE_SECONDS ("Lost contact with server"). Ours sends something at least
// once a second to every client it keeps.
constexpr double NET_NO_ANSWER_SECONDS = 15;
constexpr double NET_STREAM_LOST_SECONDS = 4;
constexpr double NET_SILENCE_SECONDS = 10;

// Opens an endpoint and starts connecting to the server; false (with the reason
// through events.message) when no endpoint can be opened.
bool net_client_open(NetClient *c, const NetTransport *transport, const VrakAddress &server,
                     const char *description, const char *password, const NetClientEvents &events,
                     double now);
// Once a frame: reads what arrived, sends what is due. frame is the owner's frame
// counter (it may jump through events.clock during the call).
void net_client_step(NetClient *c, double now, int32_t frame);
// The local rider's state for a frame: sent when racing in the field and the frame
// is a multiple of 4.
void net_client_send_state(NetClient *c, int32_t frame, const ReplayState &state);
// The local rider passed race gate `gate` at `frame`.
void net_client_gate(NetClient *c, int gate, int32_t frame);
// The local rider's gates as its gate check holds them now: `passed` gates, times[i]
// the frame of gate i (-1 missed; gates from `count` on count as missed). Sends the
// gates not sent yet. A rider that goes back for a gate it missed has fewer gates
// passed than before: the gate collected and every one after it are sent again as
// it passes them, so the server never keeps a time the rider has since replaced.
void net_client_gates(NetClient *c, int32_t passed, const int32_t *times, int32_t count);
// A chat line (text), a command text, a changed rider description; false when not
// connected or the text is too long.
bool net_client_chat(NetClient *c, const char *text);
bool net_client_command(NetClient *c, const char *text);
bool net_client_rider_update(NetClient *c, const char *description);
// Asks for the next race (state 14).
bool net_client_restart(NetClient *c);
// Leaves: DISCONNECT, then the endpoint closes once the server answered or after
// a few seconds.
void net_client_leave(NetClient *c, double now);
// Closes at once, without a word to the server.
void net_client_close(NetClient *c);
bool net_client_connected(const NetClient *c);
