// The delaying, lossy transport (see fake_network.h). Every receive first drains
// what the inner transport has waiting into a queue, stamped with its arrival;
// the oldest is handed on once it has waited the delay. The losses draw from a
// generator of their own, never the game's, so a lossy run races as any other.
#include "net/fake_network.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "net/transport.h"
#include "platform/vrak.h"

namespace
{

struct Held {
    int endpoint;
    double arrived;
    VrakAddress from;
    std::vector<uint8_t> bytes;
};

struct {
    const NetTransport *inner = nullptr;
    double delay = 0;
    int loss = 0;
    std::deque<Held> queue;
    std::minstd_rand random{12345};
    const char *error = nullptr;
} fake;

double now()
{
    return vrak_time_to_seconds(vrak_clock());
}

int fake_open(const VrakAddress *local)
{
    return fake.inner->open(local);
}

int fake_send(int endpoint, const void *data, int length, const VrakAddress *to)
{
    return fake.inner->send(endpoint, data, length, to);
}

// Everything waiting at the endpoint into the queue; a datagram lost on the way
// never enters it.
void drain(int endpoint)
{
    uint8_t buffer[NET_FAKE_DATAGRAM];
    // Bounded: a flood cannot keep the caller here.
    for (int i = 0; i < NET_FAKE_QUEUE; i++) {
        VrakAddress from;
        int n = fake.inner->receive(endpoint, buffer, sizeof buffer, &from);
        if (n < 0) {
            if (!fake.inner->error())
                return;
            continue;
        }
        if ((int)(fake.random() % 32768) < fake.loss * 327)
            continue;
        if (fake.queue.size() >= NET_FAKE_QUEUE)
            continue;
        fake.queue.push_back({endpoint, now(), from, std::vector<uint8_t>(buffer, buffer + n)});
    }
}

int fake_receive(int endpoint, void *buffer, int size, VrakAddress *from)
{
    fake.error = nullptr;
    drain(endpoint);
    auto it = std::find_if(fake.queue.begin(), fake.queue.end(),
                           [endpoint](const Held &h) { return h.endpoint == endpoint; });
    if (it == fake.queue.end() || now() - it->arrived < fake.delay)
        return -1;
    int n = (int)it->bytes.size();
    bool fits = n <= size;
    if (fits) {
        memcpy(buffer, it->bytes.data(), n);
        *from = it->from;
    }
    fake.queue.erase(it);
    if (!fits) {
        fake.error = "EMSGSIZE";
        return -1;
    }
    return n;
}

void fake_close(int endpoint)
{
    fake.queue.erase(std::remove_if(fake.queue.begin(), fake.queue.end(),
                                    [endpoint](const Held &h) { return h.endpoint == endpoint; }),
                     fake.queue.end());
    fake.inner->close(endpoint);
}

bool fake_local_address(int endpoint, VrakAddress *out)
{
    return fake.inner->local_address(endpoint, out);
}

const char *fake_error()
{
    return fake.error ? fake.error : fake.inner->error();
}

const NetTransport fake_transport = {
    .name = "delayed",
    .open = fake_open,
    .send = fake_send,
    .receive = fake_receive,
    .close = fake_close,
    .local_address = fake_local_address,
    .error = fake_error,
};

} // namespace

const NetTransport *net_fake_network(const NetTransport *inner, double delay, int loss_percent)
{
    fake.inner = inner;
    fake.delay = std::clamp(delay, 0.0, 1.0);
    fake.loss = std::clamp(loss_percent, 0, 100);
    fake.queue.clear();
    fake.error = nullptr;
    return &fake_transport;
}
