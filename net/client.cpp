// The game's one connection to a game server: the client core (client_core.h) with
// the race behind it. What arrives sets up the network race, feeds the peers'
// states into the replay history and their gate times into the running order; each
// frame the local rider's state and new gates go out.
#include "core/messages.h"
#include "net/client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bike_setup.h"
#include "core/discovery.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/client_core.h"
#include "net/rider_text.h"
#include "net/transport.h"
#include "race/demo.h"
#include "race/order.h"
#include "race/race.h"
#include "race/replay.h"
#include "sim/racer.h"
#include "track/gates.h"
#include "track/track.h"

static struct {
    const NetTransport *transport = net_null_transport();
    NetClient core;
    std::string reply;
    std::string peers[RACER_SLOTS]; // descriptions for the next race
    double server_frame_time = 0;   // when the newest server frame arrived
    bool arcade_off = false;
    // Why the connection ended (the last line the client showed that was not one of
    // its routine steps), and whether the game has been told.
    std::string reason;
    bool ended = false;
    bool asked_to_leave = false; // the player left: nothing to tell
    bool rider_changed = false;
    bool hold_rider_update = false;
    bool peer_heard[RACER_SLOTS] = {}; // this race
} client;

static double now_seconds()
{
    return vrak_time_to_seconds(vrak_clock());
}

static void answer(const char *text)
{
    client.reply = text;
    game_message(text);
}

// The steps of connecting and leaving, shown as they happen but not the reason a
// connection ended.
static bool routine_line(const std::string &line)
{
    for (const char *start : {"Contacting server", "Sending ", "Disconnecting"})
        if (line.compare(0, strlen(start), start) == 0)
            return true;
    return false;
}

static void on_message(void *, const char *text)
{
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.empty())
        return;
    answer(line.c_str());
    if (!routine_line(line))
        client.reason = line;
}

static bool on_race_info(void *, const NetRaceInfo &, const char *track)
{
    for (const TrackEntry &t : track_list())
        if (t.directory == track)
            return true;
    return false;
}

static void on_rider_info(void *, int slot, const char *description)
{
    client.peers[slot] = description;
}

static bool on_race_start(void *, int position, uint8_t hash[NET_HASH_SIZE])
{
    const NetClient &c = client.core;
    int lineup[RACER_SLOTS] = {};
    const char *descriptions[RACER_SLOTS] = {};
    for (int s = 0; s < RACER_SLOTS; s++) {
        if (!client.peers[s].empty()) {
            lineup[s] = LINEUP_NETWORK;
            descriptions[s] = client.peers[s].c_str();
        }
    }
    // The rider ridden here: in the field at its race position; in warm-up in a slot
    // no peer holds (the last free one), lined up at the first gate.
    int own = position;
    for (int s = RACER_SLOTS - 1; own == NET_NO_CLIENT && s >= 0; s--)
        if (lineup[s] == 0)
            own = s;
    if (own != NET_NO_CLIENT)
        lineup[own] = LINEUP_LOCAL;
    RaceConfig config;
    config.track = c.track.c_str();
    config.lineup = lineup;
    config.laps = c.laps;
    config.duration_frames = c.duration;
    config.start_frame = c.start_frame;
    config.peer_descriptions = descriptions;
    config.network = true;
    config.network_warmup = position == NET_NO_CLIENT;
    config.record_demo = settings().record.selected != 0;
    bool ok = new_race(config);
    for (std::string &p : client.peers)
        p.clear();
    for (bool &heard : client.peer_heard)
        heard = false;
    if (!ok)
        return false;
    race_set_network(true, position == NET_NO_CLIENT);
    memcpy(hash, track_hash(), NET_HASH_SIZE);
    return true;
}

static void on_clock(void *, int32_t frame)
{
    race_set_frame(frame);
    client.server_frame_time = now_seconds();
}

// A state counts only for a peer of this race (a slot the server announced).
static void on_peer_state(void *, const NetStateEntry &e)
{
    if (e.slot < 0 || e.slot >= RACER_SLOTS)
        return;
    const RaceState &race = race_state();
    const Racer *r = race.racers[e.slot];
    if (!r || race.kind[e.slot] != Replayed)
        return;
    add_state_to_history(e.slot, e.state, e.frame);
    if (!client.peer_heard[e.slot]) {
        client.peer_heard[e.slot] = true;
        vrak_log("Riding with rider %d (%.60s)\n", e.slot, r->rider_name);
    }
}

static void on_gate_times(void *, const NetGateTime *times, int count)
{
    for (int i = 0; i < count; i++)
        race_set_peer_gate(times[i].slot, times[i].gate, times[i].frame);
    update_running_order();
}

// Chat and the server's news; a race being recorded keeps them with its riders.
static void on_text(void *, const char *text)
{
    game_message(text);
    if (demo_recording())
        record_message(text);
}

static void on_command(void *, const char *text)
{
    float v;
    if (strcmp(text, "no_arcade") == 0) {
        if (!client.arcade_off)
            game_message("Arcade physics disabled");
        client.arcade_off = true;
        const RaceState &race = race_state();
        if (race.local_slot != NO_SLOT)
            race_change_setup(race.local_slot, RIDER_SETUP_FLAGS, false);
    } else if (sscanf(text, "off_course_bias %f", &v) == 1) {
        race_set_off_course_rules(v, race_state().off_course_scale);
    } else if (sscanf(text, "off_course_scale %f", &v) == 1) {
        race_set_off_course_rules(race_state().off_course_bias, v);
    }
}

static void on_closed(void *)
{
    race_set_network(false, false);
    reset_off_course_rules();
    if (client.asked_to_leave)
        return;
    // A connection the server or the network ended: the game is told once.
    if (client.reason.empty() || client.reason == "Disconnected")
        client.reason = "Disconnected";
    client.reply = client.reason;
    client.ended = true;
}

void net_client_start(const NetTransport *transport)
{
    net_disconnect();
    client.transport = transport ? transport : net_null_transport();
    client.reply.clear();
}

const NetTransport *net_client_transport()
{
    return client.transport;
}

// The servers tried last, newest first, for the Multiplayer menu to page through.
static void remember_server(const char *server)
{
    Settings &s = settings_edit();
    if (!*server || s.server_name_hist[0] == server)
        return;
    for (int i = SERVER_HISTORY - 1; i > 0; i--)
        s.server_name_hist[i] = s.server_name_hist[i - 1];
    s.server_name_hist[0] = server;
}

// The local rider's description from the settings: the bike and gear chosen, which
// the next race gives the rider (whatever rides on the track now).
static std::string own_description()
{
    const BikeSetup &s = bike_setup();
    return net_rider_description_of(s.bike.text(), s.rider_texture.text(), s.bike_texture.text(),
                                    s.wheel_texture.text(), s.head_texture.text(),
                                    s.number.text.c_str(), s.name.text.c_str());
}

bool net_connect(const char *server)
{
    remember_server(server);
    net_disconnect();
    VrakAddress address;
    if (!vrak_resolve(&address, server, NET_DEFAULT_PORT)) {
        answer("Can't resolve address");
        return false;
    }
    NetClientEvents events;
    events.message = on_message;
    events.race_info = on_race_info;
    events.rider_info = on_rider_info;
    events.race_start = on_race_start;
    events.clock = on_clock;
    events.peer_state = on_peer_state;
    events.gate_times = on_gate_times;
    events.text = on_text;
    events.command = on_command;
    events.closed = on_closed;
    client.arcade_off = false;
    client.reason.clear();
    client.ended = false;
    client.rider_changed = false;
    if (!net_client_open(&client.core, client.transport, address, own_description().c_str(),
                         startup_options().password.c_str(), events, now_seconds()))
        return false;
    answer("Contacting server");
    return true;
}

void net_disconnect()
{
    client.asked_to_leave = true;
    net_client_leave(&client.core, now_seconds());
    net_client_close(&client.core);
    client.asked_to_leave = false;
}

bool net_take_ended()
{
    bool ended = client.ended;
    client.ended = false;
    return ended;
}

void net_rider_changed()
{
    client.rider_changed = true;
}

void net_hold_rider_update(bool hold)
{
    client.hold_rider_update = hold;
}

void network_step()
{
    NetClient &c = client.core;
    if (!net_client_connected(&c))
        return;
    const RaceState &race = race_state();
    int32_t seen = c.server_frame;
    net_client_step(&c, now_seconds(), race.frame);
    if (c.server_frame != seen)
        client.server_frame_time = now_seconds();
    if (c.state != NET_RACING)
        return;
    if (client.rider_changed && !client.hold_rider_update) {
        client.rider_changed = false;
        net_client_rider_update(&c, own_description().c_str());
    }
    if (c.position == NET_NO_CLIENT)
        return;
    const Racer *own = race.racers[c.position];
    if (!own)
        return;
    net_client_gates(&c, own->gates.gates_passed, own->gates.times.items.data(),
                     (int32_t)own->gates.times.size());
    net_client_send_state(&c, race.frame, encode_state(own));
}

bool net_request_restart()
{
    bool ok = net_client_restart(&client.core);
    client.reply = ok ? "Requesting restart" : "Not connected to a server";
    return ok;
}

bool net_chat_send(const char *line)
{
    return net_client_chat(&client.core, line);
}

const char *net_client_reply()
{
    return client.reply.c_str();
}

bool net_connected()
{
    return net_client_connected(&client.core);
}

bool net_warmup()
{
    return net_connected() && client.core.position == NET_NO_CLIENT;
}

int net_server_ticks()
{
    const NetClient &c = client.core;
    if (!c.synced)
        return race_state().frame + 1;
    double since = now_seconds() - client.server_frame_time;
    if (since < 0 || since > 2)
        since = 0;
    return c.server_frame + (int)(since * 128) + c.stats.last_round_trip / 2 + 1;
}

int net_catch_up_tick()
{
    return client.core.synced ? client.core.server_frame : 0;
}

int net_local_tick()
{
    return race_state().frame;
}

bool net_ping(int *round_trip_ms, int *offset_ms)
{
    const NetClient &c = client.core;
    *round_trip_ms = c.stats.last_round_trip * 1000 / 128;
    *offset_ms = c.synced ? (race_state().frame - c.server_frame) * 1000 / 128 : 0;
    return net_connected();
}

static void say_message(void *, const char *text)
{
    game_message(text);
}

bool net_send_file(const char *name)
{
    return send_file(&client.core, name, say_message, nullptr);
}

NetClient *net_game_client()
{
    return &client.core;
}

std::vector<NetRiderRow> net_rider_table()
{
    std::vector<NetRiderRow> rows;
    const NetClient &c = client.core;
    if (c.state != NET_RACING && c.state != NET_WAITING_CLOCK)
        return rows;
    const RaceState &race = race_state();
    for (int s = 0; s < RACER_SLOTS && s < NET_NO_CLIENT; s++) {
        const Racer *r = race.racers[s];
        if (!r)
            continue;
        NetRiderRow row;
        row.slot = s;
        row.own = s == c.position;
        row.ping_ms = row.own ? c.stats.last_round_trip * 1000 / TICK_RATE : c.peer_value[s];
        row.number = r->plate;
        row.bike = r->model.name ? r->model.name : "";
        row.name = r->rider_name;
        rows.push_back(row);
    }
    return rows;
}
