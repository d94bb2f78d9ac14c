// The game server's connections and race cycle (see server.h).
//
// A client is first a pending connection (CONNECT answered with an id and a random
// token, kept a few seconds in a bounded table), then, once its CLIENT_INFO carries
// that token and the password proof, a rider with a slot. Each race is walked
// through per client by its own packets: RACE_INFO for its TRACK_ACK, one
// RIDER_INFO per rider of the field for each RIDER_ACK, RACE_START, then TIME_SYNC
// for READY; from there it receives the states of the others at 32 Hz. Nothing a
// client sends is answered with more bytes than it sent unless its id, token and
// address match a connection.
#include "server/server.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <unordered_map>

#include "core/datafile.h"
#include "core/discovery.h"
#include "net/protocol.h"
#include "net/reliable.h"
#include "net/transport.h"
#include "race/order.h"
#include "race/race.h"
#include "race/replay.h"
#include "race/results.h"
#include "race/series.h"
#include "server/standings.h"
#include "track/track.h"

enum {
    PENDING_MAX = 256,
    RECEIVE_MAX_PER_STEP = 8192,
    GATE_INDEX_MAX = 16384,
    UPLOAD_NAME_MAX = 64,
};
static const double PENDING_SECONDS = 10;
static const double SILENT_SECONDS = 10;
static const double RESEND_SECONDS = 1;

struct Pending {
    bool used = false;
    VrakAddress address{};
    uint32_t id = 0, token = 0;
    double since = 0;
};

struct Rider {
    bool used = false;
    VrakAddress address{};
    uint32_t id = 0, token = 0;
    std::string description, name;
    double last_heard = 0;
    double last_sent = -1e9; // when anything last went to it
    int32_t race_joined = 0; // race id of its last TRACK_ACK (or RESTART)
    bool in_field = false;   // rides in the current race (else warm-up)
    bool racing = false;     // READY received: gets the relay
    double new_race_sent = -1e9;
    int32_t newest_frame = -1; // its newest state
    int32_t echo = 0;          // its newest own frame, echoed back
    ReplayState state{};
    int32_t sent_frame[NET_NO_CLIENT]; // newest frame of each rider relayed to it
    ReliableChannel reliable;
    std::string upload; // file being received
    bool upload_allowed = false;
    bool upload_refused = false;
};

enum RacePhase { PHASE_NONE, PHASE_RUNNING, PHASE_OVER };

static struct {
    ServerConfig config;
    const NetTransport *transport = nullptr;
    int endpoint = -1;
    double start_time = 0, now = 0;
    std::mt19937 random;
    Pending pending[PENDING_MAX];
    Rider riders[NET_NO_CLIENT];
    std::unordered_map<uint32_t, int> slot_of_id;
    uint32_t next_id = 1000;
    RacePhase phase = PHASE_NONE;
    double phase_time = 0;  // when the phase began (PHASE_NONE: first rider's arrival, 0 none)
    double empty_since = 0; // when the last rider of a running race left, 0 while any is in
    int32_t race_id = 0;
    int track_index = -1;
    double race_epoch = 0;
    int32_t frame = 0, last_relay = -4, last_order = 0;
    int32_t start_frame = 0;
    uint8_t hash[NET_HASH_SIZE] = {};
    std::string track;
    std::vector<NetGateTime> new_gates;
    ServerStats stats;
    std::vector<std::string> results;
    std::string field_names[NET_NO_CLIENT]; // the current race's riders, by slot
    // Their descriptions, as RIDER_INFO tells them: a rider who joins during the race
    // may take the slot of one who left it, whose racer stays in the field.
    std::string field_descriptions[NET_NO_CLIENT];
    ServerSeries series;
    bool world = false;
} server;

static void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

static void log_line(const char *format, ...)
{
    char text[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    double t = server.now - server.start_time;
    long cs = (long)(t * 100);
    char stamp[40];
    snprintf(stamp, sizeof stamp, "[%ld:%02ld:%02ld.%02ld] ", cs / 360000, cs / 6000 % 60,
             cs / 100 % 60, cs % 100);
    vrak_log("%s\n", text); // the log stamps its own lines
    if (!server.config.quiet) {
        printf("%s%s\n", stamp, text);
        fflush(stdout);
    }
}

static void send_to(const VrakAddress &to, const uint8_t *data, int length)
{
    if (length <= 0 || server.endpoint < 0)
        return;
    if (server.transport->send(server.endpoint, data, length, &to) < 0)
        return;
    server.stats.bytes_out += length;
    server.stats.datagrams_out++;
}

static void send_rider(int slot, const uint8_t *data, int length)
{
    server.riders[slot].last_sent = server.now;
    send_to(server.riders[slot].address, data, length);
}

static std::string clean_text(const uint8_t *data, int length, size_t max)
{
    std::string s;
    for (int i = 0; i < length && s.size() < max; i++) {
        unsigned char c = data[i];
        s += c < 32 && c != '\n' ? ' ' : (char)c;
    }
    return s;
}

// Line `index` of a description ("bike|textures", number, name), as the race makes
// its racer from it.
static std::string description_line(const std::string &d, int index)
{
    size_t from = 0;
    for (int i = 0; i < index; i++) {
        from = d.find('\n', from);
        if (from == std::string::npos)
            return "";
        from++;
    }
    size_t end = d.find('\n', from);
    return d.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The bike number, cut as a racer's plate is.
static std::string description_plate(const std::string &d)
{
    return description_line(d, 1).substr(0, 7);
}

static std::string description_name(const std::string &d)
{
    return description_line(d, 2);
}

static void drop_rider(int slot, const char *why)
{
    Rider &r = server.riders[slot];
    if (!r.used)
        return;
    uint8_t out[4];
    send_rider(slot, out, net_write_disconnected(out));
    log_line("rider %d (%.60s) left: %s", slot, r.name.c_str(), why);
    server.slot_of_id.erase(r.id);
    r = Rider{};
    server.stats.dropped++;
}

// Queues a reliable message to a rider; one that stopped acknowledging is dropped.
static void queue_to(int slot, int inner, const void *data, int length)
{
    Rider &r = server.riders[slot];
    if (r.used && !reliable_queue(&r.reliable, inner, data, length))
        drop_rider(slot, "not acknowledging");
}

static void queue_text_to(int slot, int inner, const std::string &text)
{
    queue_to(slot, inner, text.data(), (int)std::min<size_t>(text.size(), NET_TEXT_MAX));
}

// ---------------------------------------------------------------------------
// The race cycle

static int rider_count()
{
    int n = 0;
    for (const Rider &r : server.riders)
        n += r.used;
    return n;
}

static void send_race_info(int slot)
{
    uint8_t out[NET_DATAGRAM_MAX];
    NetRaceInfo info{server.race_id,
                     server.config.minutes * 60 * 128,
                     server.config.laps,
                     server.start_frame,
                     {},
                     {(const uint8_t *)server.track.data(), (int)server.track.size()}};
    memcpy(info.hash, server.hash, NET_HASH_SIZE);
    send_rider(slot, out, net_write_race_info(out, info));
}

// Sets up the next race of the rotation with every rider known now in its field.
static bool begin_race()
{
    const ServerConfig &c = server.config;
    int lineup[RACER_SLOTS] = {};
    const char *descriptions[RACER_SLOTS] = {};
    int field = 0;
    for (int s = 0; s < NET_NO_CLIENT; s++) {
        Rider &r = server.riders[s];
        r.in_field = r.used;
        server.field_names[s] = r.used ? r.name : "";
        server.field_descriptions[s] = r.used ? r.description : "";
        r.racing = false;
        r.newest_frame = -1;
        r.new_race_sent = -1e9;
        std::fill(std::begin(r.sent_frame), std::end(r.sent_frame), -1);
        if (r.used) {
            lineup[s] = LINEUP_NETWORK;
            descriptions[s] = r.description.c_str();
            field++;
        }
    }
    for (size_t tried = 0; tried < c.tracks.size(); tried++) {
        server.track_index = (server.track_index + 1) % (int)c.tracks.size();
        RaceConfig rc;
        rc.track = c.tracks[server.track_index].c_str();
        rc.lineup = lineup;
        rc.laps = c.laps;
        rc.duration_frames = c.minutes * 60 * 128;
        rc.start_frame = (int)(c.warmup * 128);
        rc.peer_descriptions = descriptions;
        rc.no_local_slot = true;
        rc.network = true;
        if (!new_race(rc)) {
            log_line("can't load track '%.200s'", rc.track);
            continue;
        }
        race_set_network(true, false);
        race_set_off_course_rules(c.off_course_bias, c.off_course_scale);
        server.race_id++;
        server.track = c.tracks[server.track_index];
        memcpy(server.hash, track_hash(), NET_HASH_SIZE);
        server.race_epoch = server.now;
        server.frame = 0;
        race_set_frame(0);
        server.last_relay = -4;
        server.last_order = 0;
        server.start_frame = race_state().start_frame;
        server.phase = PHASE_RUNNING;
        server.phase_time = server.now;
        server.new_gates.clear();
        log_line("race %d on '%.200s': %d riders, %d laps, %d minutes", server.race_id,
                 server.track.c_str(), field, c.laps, c.minutes);
        return true;
    }
    server.phase = PHASE_NONE;
    server.phase_time = 0;
    return false;
}

// The name a result line gives: the one its rider had in the field, kept when the
// rider leaves before the end.
static const char *result_name(int slot)
{
    return server.field_names[slot].c_str();
}

static const char SERIES_NAME[] = "online.series";

// The series goes on from the files of an earlier run when the game's reader takes
// them; else it starts afresh (and its first race writes over them).
static void load_series_files()
{
    server.series = ServerSeries{};
    discover_tracks_and_demos(); // the series names its tracks from the track list
    Series s;
    if (series_read_file(SERIES_NAME, &s) && standings_from_series(s, &server.series))
        log_line("series: going on after %d races", (int)server.series.events.size());
}

// The finished race is the series' next event: its riders by their bike numbers in
// the results order, those who did not finish included. Both files are replaced
// together, so the game never reads a series and standings that disagree.
static void record_series()
{
    const RaceState &race = race_state();
    std::vector<std::string> plates;
    for (int i = 0; i < race.results_count; i++)
        plates.push_back(description_plate(server.field_descriptions[race.results[i].slot]));
    ServerSeries next = server.series;
    int passed_over =
        standings_add_race(&next, server.track, server.config.minutes, server.config.laps, plates);
    if (passed_over > 0)
        log_line("series: %d riders without a plain bike number are not in it", passed_over);
    std::string series_text = standings_series_text(next),
                positions = standings_positions_text(next);
    std::string series_file = std::string("@") + SERIES_NAME,
                standings_file = series_file + "_standings";
    std::string failed;
    bool ok = data_replace_all(
        {{series_file.c_str(),
          [&](DataFile *out) {
              return data_write(out, series_text.data(), series_text.size()) == series_text.size();
          }},
         {standings_file.c_str(),
          [&](DataFile *out) {
              return data_write(out, positions.data(), positions.size()) == positions.size();
          }}},
        &failed);
    if (!ok) {
        log_line("series: can't write %.200s", failed.c_str());
        return;
    }
    server.series = next;
    int best = -1, best_points = -1;
    for (size_t k = 0; k < next.numbers.size(); k++) {
        int p = standings_points(next, (int)k);
        if (p > best_points) {
            best = (int)k;
            best_points = p;
        }
    }
    if (best >= 0)
        log_line("series after %d races: #%d leads with %d points", (int)next.events.size(),
                 next.numbers[best], best_points);
}

static void record_results()
{
    const RaceState &race = race_state();
    std::string block;
    for (int i = 0; i < race.results_count; i++) {
        const OrderEntry &e = race.results[i];
        char line[300];
        double total = e.gates_passed > 0 ? (e.time - race.start_frame) / 128.0 : 0;
        snprintf(line, sizeof line, "result %d slot=%d gates=%d total=%.3f name=%.60s\n", i + 1,
                 e.slot, e.gates_passed, total, result_name(e.slot));
        block += line;
    }
    server.results.push_back(block);
    server.stats.races_finished++;
    // As the game keeps its results file: a race nobody finished (every rider gone)
    // is no event of the series.
    const Racer *first = race.results_count > 0 ? race.racers[race.results[0].slot] : nullptr;
    if (first && racer_finished(first))
        record_series();
    else
        log_line("race %d: nobody finished, not counted in the series", server.race_id);
    log_line("race %d over: %d in the results", server.race_id, race.results_count);
    for (int i = 0; i < race.results_count; i++)
        log_line("  %d. slot %d (%.60s)", i + 1, race.results[i].slot,
                 result_name(race.results[i].slot));
}

static void send_new_race_due()
{
    for (int s = 0; s < NET_NO_CLIENT; s++) {
        Rider &r = server.riders[s];
        if (!r.used || r.race_joined == server.race_id ||
            server.now - r.new_race_sent < RESEND_SECONDS)
            continue;
        r.new_race_sent = server.now;
        uint8_t out[8];
        send_rider(s, out, net_write_server_value(out, PKT_NEW_RACE, server.race_id));
    }
}

// ---------------------------------------------------------------------------
// What the riders send

// Adds gate times to the last message waiting for a rider when that is a gate
// message not yet sent and has room: with stop-and-wait only one message is on the
// way at a time, so what waits is sent together.
static bool merge_gates(int slot, const NetGateTime *times, int n)
{
    ReliableChannel &c = server.riders[slot].reliable;
    if (c.out.size() < 2 || c.out.back().inner != REL_GATES)
        return false;
    ReliableMessage &m = c.out.back();
    int32_t race_id;
    int count;
    NetGateTime all[NET_GATE_TIMES_MAX];
    if (!net_read_gate_times({m.payload.data(), (int)m.payload.size()}, &race_id, all,
                             NET_GATE_TIMES_MAX, &count) ||
        race_id != server.race_id || count + n > NET_GATE_TIMES_MAX)
        return false;
    std::copy(times, times + n, all + count);
    uint8_t payload[NET_RELIABLE_PAYLOAD_MAX];
    int length = net_write_gate_times(payload, race_id, all, count + n);
    m.payload.assign(payload, payload + length);
    return true;
}

static void relay_gates()
{
    if (server.new_gates.empty())
        return;
    for (size_t from = 0; from < server.new_gates.size(); from += NET_GATE_TIMES_MAX) {
        int n = (int)std::min<size_t>(NET_GATE_TIMES_MAX, server.new_gates.size() - from);
        uint8_t payload[NET_RELIABLE_PAYLOAD_MAX];
        int length = net_write_gate_times(payload, server.race_id, &server.new_gates[from], n);
        for (int s = 0; s < NET_NO_CLIENT; s++)
            if (server.riders[s].used && server.riders[s].race_joined == server.race_id &&
                !merge_gates(s, &server.new_gates[from], n))
                queue_to(s, REL_GATES, payload, length);
    }
    server.new_gates.clear();
}

static bool upload_name_ok(const std::string &name)
{
    if (name.empty() || name.size() > UPLOAD_NAME_MAX || name[0] == '.')
        return false;
    for (char c : name)
        if (!isalnum((unsigned char)c) && c != '_' && c != '.')
            return false;
    return true;
}

static std::string home_path()
{
    if (!server.config.home.empty())
        return server.config.home + "/";
    const char *h = home_dir();
    return h ? h : "";
}

static void upload_command(int slot, const std::string &text, const NetBytes &raw)
{
    Rider &r = server.riders[slot];
    const ServerConfig &c = server.config;
    if (text == "sendfile") {
        r.upload.clear();
        r.upload_refused = false;
        r.upload_allowed = c.upload_max > 0;
        queue_text_to(slot, REL_COMMAND, r.upload_allowed ? "sendready" : "senddenied");
        return;
    }
    if (text.compare(0, 10, "sendpart -") == 0) {
        if (!r.upload_allowed || r.upload_refused)
            return;
        if ((long)(r.upload.size() + raw.length - 10) > c.upload_max) {
            r.upload.clear();
            r.upload_refused = true;
            queue_text_to(slot, REL_COMMAND, "senddenied");
            log_line("rider %d: upload over %ld bytes refused", slot, c.upload_max);
            return;
        }
        r.upload.append((const char *)raw.data + 10, raw.length - 10);
        return;
    }
    if (text.compare(0, 9, "namefile ") == 0) {
        std::string name = text.substr(9);
        bool ok = r.upload_allowed && !r.upload_refused && upload_name_ok(name);
        r.upload_allowed = false;
        // The sender hears of a file that was not kept; one whose parts were
        // already refused has been told.
        if (!ok) {
            log_line("rider %d: upload '%.80s' refused", slot, name.c_str());
            if (!r.upload_refused)
                queue_text_to(slot, REL_COMMAND, "senddenied");
            r.upload.clear();
            r.upload_refused = false;
            return;
        }
        std::error_code ec;
        std::string dir = home_path() + "uploads";
        std::filesystem::create_directories(dir, ec);
        std::string final_path = dir + "/" + name, part = final_path + ".part";
        FILE *f = fopen(part.c_str(), "wb");
        bool written = f && fwrite(r.upload.data(), 1, r.upload.size(), f) == r.upload.size();
        if (f && fclose(f) != 0)
            written = false;
        if (written)
            std::filesystem::rename(part, final_path, ec);
        if (!written || ec) {
            std::filesystem::remove(part, ec);
            log_line("rider %d: upload '%.80s' could not be stored", slot, name.c_str());
            queue_text_to(slot, REL_COMMAND, "senddenied");
        } else {
            log_line("rider %d: stored upload '%.80s' (%zu bytes)", slot, name.c_str(),
                     r.upload.size());
        }
        r.upload.clear();
    }
}

static void deliver(int slot, int inner, const NetBytes &payload)
{
    Rider &r = server.riders[slot];
    if (inner == REL_TEXT) {
        std::string line = r.name + ": " + clean_text(payload.data, payload.length, NET_TEXT_MAX);
        for (char &c : line)
            if (c == '\n')
                c = ' ';
        line.resize(std::min<size_t>(line.size(), NET_TEXT_MAX));
        log_line("chat %.500s", line.c_str());
        server.stats.texts++;
        for (int s = 0; s < NET_NO_CLIENT; s++)
            if (server.riders[s].used)
                queue_text_to(s, REL_TEXT, line);
    } else if (inner == REL_GATES) {
        int32_t race_id;
        NetGateTime g;
        if (!net_read_gate(payload, &race_id, &g) || race_id != server.race_id || !r.in_field ||
            server.phase != PHASE_RUNNING || g.gate < 0 || g.gate >= GATE_INDEX_MAX ||
            !replay_frame_valid(g.frame))
            return;
        g.slot = slot;
        race_set_peer_gate(slot, g.gate, g.frame);
        server.new_gates.push_back(g);
        server.stats.gate_times++;
        update_running_order();
    } else if (inner == REL_RIDER_UPDATE) {
        // The others learn it from the next race's RIDER_INFO (a race under way has
        // no message for it); this race's results and log name the rider so at once.
        r.description = clean_text(payload.data, payload.length, NET_DESCRIPTION_MAX);
        std::string old_name = r.name;
        r.name = description_name(r.description);
        if (r.in_field && server.phase == PHASE_RUNNING) {
            server.field_names[slot] = r.name;
            server.field_descriptions[slot] = r.description;
            race_set_racer_identity(slot, description_plate(r.description).c_str(), r.name.c_str());
        }
        log_line("rider %d (%.60s) now rides as %.7s (%.60s)", slot, old_name.c_str(),
                 description_plate(r.description).c_str(), r.name.c_str());
    } else if (inner == REL_COMMAND) {
        upload_command(slot, clean_text(payload.data, payload.length, NET_RELIABLE_PAYLOAD_MAX),
                       payload);
    }
}

static void send_commands(int slot)
{
    const ServerConfig &c = server.config;
    if (!c.arcade)
        queue_text_to(slot, REL_COMMAND, "no_arcade");
    char line[80];
    snprintf(line, sizeof line, "off_course_bias %g", c.off_course_bias);
    queue_text_to(slot, REL_COMMAND, line);
    snprintf(line, sizeof line, "off_course_scale %g", c.off_course_scale);
    queue_text_to(slot, REL_COMMAND, line);
    if (!c.knockout.empty())
        queue_text_to(slot, REL_COMMAND, "knockout " + c.knockout);
}

static void on_connect(const uint8_t *in, int length, const VrakAddress &from)
{
    NetConnect c;
    if (!net_read_connect(in, length, &c))
        return;
    uint8_t out[16];
    // A CONNECT repeated by the same address keeps its id and token.
    int free_entry = -1, oldest = 0;
    for (int i = 0; i < PENDING_MAX; i++) {
        Pending &p = server.pending[i];
        if (p.used && vrak_address_equal(&p.address, &from)) {
            send_to(from, out, net_write_connect_reply(out, {p.id, p.token, NET_SERVER_VERSION}));
            return;
        }
        if (!p.used && free_entry < 0)
            free_entry = i;
        if (server.pending[i].since < server.pending[oldest].since)
            oldest = i;
    }
    for (int s = 0; s < NET_NO_CLIENT; s++) {
        const Rider &r = server.riders[s];
        if (r.used && vrak_address_equal(&r.address, &from)) {
            send_to(from, out, net_write_connect_reply(out, {r.id, r.token, NET_SERVER_VERSION}));
            return;
        }
    }
    if (rider_count() >= server.config.max_riders) {
        send_to(from, out, net_write_server_full(out));
        return;
    }
    // A full table forgets its oldest entry: a flood cannot hold the door shut for long.
    Pending &p = server.pending[free_entry >= 0 ? free_entry : oldest];
    p.used = true;
    p.address = from;
    p.id = server.next_id++;
    if (server.next_id == 0)
        server.next_id = 1000;
    p.token = server.random();
    p.since = server.now;
    send_to(from, out, net_write_connect_reply(out, {p.id, p.token, NET_SERVER_VERSION}));
}

static void on_client_info(const uint8_t *in, int length, const VrakAddress &from)
{
    NetClientInfo info;
    if (!net_read_client_info(in, length, &info))
        return;
    auto known = server.slot_of_id.find(info.client_id);
    if (known != server.slot_of_id.end()) {
        Rider &r = server.riders[known->second];
        if (r.token != info.token || !vrak_address_equal(&r.address, &from))
            return;
        r.last_heard = server.now;
        if (server.phase != PHASE_NONE && r.race_joined != server.race_id)
            send_race_info(known->second);
        return;
    }
    Pending *p = nullptr;
    for (Pending &q : server.pending)
        if (q.used && q.id == info.client_id && q.token == info.token &&
            vrak_address_equal(&q.address, &from))
            p = &q;
    if (!p)
        return;
    if (info.proof != net_password_proof(server.config.password.c_str(), info.token)) {
        uint8_t out[64];
        send_to(from, out, net_write_server_message(out, "Wrong password"));
        log_line("refused a rider: wrong password");
        p->used = false;
        return;
    }
    int slot = -1;
    for (int s = 0; s < NET_NO_CLIENT && slot < 0; s++)
        if (!server.riders[s].used)
            slot = s;
    if (slot < 0 || rider_count() >= server.config.max_riders) {
        uint8_t out[4];
        send_to(from, out, net_write_server_full(out));
        p->used = false;
        return;
    }
    Rider &r = server.riders[slot];
    r = Rider{};
    r.used = true;
    r.address = from;
    r.id = p->id;
    r.token = p->token;
    r.last_heard = server.now;
    r.description = clean_text(info.description.data, info.description.length, NET_DESCRIPTION_MAX);
    r.name = description_name(r.description);
    std::fill(std::begin(r.sent_frame), std::end(r.sent_frame), -1);
    p->used = false;
    server.slot_of_id[r.id] = slot;
    char where[VRAK_ADDRESS_TEXT];
    vrak_address_text(&from, where, sizeof where);
    log_line("rider %d (%.60s) joined from %s", slot, r.name.c_str(), where);
    send_commands(slot);
    if (server.phase == PHASE_NONE && server.phase_time == 0)
        server.phase_time = server.now;
    if (server.phase == PHASE_RUNNING)
        send_race_info(slot);
}

// The next rider of the field after `last` (NET_NO_CLIENT: from the first), or -1.
static int next_field_slot(int last)
{
    int from = last == NET_NO_CLIENT ? 0 : last + 1;
    for (int s = std::max(from, 0); s < NET_NO_CLIENT; s++)
        if (race_state().racers[s])
            return s;
    return -1;
}

static void send_next_rider(int slot, int last)
{
    Rider &r = server.riders[slot];
    uint8_t out[NET_DATAGRAM_MAX];
    int next = next_field_slot(last);
    if (next >= 0) {
        const std::string &d = server.field_descriptions[next];
        NetRider info{server.race_id, next, {(const uint8_t *)d.data(), (int)d.size()}};
        send_rider(slot, out, net_write_rider(out, PKT_RIDER_INFO, info));
        return;
    }
    int position = r.in_field ? slot : NET_NO_CLIENT;
    NetRider start{server.race_id,
                   position,
                   {(const uint8_t *)r.description.data(), (int)r.description.size()}};
    send_rider(slot, out, net_write_rider(out, PKT_RACE_START, start));
}

static void on_rider_packet(int slot, const uint8_t *in, int length)
{
    Rider &r = server.riders[slot];
    uint8_t out[NET_DATAGRAM_MAX];
    switch (in[0]) {
    case PKT_CLIENT_INFO:
        return; // handled before
    case PKT_TRACK_ACK:
    case PKT_RIDER_ACK:
    case PKT_READY:
    case PKT_RESTART: {
        NetClientRace c;
        if (!net_read_client_race(in, length, &c) || server.phase == PHASE_NONE)
            return;
        if (in[0] == PKT_RESTART) {
            if (c.race_id == server.race_id)
                send_race_info(slot);
            return;
        }
        if (c.race_id != server.race_id)
            return;
        if (in[0] == PKT_TRACK_ACK) {
            r.race_joined = server.race_id;
            r.racing = false;
            send_next_rider(slot, NET_NO_CLIENT);
        } else if (in[0] == PKT_RIDER_ACK) {
            if (c.slot >= 0 && c.slot <= NET_NO_CLIENT)
                send_next_rider(slot, c.slot);
        } else {
            if (!r.racing)
                log_line("rider %d ready for race %d", slot, server.race_id);
            r.racing = true;
            send_rider(slot, out, net_write_time_sync(out, {server.race_id, server.frame, 0}));
        }
        return;
    }
    case PKT_STATE: {
        NetClientState st;
        if (!net_read_client_state(in, length, &st) || st.race_id != server.race_id ||
            !replay_frame_valid(st.frame))
            return;
        if (st.frame > r.echo)
            r.echo = st.frame;
        if (!r.in_field || st.frame <= r.newest_frame || server.phase != PHASE_RUNNING)
            return;
        r.newest_frame = st.frame;
        r.state = st.state;
        // Kept at the server's own frame of arrival: a rider counts as gone when
        // nothing has come from it for a second, not when its clock runs behind the
        // server's (a client short of processor time still rides its race).
        add_state_to_history(slot, st.state, std::max(server.frame, 0));
        return;
    }
    case PKT_DISCONNECT: {
        NetClientHeader h;
        if (net_read_disconnect(in, length, &h)) {
            drop_rider(slot, "disconnected");
            server.stats.dropped--;
        }
        return;
    }
    case PKT_RELIABLE: {
        NetReliable m;
        if (!net_read_client_reliable(in, length, &m))
            return;
        send_rider(slot, out, net_write_server_ack(out, m.sequence));
        reliable_received(&r.reliable, m,
                          [slot](int inner, const NetBytes &p) { deliver(slot, inner, p); });
        return;
    }
    case PKT_RELIABLE_ACK: {
        NetClientHeader h;
        uint32_t seq;
        if (net_read_client_ack(in, length, &h, &seq))
            reliable_acknowledged(&r.reliable, seq);
        return;
    }
    default:
        return;
    }
}

static void handle(const uint8_t *in, int length, const VrakAddress &from)
{
    if (length <= 0)
        return;
    if (in[0] == PKT_CONNECT) {
        on_connect(in, length, from);
        return;
    }
    if (in[0] == PKT_CLIENT_INFO) {
        on_client_info(in, length, from);
        return;
    }
    NetClientHeader h;
    if (!net_read_client_header(in, length, &h))
        return;
    auto it = server.slot_of_id.find(h.client_id);
    if (it == server.slot_of_id.end())
        return;
    int slot = it->second;
    Rider &r = server.riders[slot];
    if (r.token != h.token || !vrak_address_equal(&r.address, &from))
        return;
    r.last_heard = server.now;
    on_rider_packet(slot, in, length);
}

// ---------------------------------------------------------------------------
// The step

static void relay_states()
{
    NetStateEntry entries[NET_STATE_ENTRIES_MAX];
    uint8_t out[NET_DATAGRAM_MAX];
    for (int to = 0; to < NET_NO_CLIENT; to++) {
        Rider &r = server.riders[to];
        if (!r.used || !r.racing || r.race_joined != server.race_id)
            continue;
        NetTimeSync head{server.race_id, server.frame, r.echo};
        int n = 0;
        bool sent = false;
        for (int s = 0; s < NET_NO_CLIENT; s++) {
            const Rider &o = server.riders[s];
            if (s == to || !o.used || !o.in_field || o.newest_frame <= r.sent_frame[s])
                continue;
            entries[n++] = {s, 0, o.newest_frame, o.state};
            r.sent_frame[s] = o.newest_frame;
            if (n == NET_STATE_ENTRIES_MAX) {
                send_rider(to, out, net_write_server_state(out, head, entries, n));
                n = 0;
                sent = true;
            }
        }
        if (n > 0 || !sent)
            send_rider(to, out, net_write_server_state(out, head, entries, n));
    }
}

static void step_reliable()
{
    uint8_t out[NET_DATAGRAM_MAX];
    for (int s = 0; s < NET_NO_CLIENT; s++) {
        Rider &r = server.riders[s];
        if (!r.used)
            continue;
        if (const ReliableMessage *m = reliable_due(&r.reliable, server.now)) {
            NetReliable rel{
                0, 0, m->sequence, m->inner, {m->payload.data(), (int)m->payload.size()}};
            send_rider(s, out, net_write_server_reliable(out, rel));
        }
    }
}

static void step_race()
{
    const ServerConfig &c = server.config;
    if (server.phase == PHASE_NONE) {
        if (rider_count() > 0 && server.phase_time > 0 && server.now - server.phase_time >= c.lobby)
            if (begin_race())
                for (int s = 0; s < NET_NO_CLIENT; s++)
                    if (server.riders[s].used)
                        send_race_info(s);
        return;
    }
    server.frame = (int32_t)((server.now - server.race_epoch) * 128);
    race_set_frame(server.frame);
    if (server.phase == PHASE_RUNNING) {
        relay_gates();
        if (server.frame - server.last_relay >= 4) {
            server.last_relay = server.frame - server.frame % 4;
            relay_states();
        }
        // The order is kept as the riders' gates arrive; its end-of-race test also
        // needs the clock (riders gone silent), checked a few times a second.
        if (server.frame > server.start_frame + 256 && server.frame - server.last_order >= 32) {
            server.last_order = server.frame;
            update_running_order();
        }
        if (race_state().results_final) {
            record_results();
            server.phase = PHASE_OVER;
            server.phase_time = server.now;
        } else if (rider_count() > 0) {
            server.empty_since = 0;
        } else if (server.empty_since == 0) {
            server.empty_since = server.now;
        } else if (server.now - server.empty_since > 5) {
            // Those who left count as gone a second after their last state: a race
            // whose riders all left after the finish still gets its results first.
            log_line("race %d abandoned: nobody left", server.race_id);
            server.phase = PHASE_NONE;
            server.phase_time = 0;
            server.empty_since = 0;
        }
        return;
    }
    if (server.phase == PHASE_OVER && server.now - server.phase_time >= c.pause) {
        if (rider_count() == 0) {
            server.phase = PHASE_NONE;
            server.phase_time = 0;
            return;
        }
        if (begin_race())
            send_new_race_due();
    }
}

bool server_start(const ServerConfig &config, const NetTransport *transport, double now)
{
    server.config = config;
    server.transport = transport;
    server.start_time = server.now = now;
    std::random_device seed;
    server.random.seed(seed());
    for (Pending &p : server.pending)
        p = Pending{};
    for (Rider &r : server.riders)
        r = Rider{};
    server.slot_of_id.clear();
    server.phase = PHASE_NONE;
    server.phase_time = 0;
    server.race_id = 0;
    server.track_index = -1;
    server.stats = ServerStats{};
    server.results.clear();
    if (!config.home.empty())
        data_set_home_override(config.home);
    std::string home = home_path();
    if (!home.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(home, ec);
        vrak_log("VRAK_LOGFILE=%sruttmoor-server.log", home.c_str());
    }
    VrakAddress local{};
    if (!config.bind.empty()) {
        if (!vrak_resolve(&local, config.bind.c_str(), config.port)) {
            log_line("can't resolve the bind address '%.200s'", config.bind.c_str());
            return false;
        }
    } else {
        local.family = VRAK_IPV4;
    }
    local.port = config.port;
    server.endpoint = transport->open(&local);
    if (server.endpoint < 0) {
        const char *e = transport->error();
        log_line("can't open port %d (%s)", config.port, e ? e : "?");
        return false;
    }
    if (!race_open_world()) {
        log_line("can't create the physics world");
        transport->close(server.endpoint);
        server.endpoint = -1;
        return false;
    }
    server.world = true;
    // The server's results file names every rider of the race, those who did not
    // finish as well.
    results_name_every_racer(true);
    load_series_files();
    VrakAddress bound;
    char where[VRAK_ADDRESS_TEXT] = "?";
    if (transport->local_address(server.endpoint, &bound))
        vrak_address_text(&bound, where, sizeof where);
    log_line("listening on %s, up to %d riders", where, config.max_riders);
    return true;
}

// A rider hears from the server at least once a second, between races too (the
// count of riders, in the packet the clients keep and do not use), so its client
// can tell a server that has gone from one that is only waiting.
static void keep_alive()
{
    uint8_t out[8];
    for (int s = 0; s < NET_NO_CLIENT; s++)
        if (server.riders[s].used && server.now - server.riders[s].last_sent >= 1.0)
            send_rider(s, out, net_write_server_value(out, PKT_VALUE, rider_count()));
}

void server_step(double now)
{
    server.now = now;
    if (server.endpoint < 0)
        return;
    uint8_t buffer[NET_DATAGRAM_MAX];
    for (int i = 0; i < RECEIVE_MAX_PER_STEP; i++) {
        VrakAddress from;
        int n = server.transport->receive(server.endpoint, buffer, sizeof buffer, &from);
        if (n < 0) {
            if (!server.transport->error())
                break;
            continue;
        }
        server.stats.bytes_in += n;
        server.stats.datagrams_in++;
        handle(buffer, n, from);
    }
    for (Pending &p : server.pending)
        if (p.used && now - p.since > PENDING_SECONDS)
            p.used = false;
    for (int s = 0; s < NET_NO_CLIENT; s++)
        if (server.riders[s].used && now - server.riders[s].last_heard > SILENT_SECONDS)
            drop_rider(s, "silent");
    step_race();
    if (server.phase != PHASE_NONE)
        send_new_race_due();
    step_reliable();
    keep_alive();
}

void server_stop()
{
    if (server.endpoint >= 0) {
        uint8_t out[4];
        int n = net_write_disconnected(out);
        for (int s = 0; s < NET_NO_CLIENT; s++)
            if (server.riders[s].used)
                send_rider(s, out, n);
        server.transport->close(server.endpoint);
        const ServerStats &st = server.stats;
        log_line("stopped after %.1f s: in %lld datagrams (%lld bytes), out %lld datagrams (%lld "
                 "bytes), processor %.2f s",
                 server.now - server.start_time, (long long)st.datagrams_in, (long long)st.bytes_in,
                 (long long)st.datagrams_out, (long long)st.bytes_out,
                 (double)std::clock() / CLOCKS_PER_SEC);
    }
    server.endpoint = -1;
    for (Rider &r : server.riders)
        r = Rider{};
    server.slot_of_id.clear();
    if (server.world)
        race_close_world();
    results_name_every_racer(false);
    server.world = false;
}

const ServerStats &server_stats()
{
    return server.stats;
}

int server_client_count()
{
    return rider_count();
}

int32_t server_race_id()
{
    return server.race_id;
}

int32_t server_frame()
{
    return server.frame;
}

bool server_address(VrakAddress *out)
{
    return server.endpoint >= 0 && server.transport->local_address(server.endpoint, out);
}

const std::vector<std::string> &server_results()
{
    return server.results;
}
