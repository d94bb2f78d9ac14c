// The readers and writers of the game server's datagrams (layouts in protocol.h).
#include "net/protocol.h"

#include <cstring>
#include <nettle/ripemd160.h>

#include "net/transport.h"

// Writes v little-endian, lowest byte first, whatever the host's order: 0x01020304 becomes 04 03
// 02 01. Every multi-byte field on the wire passes through this or get32.
static void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Signed fields travel as their two's-complement bits, so -1 goes out as FF FF FF FF and reads
// back as -1.
static int32_t geti(const uint8_t *p)
{
    return (int32_t)get32(p);
}

// The fixed head of a datagram and then a byte string: the total length, 0 when it
// would not fit.
static int with_tail(uint8_t *out, int head, const void *bytes, int length, int max)
{
    // Refuses a negative length, one above the field's own limit, or one that pushes the datagram
    // past NET_DATAGRAM_MAX. The 0 it returns cannot be mistaken for a real length, because every
    // head is at least one byte.
    if (length < 0 || length > max || head + length > NET_DATAGRAM_MAX)
        return 0;
    if (length > 0)
        memcpy(out + head, bytes, length);
    return head + length;
}

// A non-null buffer of at least minimum bytes whose first byte is the type. Most readers add their
// own upper bound after this check.
static bool is(const uint8_t *in, int length, int type, int minimum)
{
    return in && length >= minimum && in[0] == type;
}

// ---------------------------------------------------------------------------
// Client -> server

int net_write_connect(uint8_t *out, const NetConnect &c)
{
    // Bytes 2 to 4 are written as zero and are not read back. The password flag is the single byte
    // at 1.
    memset(out, 0, 13);
    out[0] = PKT_CONNECT;
    out[1] = c.password ? 1 : 0;
    put32(out + 5, c.field);
    put32(out + 9, c.version);
    return 13;
}

bool net_read_connect(const uint8_t *in, int length, NetConnect *out)
{
    // CONNECT must be exactly 13 bytes, while most other readers accept trailing bytes.
    if (!is(in, length, PKT_CONNECT, 13) || length != 13)
        return false;
    out->password = in[1] != 0;
    out->field = get32(in + 5);
    out->version = get32(in + 9);
    return true;
}

// Every client datagram after CONNECT starts with the type, client id and token at bytes 0, 1 and
// 5, a 9-byte header.
static void put_header(uint8_t *out, int type, uint32_t id, uint32_t token)
{
    out[0] = (uint8_t)type;
    put32(out + 1, id);
    put32(out + 5, token);
}

// Reads id and token from any client datagram except CONNECT, whatever its type, so the sender can
// be found before the rest is parsed.
bool net_read_client_header(const uint8_t *in, int length, NetClientHeader *out)
{
    if (!in || length < 9 || in[0] == PKT_CONNECT)
        return false;
    out->client_id = get32(in + 1);
    out->token = get32(in + 5);
    return true;
}

int net_write_client_info(uint8_t *out, const NetClientInfo &c)
{
    put_header(out, PKT_CLIENT_INFO, c.client_id, c.token);
    put32(out + 9, c.proof);
    // The reserved bytes after the proof are zeroed, and the description always starts at byte 41.
    memset(out + 13, 0, NET_CLIENT_FIELDS);
    return with_tail(out, 41, c.description.data, c.description.length, NET_DESCRIPTION_MAX);
}

bool net_read_client_info(const uint8_t *in, int length, NetClientInfo *out)
{
    if (!is(in, length, PKT_CLIENT_INFO, 41) || length > 41 + NET_DESCRIPTION_MAX)
        return false;
    out->client_id = get32(in + 1);
    out->token = get32(in + 5);
    out->proof = get32(in + 9);
    // The description points into in rather than being copied, so it lives only as long as the
    // datagram buffer; it may be empty.
    out->description = {in + 41, length - 41};
    return true;
}

int net_write_client_race(uint8_t *out, int type, const NetClientRace &c)
{
    put_header(out, type, c.client_id, c.token);
    put32(out + 9, (uint32_t)c.race_id);
    // TRACK_ACK, READY and RESTART take 13 bytes. Only RIDER_ACK adds the slot, making 17.
    if (type != PKT_RIDER_ACK)
        return 13;
    put32(out + 13, (uint32_t)c.slot);
    return 17;
}

bool net_read_client_race(const uint8_t *in, int length, NetClientRace *out)
{
    if (!in || length < 13)
        return false;
    int type = in[0];
    // Only the four race acknowledgements are taken, and slot reads as 0 for every type except
    // RIDER_ACK.
    if (type != PKT_TRACK_ACK && type != PKT_READY && type != PKT_RESTART && type != PKT_RIDER_ACK)
        return false;
    if (type == PKT_RIDER_ACK && length < 17)
        return false;
    out->client_id = get32(in + 1);
    out->token = get32(in + 5);
    out->race_id = geti(in + 9);
    out->slot = type == PKT_RIDER_ACK ? geti(in + 13) : 0;
    return true;
}

int net_write_client_state(uint8_t *out, const NetClientState &c)
{
    put_header(out, PKT_STATE, c.client_id, c.token);
    put32(out + 9, (uint32_t)c.race_id);
    put32(out + 13, (uint32_t)c.server_frame);
    put32(out + 17, (uint32_t)c.frame);
    // The state goes as opaque bytes after a 21-byte head made of the header, race id, server
    // frame and own frame.
    memcpy(out + 21, c.state.bytes, REPLAY_STATE_SIZE);
    return 21 + REPLAY_STATE_SIZE;
}

bool net_read_client_state(const uint8_t *in, int length, NetClientState *out)
{
    // Shorter than 21 + REPLAY_STATE_SIZE is refused; anything longer is accepted and the extra
    // ignored.
    if (!is(in, length, PKT_STATE, 21 + REPLAY_STATE_SIZE))
        return false;
    out->client_id = get32(in + 1);
    out->token = get32(in + 5);
    out->race_id = geti(in + 9);
    out->server_frame = geti(in + 13);
    out->frame = geti(in + 17);
    memcpy(out->state.bytes, in + 21, REPLAY_STATE_SIZE);
    return true;
}

int net_write_disconnect(uint8_t *out, const NetClientHeader &c)
{
    put_header(out, PKT_DISCONNECT, c.client_id, c.token);
    return 9;
}

bool net_read_disconnect(const uint8_t *in, int length, NetClientHeader *out)
{
    // Checks the type and the 9-byte minimum, then reads id and token through the common header
    // reader.
    return is(in, length, PKT_DISCONNECT, 9) && net_read_client_header(in, length, out);
}

int net_write_client_reliable(uint8_t *out, const NetReliable &r)
{
    put_header(out, PKT_RELIABLE, r.client_id, r.token);
    put32(out + 9, r.sequence);
    // The inner type keeps only its low byte, and the payload starts at 14.
    out[13] = (uint8_t)r.inner;
    return with_tail(out, 14, r.payload.data, r.payload.length, NET_RELIABLE_PAYLOAD_MAX);
}

bool net_read_client_reliable(const uint8_t *in, int length, NetReliable *out)
{
    // The payload is the remaining length - 14 bytes and may be empty. A datagram longer than the
    // payload limit is refused rather than cut.
    if (!is(in, length, PKT_RELIABLE, 14) || length > 14 + NET_RELIABLE_PAYLOAD_MAX)
        return false;
    out->client_id = get32(in + 1);
    out->token = get32(in + 5);
    out->sequence = get32(in + 9);
    out->inner = in[13];
    out->payload = {in + 14, length - 14};
    return true;
}

int net_write_client_ack(uint8_t *out, const NetClientHeader &c, uint32_t sequence)
{
    put_header(out, PKT_RELIABLE_ACK, c.client_id, c.token);
    put32(out + 9, sequence);
    return 13;
}

bool net_read_client_ack(const uint8_t *in, int length, NetClientHeader *out, uint32_t *sequence)
{
    if (!is(in, length, PKT_RELIABLE_ACK, 13))
        return false;
    out->client_id = get32(in + 1);
    out->token = get32(in + 5);
    *sequence = get32(in + 9);
    return true;
}

// ---------------------------------------------------------------------------
// Server -> client

int net_write_server_full(uint8_t *out)
{
    out[0] = PKT_SERVER_FULL;
    return 1;
}

int net_write_connect_reply(uint8_t *out, const NetConnectReply &r)
{
    out[0] = PKT_CONNECT_REPLY;
    put32(out + 1, r.client_id);
    put32(out + 5, r.token);
    put32(out + 9, r.version);
    return 13;
}

bool net_read_connect_reply(const uint8_t *in, int length, NetConnectReply *out)
{
    if (!is(in, length, PKT_CONNECT_REPLY, 13))
        return false;
    out->client_id = get32(in + 1);
    out->token = get32(in + 5);
    out->version = get32(in + 9);
    return true;
}

int net_write_race_info(uint8_t *out, const NetRaceInfo &r)
{
    out[0] = PKT_RACE_INFO;
    put32(out + 1, (uint32_t)r.race_id);
    put32(out + 5, (uint32_t)r.duration);
    put32(out + 9, (uint32_t)r.laps);
    put32(out + 13, (uint32_t)r.start_frame);
    memcpy(out + 17, r.hash, NET_HASH_SIZE);
    // Race id, duration, laps and start frame fill bytes 1 to 16, the hash starts at 17 and the
    // track name at 37.
    return with_tail(out, 37, r.track.data, r.track.length, NET_TRACK_NAME_MAX);
}

bool net_read_race_info(const uint8_t *in, int length, NetRaceInfo *out)
{
    if (!is(in, length, PKT_RACE_INFO, 37) || length > 37 + NET_TRACK_NAME_MAX)
        return false;
    out->race_id = geti(in + 1);
    out->duration = geti(in + 5);
    out->laps = geti(in + 9);
    out->start_frame = geti(in + 13);
    memcpy(out->hash, in + 17, NET_HASH_SIZE);
    out->track = {in + 37, length - 37};
    return true;
}

// RIDER_INFO and RACE_START share this layout. The reader takes either, and the caller tells them
// apart by in[0].
int net_write_rider(uint8_t *out, int type, const NetRider &r)
{
    out[0] = (uint8_t)type;
    put32(out + 1, (uint32_t)r.race_id);
    put32(out + 5, (uint32_t)r.slot);
    return with_tail(out, 9, r.description.data, r.description.length, NET_DESCRIPTION_MAX);
}

bool net_read_rider(const uint8_t *in, int length, NetRider *out)
{
    if (!in || length < 9 || length > 9 + NET_DESCRIPTION_MAX ||
        (in[0] != PKT_RIDER_INFO && in[0] != PKT_RACE_START))
        return false;
    out->race_id = geti(in + 1);
    out->slot = geti(in + 5);
    out->description = {in + 9, length - 9};
    return true;
}

int net_write_time_sync(uint8_t *out, const NetTimeSync &t)
{
    out[0] = PKT_TIME_SYNC;
    put32(out + 1, (uint32_t)t.race_id);
    put32(out + 5, (uint32_t)t.server_frame);
    put32(out + 9, (uint32_t)t.echoed_frame);
    return 13;
}

bool net_read_time_sync(const uint8_t *in, int length, NetTimeSync *out)
{
    if (!is(in, length, PKT_TIME_SYNC, 13))
        return false;
    out->race_id = geti(in + 1);
    out->server_frame = geti(in + 5);
    out->echoed_frame = geti(in + 9);
    return true;
}

// A STATE datagram is a TIME_SYNC head with its type byte replaced, then the entry count at 13,
// then the entries from NET_STATE_HEADER_SIZE on. A count of 0 gives the header alone.
int net_write_server_state(uint8_t *out, const NetTimeSync &t, const NetStateEntry *entries,
                           int count)
{
    if (count < 0 || count > NET_STATE_ENTRIES_MAX)
        return 0;
    net_write_time_sync(out, t);
    out[0] = PKT_STATE;
    put32(out + 13, (uint32_t)count);
    uint8_t *p = out + NET_STATE_HEADER_SIZE;
    for (int i = 0; i < count; i++, p += NET_STATE_ENTRY_SIZE) {
        // Slot and value keep only their low 16 bits, so a value of 70000 reads back as 4464.
        p[0] = (uint8_t)entries[i].slot;
        p[1] = (uint8_t)(entries[i].slot >> 8);
        p[2] = (uint8_t)entries[i].value;
        p[3] = (uint8_t)(entries[i].value >> 8);
        put32(p + 4, (uint32_t)entries[i].frame);
        memcpy(p + 8, entries[i].state.bytes, REPLAY_STATE_SIZE);
    }
    return (int)(p - out);
}

bool net_read_server_state(const uint8_t *in, int length, NetServerState *out)
{
    if (!is(in, length, PKT_STATE, NET_STATE_HEADER_SIZE))
        return false;
    out->race_id = geti(in + 1);
    out->server_frame = geti(in + 5);
    out->echoed_frame = geti(in + 9);
    out->count = geti(in + 13);
    // The announced count is trusted only as far as the datagram holds entries. A count of 5 with
    // room for 3 gives held 3 and complete false, and a negative count holds none.
    int room = (length - NET_STATE_HEADER_SIZE) / NET_STATE_ENTRY_SIZE;
    if (out->count < 0)
        out->held = 0;
    else
        out->held = out->count < room ? out->count : room;
    out->complete = out->count >= 0 && out->held == out->count;
    out->entries = in + NET_STATE_HEADER_SIZE;
    return true;
}

NetStateEntry net_state_entry(const NetServerState &s, int i)
{
    // There is no bounds check here: i must be below s.held, which net_read_server_state measured
    // against the datagram. Slot and value come back as 0..65535, never negative.
    const uint8_t *p = s.entries + (size_t)i * NET_STATE_ENTRY_SIZE;
    NetStateEntry e;
    e.slot = p[0] | p[1] << 8;
    e.value = p[2] | p[3] << 8;
    e.frame = geti(p + 4);
    memcpy(e.state.bytes, p + 8, REPLAY_STATE_SIZE);
    return e;
}

int net_write_server_value(uint8_t *out, int type, int32_t value)
{
    out[0] = (uint8_t)type;
    put32(out + 1, (uint32_t)value);
    return 5;
}

// VALUE and NEW_RACE share the layout of a type byte and a signed 32-bit value; the caller tells
// them apart by in[0].
bool net_read_server_value(const uint8_t *in, int length, int32_t *value)
{
    if (!in || length < 5 || (in[0] != PKT_VALUE && in[0] != PKT_NEW_RACE))
        return false;
    *value = geti(in + 1);
    return true;
}

int net_write_disconnected(uint8_t *out)
{
    out[0] = PKT_DISCONNECTED;
    return 1;
}

int net_write_server_message(uint8_t *out, const char *text)
{
    out[0] = PKT_SERVER_MESSAGE;
    // The length is measured only up to NET_TEXT_MAX + 1, so an overlong text is caught without
    // scanning all of it and makes with_tail return 0. No terminating zero goes on the wire.
    return with_tail(out, 1, text, (int)strnlen(text, NET_TEXT_MAX + 1), NET_TEXT_MAX);
}

bool net_read_server_message(const uint8_t *in, int length, NetBytes *text)
{
    if (!is(in, length, PKT_SERVER_MESSAGE, 1))
        return false;
    *text = {in + 1, length - 1};
    return true;
}

int net_write_server_reliable(uint8_t *out, const NetReliable &r)
{
    // Server reliables carry no client header, so the sequence sits at 1 and the payload at 6, not
    // at 9 and 14.
    out[0] = PKT_RELIABLE;
    put32(out + 1, r.sequence);
    out[5] = (uint8_t)r.inner;
    return with_tail(out, 6, r.payload.data, r.payload.length, NET_RELIABLE_PAYLOAD_MAX);
}

bool net_read_server_reliable(const uint8_t *in, int length, NetReliable *out)
{
    if (!is(in, length, PKT_RELIABLE, 6) || length > 6 + NET_RELIABLE_PAYLOAD_MAX)
        return false;
    // The server sends no id or token, so both are zeroed rather than left holding earlier values.
    out->client_id = out->token = 0;
    out->sequence = get32(in + 1);
    out->inner = in[5];
    out->payload = {in + 6, length - 6};
    return true;
}

int net_write_server_ack(uint8_t *out, uint32_t sequence)
{
    out[0] = PKT_RELIABLE_ACK;
    put32(out + 1, sequence);
    return 5;
}

bool net_read_server_ack(const uint8_t *in, int length, uint32_t *sequence)
{
    if (!is(in, length, PKT_RELIABLE_ACK, 5))
        return false;
    *sequence = get32(in + 1);
    return true;
}

// ---------------------------------------------------------------------------
// Reliable payloads

int net_write_gate_times(uint8_t *out, int32_t race_id, const NetGateTime *times, int count)
{
    // An 8-byte head of race id and count, then 12 bytes per gate time, so 3 times make 44 bytes.
    if (count < 0 || count > NET_GATE_TIMES_MAX)
        return 0;
    put32(out, (uint32_t)race_id);
    put32(out + 4, (uint32_t)count);
    for (int i = 0; i < count; i++) {
        put32(out + 8 + 12 * i, (uint32_t)times[i].slot);
        put32(out + 12 + 12 * i, (uint32_t)times[i].gate);
        put32(out + 16 + 12 * i, (uint32_t)times[i].frame);
    }
    return 8 + 12 * count;
}

bool net_read_gate_times(const NetBytes &payload, int32_t *race_id, NetGateTime *times, int max,
                         int *count)
{
    if (payload.length < 8)
        return false;
    const uint8_t *p = payload.data;
    int32_t n = geti(p + 4);
    // The count must fit both the payload and the caller's array. A 40-byte payload holds at most
    // (40 - 8) / 12 = 2 entries, and a larger announced count refuses the whole payload rather
    // than truncating it; trailing bytes are allowed.
    if (n < 0 || n > (payload.length - 8) / 12 || n > max)
        return false;
    *race_id = geti(p);
    for (int i = 0; i < n; i++)
        times[i] = {geti(p + 8 + 12 * i), geti(p + 12 + 12 * i), geti(p + 16 + 12 * i)};
    *count = n;
    return true;
}

int net_write_gate(uint8_t *out, int32_t race_id, int32_t gate, int32_t frame)
{
    put32(out, (uint32_t)race_id);
    put32(out + 4, (uint32_t)gate);
    put32(out + 8, (uint32_t)frame);
    return 12;
}

bool net_read_gate(const NetBytes &payload, int32_t *race_id, NetGateTime *gate)
{
    if (payload.length < 12)
        return false;
    *race_id = geti(payload.data);
    *gate = {0, geti(payload.data + 4), geti(payload.data + 8)};
    return true;
}

// Proves the password without sending it: RIPEMD-160 over the password's bytes followed by the
// token in little-endian, so the proof depends on the token. A null or empty password gives 0.
uint32_t net_password_proof(const char *password, uint32_t token)
{
    if (!password || !*password)
        return 0;
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, strlen(password), (const uint8_t *)password);
    uint8_t t[4];
    put32(t, token);
    ripemd160_update(&ctx, 4, t);
    uint8_t digest[RIPEMD160_DIGEST_SIZE];
    ripemd160_digest(&ctx, sizeof digest, digest);
    // The first four bytes in reverse order, as they stand on the wire.
    uint8_t r[4] = {digest[3], digest[2], digest[1], digest[0]};
    return get32(r);
}
