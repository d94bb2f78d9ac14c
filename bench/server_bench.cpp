// The game server's cost per rider: N client cores and the server in this process,
// over real UDP sockets on 127.0.0.1, in simulated time (each loop is one tick of
// the clocks; a datagram on the loopback is there as soon as it is sent). Each
// client sends its state every 4 ticks and passes a gate every 2 s, as a rider
// does; the server relays the states at 32 Hz and the gate times reliably. Only
// the server's steps are timed, by the thread's processor clock, over 10 simulated
// seconds of racing once every client is in:
//   server_us_per_client_s  processor time the server spends per rider per second
//   core_share              the server's processor seconds per second raced
//   in_B_per_client_s, out_B_per_client_s   the server's traffic per rider per second
// Every datagram goes to 127.0.0.1, and every loop is bounded in ticks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "bench/bench_home.h"
#include "net/client_core.h"
#include "net/transport.h"
#include "platform/vrak.h"
#include "server/server.h"

namespace
{

constexpr int MEASURED_TICKS = 10 * 128;
constexpr int JOIN_TICKS_MAX = 60 * 128; // every client in within a minute
constexpr int GATE_TICKS = 256;

double thread_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct BenchClient {
    NetClient core;
    int32_t frame = 0;
    int gates = 0;
};

bool on_race_start(void *user, int, uint8_t hash[NET_HASH_SIZE])
{
    BenchClient *c = (BenchClient *)user;
    memcpy(hash, c->core.hash, NET_HASH_SIZE);
    return true;
}

void on_clock(void *user, int32_t frame)
{
    ((BenchClient *)user)->frame = frame;
}

void BM_ServerRelay(benchmark::State &state)
{
    use_private_home();
    int riders = (int)state.range(0);
    double server_cpu = 0, raced = 0;
    int64_t bytes_in = 0, bytes_out = 0;
    for (auto _ : state) {
        ServerConfig config;
        config.port = 0; // any free port (on every address; only 127.0.0.1 talks to it)
        config.tracks = {"millbrook"};
        config.laps = 50; // no finish while measured
        config.lobby = 2;
        config.warmup = 1;
        config.home = private_home() + "server";
        config.quiet = getenv("BENCH_SERVER_LOG") == nullptr;
        if (!server_start(config, net_udp_transport(), 0)) {
            state.SkipWithError("the server could not start");
            return;
        }
        VrakAddress at;
        server_address(&at);
        at = vrak_loopback_address(VRAK_IPV4, at.port);
        std::vector<BenchClient> clients(riders);
        for (int i = 0; i < riders; i++) {
            NetClientEvents e;
            e.user = &clients[i];
            e.race_start = on_race_start;
            e.clock = on_clock;
            std::string d = "rm125||||\n" + std::to_string(i + 1) + "\nBench " + std::to_string(i);
            if (!net_client_open(&clients[i].core, net_udp_transport(), at, d.c_str(), "", e, 0)) {
                state.SkipWithError("no client socket");
                server_stop();
                return;
            }
        }
        int tick = 0, measured = -1;
        double cpu = 0;
        ServerStats before{};
        for (; tick < JOIN_TICKS_MAX + MEASURED_TICKS; tick++) {
            double now = tick / 128.0;
            double t0 = thread_seconds();
            server_step(now);
            cpu += thread_seconds() - t0;
            bool all_racing = true;
            for (BenchClient &c : clients) {
                net_client_step(&c.core, now, c.frame);
                NetClient &n = c.core;
                all_racing &= n.state == NET_RACING;
                if (n.state == NET_RACING && n.position != NET_NO_CLIENT) {
                    ReplayState s{};
                    s.bytes[0] = (uint8_t)c.frame;
                    net_client_send_state(&n, c.frame, s);
                    if (c.frame >= n.start_frame + (c.gates + 1) * GATE_TICKS)
                        net_client_gate(&n, c.gates++, c.frame);
                }
                c.frame++;
            }
            if (measured < 0 && all_racing) {
                measured = 0;
                cpu = 0;
                before = server_stats();
            } else if (measured >= 0 && ++measured == MEASURED_TICKS) {
                break;
            }
        }
        if (measured != MEASURED_TICKS) {
            state.SkipWithError("the clients did not all get into the race");
        } else {
            server_cpu += cpu;
            raced += MEASURED_TICKS / 128.0;
            bytes_in += server_stats().bytes_in - before.bytes_in;
            bytes_out += server_stats().bytes_out - before.bytes_out;
        }
        for (BenchClient &c : clients)
            net_client_close(&c.core);
        server_stop();
    }
    if (raced <= 0)
        return;
    double client_seconds = riders * raced;
    state.counters["server_us_per_client_s"] = server_cpu * 1e6 / client_seconds;
    state.counters["core_share"] = server_cpu / raced;
    state.counters["in_B_per_client_s"] = (double)bytes_in / client_seconds;
    state.counters["out_B_per_client_s"] = (double)bytes_out / client_seconds;
}
BENCHMARK(BM_ServerRelay)
    ->Arg(40)
    ->Arg(160)
    ->Unit(benchmark::kSecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime();

} // namespace
