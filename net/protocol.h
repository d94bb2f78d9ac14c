// The game server's wire format: one writer and one reader per datagram and per
// reliable message, shared by the client and the server. Every integer is 32 bits,
// little-endian; byte 0 of a datagram is its type. A reader checks every length
// against the datagram before it reads a byte and returns false for anything that
// does not fit its layout; it never keeps a pointer past the datagram it was given.
//
// Client -> server (offsets in bytes; "id, token" is [1..4] client id, [5..8]
// connection token):
//   0  CONNECT       13      [1] 1 when a password is set, [2..4] 0, [5..8] client
//                            field, [9..12] client protocol version (22)
//   3  CLIENT_INFO   41 + n  id, token, [9..12] password proof, [13..40] client
//                            fields, [41..] rider description (no terminator)
//   5  TRACK_ACK     13      id, token, [9..12] race id
//   7  RIDER_ACK     17      id, token, race id, [13..16] last rider slot received
//   9  READY         13      id, token, race id
//   11 STATE         60      id, token, race id, [13..16] newest server frame seen,
//                            [17..20] own frame, [21..59] ReplayState
//   14 RESTART       13      id, token, race id
//   15 DISCONNECT    9       id, token
//   17 RELIABLE      14 + n  id, token, [9..12] sequence, [13] inner type, [14..] payload
//   18 RELIABLE_ACK  13      id, token, [9..12] sequence acknowledged
//
// Server -> client:
//   1  SERVER_FULL   1
//   2  CONNECT_REPLY 13      [1..4] client id, [5..8] token, [9..12] server version (6)
//   4  RACE_INFO     37 + n  [1..4] race id, [5..8] duration (frames), [9..12] laps,
//                            [13..16] start frame, [17..36] track hash, [37..] track name
//   6  RIDER_INFO    9 + n   [1..4] race id, [5..8] slot, [9..] rider description
//   8  RACE_START    9 + n   [1..4] race id, [5..8] own race position, [9..] description
//   10 TIME_SYNC     13      [1..4] race id, [5..8] server frame, [9..12] echoed client frame
//   11 STATE         17+47k  [1..4] race id, [5..8] server frame, [9..12] echoed client
//                            frame, [13..16] count k, then k entries: [0..1] slot (16 bit),
//                            [2..3] a 16-bit value for the HUD, [4..7] frame, [8..46] state
//   13 VALUE         5       [1..4] a value (kept, not used)
//   14 NEW_RACE      5       [1..4] race id
//   15 DISCONNECTED  1
//   16 SERVER_MESSAGE 1 + n  [1..] text
//   17 RELIABLE      6 + n   [1..4] sequence, [5] inner type, [6..] payload
//   18 RELIABLE_ACK  5       [1..4] sequence acknowledged
//
// Reliable payloads: 3 rider update (description), 19 text, 24 command text;
// 21 gate times (server -> client): [0..3] race id, [4..7] count k, then k times
// (slot, gate index, frame); 21 gate (client -> server): race id, gate index, frame.
#pragma once

#include <cstdint>

#include "race/replay.h"

enum NetPacketType {
    PKT_CONNECT = 0,
    PKT_SERVER_FULL = 1,
    PKT_CONNECT_REPLY = 2,
    PKT_CLIENT_INFO = 3,
    PKT_RACE_INFO = 4,
    PKT_TRACK_ACK = 5,
    PKT_RIDER_INFO = 6,
    PKT_RIDER_ACK = 7,
    PKT_RACE_START = 8,
    PKT_READY = 9,
    PKT_TIME_SYNC = 10,
    PKT_STATE = 11,
    PKT_VALUE = 13,
    PKT_RESTART = 14, // client -> server; NEW_RACE the other way
    PKT_NEW_RACE = 14,
    PKT_DISCONNECT = 15, // client -> server; DISCONNECTED the other way
    PKT_DISCONNECTED = 15,
    PKT_SERVER_MESSAGE = 16,
    PKT_RELIABLE = 17,
    PKT_RELIABLE_ACK = 18,
};

enum NetReliableType {
    REL_RIDER_UPDATE = 3,
    REL_TEXT = 19,
    REL_GATES = 21, // gate times to the client, one gate from it
    REL_COMMAND = 24,
};

enum {
    NET_CLIENT_VERSION = 22,
    NET_SERVER_VERSION = 6,
    NET_HASH_SIZE = 20,
    NET_NO_CLIENT = 160, // client id and race position "none"
    NET_RELIABLE_PAYLOAD_MAX = 490,
    NET_TEXT_MAX = 466,
    NET_DESCRIPTION_MAX = 465,
    NET_TRACK_NAME_MAX = 255,
    NET_STATE_ENTRY_SIZE = 8 + REPLAY_STATE_SIZE, // 47
    NET_STATE_HEADER_SIZE = 17,
    // The client queues at most this many bytes of a datagram: the server splits its
    // state relay so that none is longer.
    NET_CLIENT_RECEIVE_MAX = 1024,
    NET_STATE_ENTRIES_MAX = (NET_CLIENT_RECEIVE_MAX - NET_STATE_HEADER_SIZE) / NET_STATE_ENTRY_SIZE,
    NET_GATE_TIMES_MAX = (NET_RELIABLE_PAYLOAD_MAX - 8) / 12,
    NET_CLIENT_FIELDS = 28, // bytes of implementation-defined client fields
};

// A piece of a datagram a reader points into: valid while the datagram is.
struct NetBytes {
    const uint8_t *data = nullptr;
    int length = 0;
};

// ---------------------------------------------------------------------------
// Client -> server. Every datagram but CONNECT starts with id and token.

struct NetConnect {
    bool password = false;
    uint32_t field = 0;
    uint32_t version = NET_CLIENT_VERSION;
};
struct NetClientInfo {
    uint32_t client_id, token, proof;
    NetBytes description;
};
// TRACK_ACK, READY, RESTART (and RIDER_ACK with its slot).
struct NetClientRace {
    uint32_t client_id, token;
    int32_t race_id;
    int32_t slot = 0; // RIDER_ACK only
};
struct NetClientState {
    uint32_t client_id, token;
    int32_t race_id, server_frame, frame;
    ReplayState state;
};
struct NetClientHeader {
    uint32_t client_id, token;
};
struct NetReliable {
    uint32_t client_id = 0, token = 0; // client -> server only
    uint32_t sequence;
    int inner;
    NetBytes payload;
};

// Writers: the datagram's length (never more than NET_DATAGRAM_MAX), 0 when what was
// given does not fit (a description or payload too long).
int net_write_connect(uint8_t *out, const NetConnect &c);
int net_write_client_info(uint8_t *out, const NetClientInfo &c);
// type: PKT_TRACK_ACK, PKT_READY, PKT_RESTART or PKT_RIDER_ACK.
int net_write_client_race(uint8_t *out, int type, const NetClientRace &c);
int net_write_client_state(uint8_t *out, const NetClientState &c);
int net_write_disconnect(uint8_t *out, const NetClientHeader &c);
int net_write_client_reliable(uint8_t *out, const NetReliable &r);
int net_write_client_ack(uint8_t *out, const NetClientHeader &c, uint32_t sequence);

bool net_read_connect(const uint8_t *in, int length, NetConnect *out);
bool net_read_client_info(const uint8_t *in, int length, NetClientInfo *out);
bool net_read_client_race(const uint8_t *in, int length, NetClientRace *out);
bool net_read_client_state(const uint8_t *in, int length, NetClientState *out);
bool net_read_disconnect(const uint8_t *in, int length, NetClientHeader *out);
bool net_read_client_reliable(const uint8_t *in, int length, NetReliable *out);
bool net_read_client_ack(const uint8_t *in, int length, NetClientHeader *out, uint32_t *sequence);
// Id and token of any client datagram but CONNECT; false when too short.
bool net_read_client_header(const uint8_t *in, int length, NetClientHeader *out);

// ---------------------------------------------------------------------------
// Server -> client.

struct NetConnectReply {
    uint32_t client_id, token, version = NET_SERVER_VERSION;
};
struct NetRaceInfo {
    int32_t race_id, duration, laps, start_frame;
    uint8_t hash[NET_HASH_SIZE];
    NetBytes track;
};
// RIDER_INFO (slot) and RACE_START (own race position).
struct NetRider {
    int32_t race_id, slot;
    NetBytes description;
};
struct NetTimeSync {
    int32_t race_id, server_frame, echoed_frame;
};
struct NetStateEntry {
    int slot;
    int value;
    int32_t frame;
    ReplayState state;
};
// A STATE datagram: entries() of them are in it. complete is false when the count
// announced more than the datagram holds (the ones held are still readable).
struct NetServerState {
    int32_t race_id, server_frame, echoed_frame;
    int32_t count; // as announced
    int held;      // entries actually in the datagram
    bool complete; // held == count
    const uint8_t *entries;
};

int net_write_server_full(uint8_t *out);
int net_write_connect_reply(uint8_t *out, const NetConnectReply &r);
int net_write_race_info(uint8_t *out, const NetRaceInfo &r);
// type: PKT_RIDER_INFO or PKT_RACE_START.
int net_write_rider(uint8_t *out, int type, const NetRider &r);
int net_write_time_sync(uint8_t *out, const NetTimeSync &t);
// Header and count entries (count <= NET_STATE_ENTRIES_MAX).
int net_write_server_state(uint8_t *out, const NetTimeSync &t, const NetStateEntry *entries,
                           int count);
// PKT_VALUE or PKT_NEW_RACE with its one integer.
int net_write_server_value(uint8_t *out, int type, int32_t value);
int net_write_disconnected(uint8_t *out);
int net_write_server_message(uint8_t *out, const char *text);
int net_write_server_reliable(uint8_t *out, const NetReliable &r);
int net_write_server_ack(uint8_t *out, uint32_t sequence);

bool net_read_connect_reply(const uint8_t *in, int length, NetConnectReply *out);
bool net_read_race_info(const uint8_t *in, int length, NetRaceInfo *out);
bool net_read_rider(const uint8_t *in, int length, NetRider *out);
bool net_read_time_sync(const uint8_t *in, int length, NetTimeSync *out);
bool net_read_server_state(const uint8_t *in, int length, NetServerState *out);
// Entry i (< held) of a STATE datagram read above.
NetStateEntry net_state_entry(const NetServerState &s, int i);
bool net_read_server_value(const uint8_t *in, int length, int32_t *value);
bool net_read_server_message(const uint8_t *in, int length, NetBytes *text);
bool net_read_server_reliable(const uint8_t *in, int length, NetReliable *out);
bool net_read_server_ack(const uint8_t *in, int length, uint32_t *sequence);

// ---------------------------------------------------------------------------
// Reliable payloads.

struct NetGateTime {
    int32_t slot, gate, frame;
};
// Gate times to a client (count <= NET_GATE_TIMES_MAX); the payload length.
int net_write_gate_times(uint8_t *out, int32_t race_id, const NetGateTime *times, int count);
// count and up to max times; false when the payload is short of what it announces.
bool net_read_gate_times(const NetBytes &payload, int32_t *race_id, NetGateTime *times, int max,
                         int *count);
// One gate from a client (slot not sent: 0).
int net_write_gate(uint8_t *out, int32_t race_id, int32_t gate, int32_t frame);
bool net_read_gate(const NetBytes &payload, int32_t *race_id, NetGateTime *gate);

// The password proof: the first four bytes of RIPEMD-160(password, token as four
// bytes little-endian) in reverse order; 0 without a password.
uint32_t net_password_proof(const char *password, uint32_t token);
