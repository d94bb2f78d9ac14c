// "ruttmoor-sim online HOST:PORT [--riders N] [--script FILE] [--seconds S]": N
// headless clients in one process race through a game server. The riders ride one
// local race on the server's track (with --script the first half of them ride the
// control script and, 3 s after its last line, ride on as auto pilots; the rest are
// auto pilots on the track's lines from the start); client i reports
// rider i's state every 4 ticks and its gates, exactly as the game's client does,
// through the same client core. It leaves when the server's first race has ended
// (or after S seconds) and prints:
//   result POS NUMBER BIKE LAPS TOTAL_S BEST_LAP BEST_S PENALTY_S   (as "race" does)
//   view CLIENT POSITION...     each client's running order from the gate times
//                               it was sent and its own, in server positions
//   client I position=P round_trip_ms=R resends=N bytes_in=B bytes_out=B texts=T
//          gate_times=G peer_states=S peer_lag_ms=L
//   (peer_lag_ms: how old a peer's state is when it arrives, by this client's clock,
//   averaged over the race: about the way there and back through the network)
// Every send goes to the server named; the run ends after S seconds at the latest.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "autopilot/pilot.h"
#include "core/intern.h"
#include "core/options.h"
#include "net/client_core.h"
#include "net/rider_text.h"
#include "net/transport.h"
#include "race/order.h"
#include "race/race.h"
#include "race/replay.h"
#include "race/roster.h"
#include "race/results.h"
#include "sim/racer.h"
#include "sim/world.h"
#include "tools/sim_tool.h"
#include "track/gates.h"
#include "track/track.h"

namespace
{

// The most ticks one pass of the loop rides to catch up with the wall clock.
constexpr int CATCH_UP_TICKS = 8;
// How long the script's last line holds before its riders ride on as computer riders.
constexpr double SCRIPT_HOLD_SECONDS = 3;

struct OnlineClient {
    NetClient core;
    int index = 0;
    int32_t frame = 0;
    bool started = false, synced = false, over = false;
    int peer_states = 0;
    int64_t lag_sum = 0; // ticks, over the peer states of the race
    int lag_count = 0;
    std::map<int, std::pair<int32_t, int32_t>> peers; // position -> gates passed, last time
};

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void on_message(void *user, const char *text)
{
    OnlineClient *c = (OnlineClient *)user;
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (c->index == 0 && !line.empty())
        fprintf(stderr, "client 0: %s\n", line.c_str());
}

bool on_race_info(void *, const NetRaceInfo &, const char *)
{
    return true; // the track is checked when the race is set up
}

bool on_race_start(void *user, int, uint8_t hash[NET_HASH_SIZE])
{
    OnlineClient *c = (OnlineClient *)user;
    c->started = true;
    // The local race is set up once every client is in; the hash is the server's
    // track as loaded here (checked below for the first client).
    if (race_track_loaded())
        memcpy(hash, track_hash(), NET_HASH_SIZE);
    else
        memcpy(hash, c->core.hash, NET_HASH_SIZE);
    return true;
}

void on_clock(void *user, int32_t frame)
{
    OnlineClient *c = (OnlineClient *)user;
    c->frame = frame;
    c->synced = true;
}

void on_peer_state(void *user, const NetStateEntry &e)
{
    OnlineClient *c = (OnlineClient *)user;
    c->peer_states++;
    const RaceState &race = race_state();
    if (race_track_loaded() && race.frame > race.start_frame) {
        c->lag_sum += race.frame - e.frame;
        c->lag_count++;
    }
}

void on_gate_times(void *user, const NetGateTime *times, int count)
{
    OnlineClient *c = (OnlineClient *)user;
    for (int i = 0; i < count; i++) {
        auto &p = c->peers[times[i].slot];
        if (times[i].gate + 1 >= p.first) {
            p.first = times[i].gate + 1;
            p.second = times[i].frame;
        }
    }
}

void on_race_over(void *user)
{
    ((OnlineClient *)user)->over = true;
}

bool parse_count(const char *text, int lo, int hi, int *out)
{
    char *end;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi)
        return false;
    *out = (int)v;
    return true;
}

} // namespace

int run_online(char **args)
{
    const char *server_text = args[0];
    int riders = 1;
    const char *script_path = nullptr;
    double seconds = 600;
    for (int i = 1; args[i]; i += 2) {
        const char *a = args[i], *v = args[i + 1];
        bool ok = v != nullptr;
        if (ok && strcmp(a, "--riders") == 0)
            ok = parse_count(v, 1, 160, &riders);
        else if (ok && strcmp(a, "--script") == 0)
            script_path = v;
        else if (ok && strcmp(a, "--seconds") == 0)
            ok = (seconds = strtod(v, nullptr)) > 0 && seconds <= 86400;
        else
            ok = false;
        if (!ok) {
            fprintf(stderr, "Bad option '%.200s'\n", a);
            print_command_usage("online", stderr);
            return EXIT_USAGE;
        }
    }
    std::vector<ControlLine> script;
    if (script_path && !read_control_script(script_path, &script))
        return EXIT_FAILED;
    VrakAddress server;
    if (!vrak_resolve(&server, server_text, 19800)) {
        fprintf(stderr, "Can't resolve address '%.200s'\n", server_text);
        return EXIT_FAILED;
    }
    reset_setup_as_game();
    if (!pilot_install() || !create_physics_world()) {
        fprintf(stderr, "Can't set up the race\n");
        return EXIT_FAILED;
    }
    race_clear_slots();

    std::vector<OnlineClient *> clients;
    std::vector<std::string> names; // each client's description
    double t0 = seconds_now();
    for (int i = 0; i < riders; i++) {
        OnlineClient *c = new OnlineClient;
        c->index = i;
        NetClientEvents e;
        e.user = c;
        e.message = on_message;
        e.race_info = on_race_info;
        e.race_start = on_race_start;
        e.clock = on_clock;
        e.peer_state = on_peer_state;
        e.gate_times = on_gate_times;
        e.race_over = on_race_over;
        bool scripted = !script.empty() && i < (riders + 1) / 2;
        // Client i rides as the roster's rider i (its bike, gear and number): the
        // local race below puts that rider in slot i, so the server, every game
        // watching and this process's results see the same bike with the same plate.
        // Past the roster's 80 the numbers go on from 180, so that plates stay apart.
        const RosterEntry &who = roster_entry(i % ROSTER_SIZE);
        std::string number = i < ROSTER_SIZE ? who.number : std::to_string(100 + i);
        char description[400];
        if (scripted)
            snprintf(description, sizeof description, "rm125||||\n%s\nScript %d", number.c_str(),
                     i);
        else
            snprintf(description, sizeof description, "%s|%s|%s|%s|%s\n%s\nPilot %d",
                     current_bike_name(who.bike), who.rider_texture, who.bike_texture,
                     who.wheel_texture, who.head_texture, number.c_str(), i);
        names.push_back(description);
        if (!net_client_open(&c->core, net_udp_transport(), server, description,
                             startup_options().password.c_str(), e, seconds_now())) {
            fprintf(stderr, "Can't create socket\n");
            return EXIT_FAILED;
        }
        clients.push_back(c);
    }

    const RaceState &race = race_state();
    bool race_made = false;
    int ticks = 0;
    double race_t0 = 0;
    int32_t race_frame0 = 0;
    size_t next_line = 0;
    ControlLine in{};
    bool handed_over = false;
    bool failed = false;
    // One tick every 1/128 s of real time, at most `seconds` of it.
    for (;; ticks++) {
        double now = seconds_now();
        if (now - t0 > seconds)
            break;
        int32_t frame = race_made ? race.frame : clients[0]->frame;
        bool all_in = true, any_open = false;
        for (OnlineClient *c : clients) {
            net_client_step(&c->core, now, race_made ? frame : c->frame);
            // In when its clock is the server's (or it has gone).
            all_in &= (c->started && c->synced) || !net_client_connected(&c->core);
            any_open |= net_client_connected(&c->core);
            if (!race_made)
                c->frame++;
        }
        if (!any_open) {
            fprintf(stderr, "Every client lost its connection\n");
            failed = true;
            break;
        }
        if (!race_made && all_in) {
            const NetClient &first = clients[0]->core;
            int lineup[RACER_SLOTS] = {};
            for (int i = 0; i < riders; i++)
                lineup[i] = !script.empty() && i < (riders + 1) / 2
                                ? 9
                                : LINEUP_NUMBER + atoi(roster_entry(i % ROSTER_SIZE).number);
            if (!load_track_for_command(first.track.c_str())) {
                failed = true;
                break;
            }
            race_set_track_loaded(true);
            RaceConfig rc;
            rc.track = intern_string(first.track.c_str());
            rc.lineup = lineup;
            rc.laps = first.laps;
            rc.duration_frames = first.duration;
            rc.start_frame = first.start_frame;
            rc.roost_limit = startup_options().roost_limit;
            if (!new_race(rc)) {
                fprintf(stderr, "Can't start a race on '%.200s'\n", first.track.c_str());
                failed = true;
                break;
            }
            followed_rides_as_computer_rider();
            // Number and name as the descriptions gave them (a scripted rider has no
            // roster number of its own; past 80 riders the roster's numbers repeat).
            for (int i = 0; i < riders; i++) {
                const std::string &d = names[i];
                size_t a = d.find('\n'), b = d.find('\n', a + 1);
                race_set_racer_identity(i, d.substr(a + 1, b - a - 1).c_str(),
                                        d.substr(b + 1).c_str());
            }
            if (memcmp(track_hash(), first.hash, NET_HASH_SIZE) != 0) {
                fprintf(stderr, "Client track modified - does not match server's track (%.100s)\n",
                        first.track.c_str());
                failed = true;
                break;
            }
            // Setting up took a while: the clock goes on from where the server's is now.
            double late = seconds_now() - now;
            race_set_frame(clients[0]->frame + (int32_t)(late * TICK_RATE));
            race_made = true;
            ticks = 0;
            race_t0 = seconds_now();
            race_frame0 = race.frame;
        }
        // A process short of processor time (many riders, a busy machine) catches up
        // with a few ticks at once: its riders' clocks stay the server's, as a game
        // keeps its frame counter on the wall clock.
        int steps = 1;
        if (race_made)
            steps =
                std::clamp((int)((seconds_now() - race_t0) * TICK_RATE) - ticks, 1, CATCH_UP_TICKS);
        for (int step = 0; race_made && step < steps; step++) {
            if (step > 0)
                ticks++;
            if (!script.empty() && !handed_over) {
                double t = (race.frame - race.start_frame) * TICK;
                while (next_line < script.size() && script[next_line].t <= t + 1e-9)
                    in = script[next_line++];
                // The script ridden, its riders ride on as computer riders, so that
                // they finish the race like everyone else.
                handed_over =
                    next_line == script.size() && t >= script.back().t + SCRIPT_HOLD_SECONDS;
                for (int i = 0; i < (riders + 1) / 2; i++) {
                    if (!race.racers[i])
                        continue;
                    if (handed_over)
                        set_personality(race_racer_to_ride(i),
                                        roster_entry(i % ROSTER_SIZE).personality);
                    else
                        race_set_input(i, control_input(in, race.racers[i]));
                }
            }
            for (OnlineClient *c : clients) {
                const Racer *r = race.racers[c->index];
                if (!r)
                    continue;
                net_client_gates(&c->core, r->gates.gates_passed, r->gates.times.items.data(),
                                 (int32_t)r->gates.times.size());
                net_client_send_state(&c->core, race.frame, encode_state(r));
            }
            if (!race.stopped)
                game_step();
        }
        if (race_made && clients[0]->over)
            break;
        double next = (race_made ? race_t0 : t0) + (ticks + 1) * TICK;
        double wait = next - seconds_now();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }

    // The results as this process raced them, in "race"'s format.
    update_running_order();
    if (race_made)
        print_results();
    for (OnlineClient *c : clients) {
        std::vector<OrderEntry> view;
        for (const auto &[slot, p] : c->peers)
            view.push_back({slot, p.first, p.second});
        const Racer *own = race_made ? race.racers[c->index] : nullptr;
        if (own && c->core.position != NET_NO_CLIENT) {
            int32_t passed = own->gates.gates_passed;
            int32_t last = passed > 0 ? gate_time(&own->gates, passed - 1) : 0;
            view.push_back({c->core.position, passed, last});
        }
        order_sort(view.data(), (int)view.size());
        printf("view %d", c->index);
        for (const OrderEntry &e : view)
            printf(" %d", e.slot);
        printf("\n");
    }
    for (OnlineClient *c : clients) {
        const NetClientStats &s = c->core.stats;
        printf("client %d position=%d round_trip_ms=%.0f resends=%d bytes_in=%lld "
               "bytes_out=%lld texts=%d gate_times=%d peer_states=%d peer_lag_ms=%.0f\n",
               c->index, c->core.position,
               s.round_trips ? s.round_trip_sum * 1000.0 / 128 / s.round_trips : 0.0,
               c->core.reliable.resends, (long long)s.bytes_in, (long long)s.bytes_out, s.texts,
               s.gate_times, c->peer_states,
               c->lag_count ? c->lag_sum * 1000.0 / TICK_RATE / c->lag_count : 0.0);
    }
    // raced: the seconds of race this process simulated; behind real time when it
    // could not keep up (its riders' states then arrive late at the server).
    printf("finished=%d seconds=%.1f raced=%.1f real=%.1f\n", clients[0]->over ? 1 : 0,
           seconds_now() - t0, race_made ? (race.frame - race_frame0) * TICK : 0.0,
           race_made ? seconds_now() - race_t0 : 0.0);
    for (OnlineClient *c : clients) {
        net_client_leave(&c->core, seconds_now());
        net_client_close(&c->core);
        delete c;
    }
    free_racers();
    destroy_physics_world();
    free_track();
    race_set_track_loaded(false);
    return failed ? EXIT_FAILED : EXIT_DONE;
}
