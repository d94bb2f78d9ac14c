// The client's state machine over the protocol of protocol.h (see client_core.h).
#include "net/client_core.h"

#include <cstdio>
#include <cstring>

#include "net/transport.h"

// Between state changes, the handshake packet for the current state is sent again once a second
// until the server's answer moves the state on.
static const double STATE_RESEND_SECONDS = 1.0;
// How long the client keeps sending its disconnect before closing on its own; with the one-second
// resend that makes about three or four disconnect packets.
static const double LEAVE_SECONDS = 3.0;

static void say(NetClient *c, const char *text)
{
    if (c->events.message)
        c->events.message(c->events.user, text);
}

// Does nothing while no socket is open, or when a packet writer returned a length of zero or less.
// Only datagrams the transport accepted are counted in the stats. A failed send is reported only
// when the transport has an error text.
static void send_bytes(NetClient *c, const uint8_t *data, int length)
{
    if (c->endpoint < 0 || length <= 0)
        return;
    int n = c->transport->send(c->endpoint, data, length, &c->server);
    if (n < 0) {
        const char *e = c->transport->error();
        if (e) {
            char line[160];
            snprintf(line, sizeof line, "sendto error (%.100s)", e);
            say(c, line);
        }
        return;
    }
    c->stats.bytes_out += length;
    c->stats.datagrams_out++;
}

static NetClientHeader header(const NetClient *c)
{
    return {c->client_id, c->token};
}

// peer_frame at -1 lets the first valid state from each slot through. last_slot at NET_NO_CLIENT
// lets the first rider info of a race in whatever its slot. synced false makes the next clock sync
// take the server's frame again.
static void reset_race_tables(NetClient *c)
{
    for (int i = 0; i < NET_NO_CLIENT; i++) {
        c->peer_frame[i] = -1;
        c->peer_value[i] = 0;
    }
    c->position = NET_NO_CLIENT;
    c->last_slot = NET_NO_CLIENT;
    c->synced = false;
    c->gates_reported = 0;
}

// Any earlier connection is closed first, and its closed event fires before the events are
// replaced. The description is cut to NET_DESCRIPTION_MAX. last_heard starts at now, so the
// no-answer timer counts from the open.
bool net_client_open(NetClient *c, const NetTransport *transport, const VrakAddress &server,
                     const char *description, const char *password, const NetClientEvents &events,
                     double now)
{
    net_client_close(c);
    *c = NetClient{};
    c->transport = transport;
    c->server = server;
    c->events = events;
    c->description.assign(description ? description : "", 0, NET_DESCRIPTION_MAX);
    c->password = password ? password : "";
    VrakAddress local{};
    local.family = server.family;
    c->endpoint = transport->open(&local);
    if (c->endpoint < 0) {
        say(c, "Can't create socket\n");
        return false;
    }
    // The nonce comes from the microseconds of the clock's fraction. For example, now = 12.25
    // gives 250000, which is then multiplied and offset with wrap-around in 32 bits.
    double fraction = now - (int64_t)now;
    c->nonce = (uint32_t)(fraction * 1000000) * 1103515245u + 12345u;
    reset_race_tables(c);
    c->state = NET_CONNECTING;
    c->last_heard = now;
    return true;
}

// Can be called on a client that is already closed. The closed event fires only when the state was
// not already NET_CLOSED, so a second close is silent. Any upload is stopped before the socket
// goes.
void net_client_close(NetClient *c)
{
    if (net_upload_stop(c))
        say(c, "File transfer stopped");
    if (c->endpoint >= 0 && c->transport)
        c->transport->close(c->endpoint);
    bool was_open = c->state != NET_CLOSED;
    c->endpoint = -1;
    c->state = NET_CLOSED;
    c->client_id = NET_NO_CLIENT;
    c->position = NET_NO_CLIENT;
    c->reliable = ReliableChannel{};
    if (was_open && c->events.closed)
        c->events.closed(c->events.user);
}

bool net_client_connected(const NetClient *c)
{
    return c->state != NET_CLOSED;
}

// Moves to a state; its packet goes out at the next step at once.
static void enter(NetClient *c, NetProtocolState state)
{
    c->state = state;
    // A last-send time far in the past passes the one-second check in send_state_packet, so the
    // new state's packet goes out at once.
    c->last_state_send = -1e9;
}

static void fail(NetClient *c, const char *text)
{
    say(c, text);
    enter(c, NET_LEAVING);
    // The three-second leave timer starts from the step that first sees this, not from when the
    // failure happened inside handle().
    c->leave_time = -1; // set at the next step
}

// Only the handshake, ready, restart and leaving states have a packet here; NET_RACING and
// NET_CLOSED send nothing. Racing states go out through net_client_send_state instead.
static void send_state_packet(NetClient *c, double now)
{
    if (now - c->last_state_send < STATE_RESEND_SECONDS)
        return;
    c->last_state_send = now;
    uint8_t out[NET_DATAGRAM_MAX];
    int n = 0;
    NetClientRace r{c->client_id, c->token, c->race_id, 0};
    switch (c->state) {
    case NET_CONNECTING:
        n = net_write_connect(out, {!c->password.empty(), c->nonce, NET_CLIENT_VERSION});
        say(c, "Contacting server\n");
        break;
    case NET_SENDING_INFO: {
        NetClientInfo info{c->client_id,
                           c->token,
                           net_password_proof(c->password.c_str(), c->token),
                           {(const uint8_t *)c->description.data(), (int)c->description.size()}};
        n = net_write_client_info(out, info);
        say(c, "Sending client info\n");
        break;
    }
    case NET_TRACK_ACKED:
        n = net_write_client_race(out, PKT_TRACK_ACK, r);
        say(c, "Sending track acknowledgment\n");
        break;
    case NET_RIDER_ACKED: {
        r.slot = c->last_slot;
        n = net_write_client_race(out, PKT_RIDER_ACK, r);
        char line[64];
        snprintf(line, sizeof line, "Sending bike acknowledgment %d\n", c->last_slot);
        say(c, line);
        break;
    }
    case NET_WAITING_CLOCK:
        n = net_write_client_race(out, PKT_READY, r);
        break;
    case NET_NEXT_RACE:
        n = net_write_client_race(out, PKT_RESTART, r);
        say(c, "Sending restart\n");
        break;
    case NET_LEAVING:
        n = net_write_disconnect(out, header(c));
        say(c, "Disconnecting\n");
        break;
    default:
        return;
    }
    send_bytes(c, out, n);
}

// The clock part of TIME_SYNC and STATE.
static void clock_sync(NetClient *c, int32_t server_frame, int32_t echoed)
{
    // Round trips are in frames at 128 a second. echoed 0 means nothing was echoed. For example,
    // frame 1000 with echoed 960 gives 40 frames, about 312 ms.
    if (!replay_frame_valid(server_frame))
        return;
    if (echoed > 0 && echoed <= c->frame) {
        c->stats.last_round_trip = c->frame - echoed;
        c->stats.round_trip_sum += c->stats.last_round_trip;
        c->stats.round_trips++;
    }
    // The local frame jumps to the server's only on the first sync of a race; later syncs only
    // raise server_frame, so a late packet cannot move it back.
    if (!c->synced) {
        c->synced = true;
        c->frame = server_frame;
        if (c->events.clock)
            c->events.clock(c->events.user, server_frame);
    }
    if (server_frame > c->server_frame)
        c->server_frame = server_frame;
    if (c->state == NET_WAITING_CLOCK) {
        enter(c, NET_RACING);
        char line[80];
        // Duration is in frames, and the minutes are rounded. For example, 15360 / 7680 gives "2
        // minutes"; a duration of 0 means a race of laps only.
        int minutes = (int)(c->duration / (128.0 * 60) + 0.5);
        if (c->duration == 0)
            snprintf(line, sizeof line, "%d laps", c->laps);
        else if (c->laps == 0)
            snprintf(line, sizeof line, "%d minutes", minutes);
        else
            snprintf(line, sizeof line, "%d minutes + %d laps", minutes, c->laps);
        say(c, line);
    }
}

static std::string text_of(const NetBytes &b)
{
    // Embedded NUL bytes also become spaces, so the later c_str() carries the whole text.
    std::string s((const char *)b.data, b.length);
    // Control bytes other than line breaks and tabs are not passed on.
    for (char &ch : s)
        if ((unsigned char)ch < 32 && ch != '\n' && ch != '\t')
            ch = ' ';
    return s;
}

static void deliver(NetClient *c, int inner, const NetBytes &payload, double now)
{
    if (inner == REL_TEXT) {
        c->stats.texts++;
        if (c->events.text)
            c->events.text(c->events.user, text_of(payload).c_str());
    } else if (inner == REL_COMMAND) {
        std::string text = text_of(payload);
        // A command the upload code takes is not passed on to the game.
        if (net_upload_command(c, text.c_str(), now))
            return;
        if (c->events.command)
            c->events.command(c->events.user, text.c_str());
    } else if (inner == REL_GATES) {
        int32_t race_id;
        NetGateTime times[NET_GATE_TIMES_MAX];
        int count = 0;
        if (!net_read_gate_times(payload, &race_id, times, NET_GATE_TIMES_MAX, &count) ||
            race_id != c->race_id)
            return;
        // Gate times for other races, slots out of range or this client's own slot are dropped.
        // The rest are packed to the front of the same array.
        int kept = 0;
        for (int i = 0; i < count; i++)
            if (times[i].slot >= 0 && times[i].slot < NET_NO_CLIENT && times[i].slot != c->position)
                times[kept++] = times[i];
        c->stats.gate_times += kept;
        if (kept && c->events.gate_times)
            c->events.gate_times(c->events.user, times, kept);
    }
}

static void handle(NetClient *c, const uint8_t *in, int length, double now)
{
    if (length <= 0)
        return;
    NetProtocolState s = c->state;
    // Every packet kind is checked against the state it belongs to; one that arrives late or twice
    // in another state is ignored.
    bool in_race = s == NET_WAITING_CLOCK || s == NET_RACING;
    switch (in[0]) {
    case PKT_SERVER_FULL:
        fail(c, "Server is full\n");
        return;
    case PKT_CONNECT_REPLY: {
        NetConnectReply r;
        if (s != NET_CONNECTING || !net_read_connect_reply(in, length, &r))
            return;
        if (r.version != NET_SERVER_VERSION) {
            fail(c, "Server version does not match client version\n");
            return;
        }
        c->client_id = r.client_id;
        c->token = r.token;
        enter(c, NET_SENDING_INFO);
        return;
    }
    case PKT_RACE_INFO: {
        NetRaceInfo r;
        if ((s != NET_SENDING_INFO && s != NET_NEXT_RACE) || c->client_id == NET_NO_CLIENT ||
            !net_read_race_info(in, length, &r))
            return;
        // A race_id of 0 means no race yet, and any race is taken. After PKT_NEW_RACE only the
        // announced id is accepted.
        if (c->race_id != 0 && r.race_id != c->race_id)
            return;
        std::string name = text_of(r.track);
        if (c->events.race_info && !c->events.race_info(c->events.user, r, name.c_str())) {
            char line[200];
            snprintf(line, sizeof line, "Can't find track '%.150s'\n", name.c_str());
            fail(c, line);
            return;
        }
        c->race_id = r.race_id;
        c->duration = r.duration;
        c->laps = r.laps;
        c->start_frame = r.start_frame;
        memcpy(c->hash, r.hash, NET_HASH_SIZE);
        c->track = name;
        reset_race_tables(c);
        enter(c, NET_TRACK_ACKED);
        return;
    }
    case PKT_RIDER_INFO: {
        NetRider r;
        if ((s != NET_TRACK_ACKED && s != NET_RIDER_ACKED) || !net_read_rider(in, length, &r) ||
            r.race_id != c->race_id || r.slot < 0 || r.slot >= NET_NO_CLIENT)
            return;
        // Rider infos must come in rising slot order. A repeat of an already acknowledged slot is
        // ignored, while its ack keeps being resent each second from NET_RIDER_ACKED.
        if (c->last_slot != NET_NO_CLIENT && r.slot <= c->last_slot)
            return;
        if (c->events.rider_info)
            c->events.rider_info(c->events.user, r.slot, text_of(r.description).c_str());
        c->last_slot = r.slot;
        enter(c, NET_RIDER_ACKED);
        return;
    }
    case PKT_RACE_START: {
        NetRider r;
        if ((s != NET_TRACK_ACKED && s != NET_RIDER_ACKED) || !net_read_rider(in, length, &r) ||
            r.race_id != c->race_id)
            return;
        // A slot outside the riders' range means this client rides in warm-up, not in the field.
        c->position = r.slot >= 0 && r.slot < NET_NO_CLIENT ? r.slot : NET_NO_CLIENT;
        enter(c, NET_WAITING_CLOCK);
        uint8_t hash[NET_HASH_SIZE] = {};
        if (c->events.race_start && !c->events.race_start(c->events.user, c->position, hash)) {
            fail(c, "Can't set up the race\n");
            return;
        }
        // The race_start event fills the hash of the loaded track. Without that event there is
        // nothing to compare, and the check is skipped.
        if (c->events.race_start && memcmp(hash, c->hash, NET_HASH_SIZE) != 0) {
            char line[200];
            snprintf(line, sizeof line,
                     "Client track modified - does not match server's track (%.100s)\n",
                     c->track.c_str());
            fail(c, line);
        }
        return;
    }
    case PKT_TIME_SYNC: {
        NetTimeSync t;
        if (!in_race || !net_read_time_sync(in, length, &t) || t.race_id != c->race_id)
            return;
        clock_sync(c, t.server_frame, t.echoed_frame);
        return;
    }
    case PKT_STATE: {
        NetServerState st;
        if (!in_race || !net_read_server_state(in, length, &st) || st.race_id != c->race_id)
            return;
        // A peer's state older than, or equal to, the newest already taken for its slot is
        // skipped, so reordered datagrams cannot move a peer back.
        for (int i = 0; i < st.held; i++) {
            NetStateEntry e = net_state_entry(st, i);
            if (e.slot >= NET_NO_CLIENT || e.slot == c->position || !replay_frame_valid(e.frame) ||
                e.frame <= c->peer_frame[e.slot])
                continue;
            c->peer_frame[e.slot] = e.frame;
            c->peer_value[e.slot] = e.value;
            if (c->events.peer_state)
                c->events.peer_state(c->events.user, e);
        }
        // The entries read before the short end are still used; the clock sync below also runs.
        if (!st.complete) {
            c->stats.bad_states++;
            say(c, "State packet too small");
        }
        clock_sync(c, st.server_frame, st.echoed_frame);
        return;
    }
    case PKT_VALUE:
        return;
    case PKT_NEW_RACE: {
        int32_t id;
        // Only a higher race id starts a new race, so a resent PKT_NEW_RACE does not restart
        // twice.
        if (!in_race || !net_read_server_value(in, length, &id) || id <= c->race_id)
            return;
        c->race_id = id;
        enter(c, NET_NEXT_RACE);
        if (c->events.race_over)
            c->events.race_over(c->events.user);
        return;
    }
    case PKT_DISCONNECTED:
        say(c, "Disconnected\n");
        net_client_close(c);
        return;
    case PKT_SERVER_MESSAGE: {
        NetBytes text;
        if (!net_read_server_message(in, length, &text))
            return;
        say(c, text_of(text).c_str());
        enter(c, NET_LEAVING);
        c->leave_time = -1;
        return;
    }
    case PKT_RELIABLE: {
        NetReliable m;
        if (c->client_id == NET_NO_CLIENT || !net_read_server_reliable(in, length, &m))
            return;
        uint8_t out[16];
        // The ack goes out for every reliable packet that reads, before delivery and whatever the
        // channel then does with it, so the server can stop resending it.
        send_bytes(c, out, net_write_client_ack(out, header(c), m.sequence));
        reliable_received(&c->reliable, m,
                          [c, now](int inner, const NetBytes &p) { deliver(c, inner, p, now); });
        return;
    }
    case PKT_RELIABLE_ACK: {
        uint32_t seq;
        if (net_read_server_ack(in, length, &seq))
            reliable_acknowledged(&c->reliable, seq);
        return;
    }
    default:
        return;
    }
}

// A server silent for too long is taken for gone: the connection closes at once
// (there is nobody to say goodbye to), so the game is free again.
static bool given_up(NetClient *c, double now)
{
    // Silence counts from any datagram from the server's address, including ones handle() ignores.
    double silent = now - c->last_heard;
    const char *why = nullptr;
    if (c->state == NET_LEAVING)
        return false; // it closes soon by itself
    // The states were still coming when the server last spoke.
    bool streaming = c->state == NET_RACING && c->last_stream >= c->last_heard - 1.0;
    // Before the server has given an id, the no-answer limit applies. While states are streaming,
    // the stream-lost limit applies. Otherwise the general silence limit applies.
    if (c->client_id == NET_NO_CLIENT) {
        if (silent > NET_NO_ANSWER_SECONDS)
            why = "No answer from server\n";
    } else if (silent > (streaming ? NET_STREAM_LOST_SECONDS : NET_SILENCE_SECONDS)) {
        why = "Lost contact with server\n";
    }
    if (!why)
        return false;
    say(c, why);
    net_client_close(c);
    return true;
}

void net_client_step(NetClient *c, double now, int32_t frame)
{
    if (c->state == NET_CLOSED)
        return;
    c->frame = frame;
    uint8_t buffer[NET_CLIENT_RECEIVE_MAX];
    // Bounded: a flood cannot keep the step from ending.
    for (int i = 0; i < 4096 && c->state != NET_CLOSED; i++) {
        VrakAddress from;
        int n = c->transport->receive(c->endpoint, buffer, sizeof buffer, &from);
        if (n < 0) {
            if (!c->transport->error())
                break;
            continue; // an error for one datagram (too long, refused): try the next
        }
        // Datagrams from any address other than the server's are dropped before they count as
        // heard.
        if (!vrak_address_equal(&from, &c->server))
            continue;
        c->stats.bytes_in += n;
        c->stats.datagrams_in++;
        c->last_heard = now;
        if (buffer[0] == PKT_STATE && c->state == NET_RACING)
            c->last_stream = now;
        handle(c, buffer, n, now);
    }
    if (c->state == NET_CLOSED)
        return;
    if (given_up(c, now))
        return;
    // From PKT_SERVER_MESSAGE or fail() the leave time is -1 until this step sets it. The
    // disconnect is then resent once a second until LEAVE_SECONDS have passed.
    if (c->state == NET_LEAVING) {
        if (c->leave_time < 0)
            c->leave_time = now;
        if (now - c->leave_time > LEAVE_SECONDS) {
            net_client_close(c);
            return;
        }
    }
    // At most one due reliable message goes out per step. Nothing reliable is sent before the
    // server's id arrives, or while leaving.
    if (c->client_id != NET_NO_CLIENT && c->state != NET_LEAVING) {
        net_upload_step(c, now);
        if (const ReliableMessage *m = reliable_due(&c->reliable, now)) {
            uint8_t out[NET_DATAGRAM_MAX];
            NetReliable r{c->client_id,
                          c->token,
                          m->sequence,
                          m->inner,
                          {m->payload.data(), (int)m->payload.size()}};
            send_bytes(c, out, net_write_client_reliable(out, r));
        }
    }
    if (c->state != NET_RACING)
        send_state_packet(c, now);
}

void net_client_send_state(NetClient *c, int32_t frame, const ReplayState &state)
{
    // States go out only on every fourth frame (0, 4, 8…), and only for a rider in the field,
    // never in warm-up.
    if (c->state != NET_RACING || c->position == NET_NO_CLIENT || (frame & 3) != 0)
        return;
    uint8_t out[NET_DATAGRAM_MAX];
    NetClientState s{c->client_id, c->token, c->race_id, c->server_frame, frame, state};
    send_bytes(c, out, net_write_client_state(out, s));
}

void net_client_gate(NetClient *c, int gate, int32_t frame)
{
    if (c->state != NET_RACING || c->position == NET_NO_CLIENT)
        return;
    uint8_t payload[12];
    reliable_queue(&c->reliable, REL_GATES, payload,
                   net_write_gate(payload, c->race_id, gate, frame));
}

void net_client_gates(NetClient *c, int32_t passed, const int32_t *times, int32_t count)
{
    if (c->state != NET_RACING || c->position == NET_NO_CLIENT)
        return;
    // Gone back: the newest gate passed is the one just collected again.
    if (passed < c->gates_reported)
        c->gates_reported = passed > 0 ? passed - 1 : 0;
    for (; c->gates_reported < passed; c->gates_reported++) {
        int g = c->gates_reported;
        // A gate with no recorded time is sent with -1.
        net_client_gate(c, g, g < count ? times[g] : -1);
    }
}

static bool queue_text(NetClient *c, int inner, const char *text, int max)
{
    if (c->state == NET_CLOSED || c->client_id == NET_NO_CLIENT)
        return false;
    // A text longer than the limit is refused whole, not shortened.
    size_t n = strlen(text);
    if (n > (size_t)max)
        return false;
    return reliable_queue(&c->reliable, inner, text, (int)n);
}

bool net_client_chat(NetClient *c, const char *text)
{
    return queue_text(c, REL_TEXT, text, NET_TEXT_MAX);
}

bool net_client_command(NetClient *c, const char *text)
{
    return queue_text(c, REL_COMMAND, text, NET_RELIABLE_PAYLOAD_MAX);
}

bool net_client_rider_update(NetClient *c, const char *description)
{
    // The description is kept and cut to the limit even when it cannot be queued, so it never
    // fails for length.
    c->description.assign(description, 0, NET_DESCRIPTION_MAX);
    return queue_text(c, REL_RIDER_UPDATE, c->description.c_str(), NET_DESCRIPTION_MAX);
}

bool net_client_restart(NetClient *c)
{
    if (c->state != NET_RACING && c->state != NET_WAITING_CLOCK)
        return false;
    enter(c, NET_NEXT_RACE);
    return true;
}

void net_client_leave(NetClient *c, double now)
{
    if (c->state == NET_CLOSED)
        return;
    // While still connecting there is no id to say goodbye with, so the client closes at once.
    if (c->state == NET_CONNECTING) {
        net_client_close(c);
        return;
    }
    enter(c, NET_LEAVING);
    c->leave_time = now;
    // The disconnect goes out now, since enter() cleared the resend wait; the next steps repeat it
    // until the leave timer closes.
    send_state_packet(c, now);
}
