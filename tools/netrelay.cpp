// ruttmoor-relay: a UDP relay between game clients and a game server that makes a
// bad network on the loopback, for tests. Every datagram either way is dropped,
// delayed (with jitter, which reorders), or sent twice, by the given rates from a
// seeded generator, so a run can be repeated.
//
//   ruttmoor-relay --listen PORT --server PORT [--loss PERCENT] [--delay MS]
//                  [--jitter MS] [--duplicate PERCENT] [--seed N] [--seconds S] [--idle S]
//
// It listens on 127.0.0.1:PORT and forwards to 127.0.0.1:SERVER; each client
// address gets its own socket towards the server, so the server tells them apart.
// Everything stays on the loopback: datagrams from anywhere else are ignored. It
// ends after S seconds (default 600), or, once a client has been heard, when no
// client has sent anything for the --idle seconds, and prints what it did. (Counting
// the quiet from its own start would end a relay whose clients start after it before
// their first resend came.)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "platform/vrak.h"

namespace
{

enum {
    CLIENTS_MAX = 256,
    HELD_MAX = 65536, // datagrams waiting for their time
    DATAGRAM_MAX = 2048,
};

struct Held {
    double due;
    long order;
    int socket;
    VrakAddress to;
    std::vector<unsigned char> bytes;
    bool operator>(const Held &o) const { return due > o.due || (due == o.due && order > o.order); }
};

struct Client {
    VrakAddress address;
    int socket; // towards the server
};

bool parse(const char *text, double lo, double hi, double *out)
{
    char *end;
    errno = 0;
    double v = strtod(text, &end);
    if (!*text || *end || errno || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

double now_seconds()
{
    return vrak_time_to_seconds(vrak_clock());
}

} // namespace

int main(int argc, char **argv)
{
    double listen = 0, server = 0, loss = 0, delay = 0, jitter = 0, duplicate = 0, seed = 1,
           seconds = 600, idle = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            puts("Usage: ruttmoor-relay --listen PORT --server PORT [--loss PERCENT] [--delay MS]\n"
                 "                      [--jitter MS] [--duplicate PERCENT] [--seed N] "
                 "[--seconds S] [--idle S]\n"
                 "A lossy UDP relay on 127.0.0.1 between game clients and a game server.");
            return 0;
        }
        struct {
            const char *name;
            double *value, lo, hi;
        } options[] = {{"--listen", &listen, 1, 65535},    {"--server", &server, 1, 65535},
                       {"--loss", &loss, 0, 100},          {"--delay", &delay, 0, 10000},
                       {"--jitter", &jitter, 0, 10000},    {"--duplicate", &duplicate, 0, 100},
                       {"--seed", &seed, 0, 4294967295.0}, {"--seconds", &seconds, 0.1, 86400},
                       {"--idle", &idle, 0, 86400}};
        bool ok = false;
        for (auto &o : options)
            if (strcmp(argv[i], o.name) == 0 && i + 1 < argc)
                ok = parse(argv[++i], o.lo, o.hi, o.value);
        if (!ok) {
            fprintf(stderr, "bad option '%.200s'\n", argv[i]);
            return 1;
        }
    }
    if (listen == 0 || server == 0) {
        fprintf(stderr, "ruttmoor-relay needs --listen PORT and --server PORT\n");
        return 1;
    }
    VrakAddress listen_at = vrak_loopback_address(VRAK_IPV4, (int)listen),
                server_at = vrak_loopback_address(VRAK_IPV4, (int)server);
    int front = vrak_udp_open(&listen_at);
    if (front < 0) {
        fprintf(stderr, "can't listen on port %d (%s)\n", (int)listen, vrak_net_error());
        return 1;
    }
    std::mt19937 random((uint32_t)seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Client> clients;
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held;
    long order = 0, forwarded = 0, dropped = 0, doubled = 0;
    unsigned char buffer[DATAGRAM_MAX];
    double end = now_seconds() + seconds, last_heard = now_seconds();
    bool heard = false;

    // Decides one datagram's fate and holds it (and its copy) until due.
    auto pass = [&](int socket, const VrakAddress &to, const unsigned char *data, int n) {
        if (u(random) * 100 < loss) {
            dropped++;
            return;
        }
        int copies = u(random) * 100 < duplicate ? 2 : 1;
        doubled += copies - 1;
        for (int c = 0; c < copies && held.size() < HELD_MAX; c++) {
            double d = delay + (u(random) * 2 - 1) * jitter;
            Held h{now_seconds() + (d > 0 ? d : 0) / 1000, order++, socket, to,
                   std::vector<unsigned char>(data, data + n)};
            held.push(std::move(h));
        }
    };

    while (now_seconds() < end &&
           !(idle > 0 && heard && held.empty() && now_seconds() - last_heard > idle)) {
        VrakAddress from;
        int n;
        // From the clients (bounded per round).
        for (int k = 0;
             k < 4096 && (n = vrak_udp_receive(front, buffer, sizeof buffer, &from)) >= 0; k++) {
            if (!vrak_address_is_loopback(&from))
                continue;
            last_heard = now_seconds();
            heard = true;
            Client *c = nullptr;
            for (Client &x : clients)
                if (vrak_address_equal(&x.address, &from))
                    c = &x;
            if (!c) {
                if (clients.size() >= CLIENTS_MAX)
                    continue;
                VrakAddress any = vrak_loopback_address(VRAK_IPV4, 0);
                int s = vrak_udp_open(&any);
                if (s < 0)
                    continue;
                clients.push_back({from, s});
                c = &clients.back();
            }
            pass(c->socket, server_at, buffer, n);
        }
        // From the server, back to each client.
        for (Client &c : clients) {
            for (int k = 0;
                 k < 4096 && (n = vrak_udp_receive(c.socket, buffer, sizeof buffer, &from)) >= 0;
                 k++) {
                if (vrak_address_equal(&from, &server_at))
                    pass(front, c.address, buffer, n);
            }
        }
        double t = now_seconds();
        while (!held.empty() && held.top().due <= t) {
            const Held &h = held.top();
            vrak_udp_send(h.socket, h.bytes.data(), (int)h.bytes.size(), &h.to);
            forwarded++;
            held.pop();
        }
        vrak_sleep(0, 500);
    }
    printf("relay clients=%zu forwarded=%ld dropped=%ld duplicated=%ld\n", clients.size(),
           forwarded, dropped, doubled);
    for (Client &c : clients)
        vrak_udp_close(c.socket);
    vrak_udp_close(front);
    return 0;
}
