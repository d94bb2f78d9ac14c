// The in-process loopback transport: a fixed table of endpoints, each with a
// bounded queue of datagrams held in arrival order, and the scripted fate.
#include "net/loopback.h"

#include <cstring>
#include <deque>

namespace
{

// One datagram held at an endpoint, its bytes copied in at send time. It can be received once
// loop.now reaches due: sent at step 5 with a delay of 2, due is 7.
struct Datagram {
    long due; // the step from which it can be received
    VrakAddress from;
    int length;
    unsigned char bytes[NET_DATAGRAM_MAX];
};

// A slot of the fixed table. Its index is the handle that open returns, and address.port is the
// only thing send matches a destination against.
struct Endpoint {
    bool open;
    VrakAddress address;
    // By due step; datagrams due together stay in the order they were sent.
    std::deque<Datagram> queue;
};

} // namespace

// The transport's whole state, shared by every endpoint. Being static, it starts zeroed (nothing
// open, no fate, step 0), which is the state net_loopback_reset puts it back to.
static struct {
    Endpoint endpoints[NET_LOOPBACK_ENDPOINTS];
    NetLoopbackFate fate;
    void *fate_user;
    long now;
    int next_port; // where the search for a free port starts
    // Cleared at the start of each call that sets it, so loop_error reports only the latest call.
    // A receive that finds nothing due leaves it null.
    const char *error;
} loop;

static Endpoint *endpoint(int handle)
{
    if (handle < 0 || handle >= NET_LOOPBACK_ENDPOINTS || !loop.endpoints[handle].open)
        return nullptr;
    return &loop.endpoints[handle];
}

// Family and ip play no part here, so an IPv4 endpoint and an IPv6 endpoint cannot hold the same
// port.
static Endpoint *endpoint_at_port(int port)
{
    for (Endpoint &e : loop.endpoints)
        if (e.open && e.address.port == port)
            return &e;
    return nullptr;
}

static int loop_open(const VrakAddress *local)
{
    loop.error = nullptr;
    if (local->family != VRAK_IPV4 && local->family != VRAK_IPV6) {
        loop.error = "EAFNOSUPPORT";
        return -1;
    }
    if (local->port < 0 || local->port > 65535) {
        loop.error = "EINVAL";
        return -1;
    }
    int port = local->port;
    if (port == 0) {
        // Ephemeral ports as the system would hand them out: above the fixed ones.
        for (int tries = 0; tries < 16384 && !port; tries++) {
            // Scans 49152..65535 from next_port onward, wrapping. With next_port 3 and port 49155
            // taken, 49156 is chosen and next_port moves to 5, so the next search starts after it.
            int candidate = 49152 + (loop.next_port + tries) % 16384;
            if (!endpoint_at_port(candidate)) {
                port = candidate;
                loop.next_port = (loop.next_port + tries + 1) % 16384;
            }
        }
    } else if (endpoint_at_port(port)) {
        loop.error = "EADDRINUSE";
        return -1;
    }
    // The lowest closed slot is taken, so a handle number that was closed may be handed out again.
    for (int i = 0; i < NET_LOOPBACK_ENDPOINTS; i++) {
        Endpoint &e = loop.endpoints[i];
        if (e.open)
            continue;
        e.open = true;
        e.queue.clear();
        e.address = *local;
        e.address.port = port;
        static const unsigned char any[16] = {};
        if (memcmp(e.address.ip, any, sizeof any) == 0)
            e.address = vrak_loopback_address(e.address.family, port);
        return i;
    }
    loop.error = "EMFILE";
    return -1;
}

static int loop_send(int handle, const void *data, int length, const VrakAddress *to)
{
    loop.error = nullptr;
    Endpoint *from = endpoint(handle);
    if (!from) {
        loop.error = "EBADF";
        return -1;
    }
    if (length < 0 || length > NET_DATAGRAM_MAX) {
        loop.error = length < 0 ? "EINVAL" : "EMSGSIZE";
        return -1;
    }
    int delay = 0;
    if (loop.fate)
        delay = loop.fate(loop.fate_user, &from->address, to, data, length);
    Endpoint *dest = endpoint_at_port(to->port);
    int copies = 1;
    // The flag is read only from a fate that is not negative. A fate of 2 plus NET_LOOPBACK_TWICE
    // gives copies due at now + 2 and now + 3.
    if (delay >= 0 && (delay & NET_LOOPBACK_TWICE)) {
        delay &= ~NET_LOOPBACK_TWICE;
        copies = 2;
    }
    for (int copy = 0; copy < copies; copy++) {
        // A loss, an unheld port and a full queue all still report the full length, as UDP would.
        // When the first copy fills the queue, only the second is dropped.
        if (delay < 0 || !dest || dest->queue.size() >= NET_LOOPBACK_QUEUE)
            return length;
        Datagram d;
        d.due = loop.now + delay + copy;
        d.from = from->address;
        d.length = length;
        if (length)
            memcpy(d.bytes, data, length);
        // Walking back from the end places it after every datagram due no later. Dues 3 and 5 with
        // a new 4 become 3, 4, 5, and ties keep sending order, so receive only ever looks at the
        // front.
        auto at = dest->queue.end();
        while (at != dest->queue.begin() && (at - 1)->due > d.due)
            --at;
        dest->queue.insert(at, d);
    }
    return length;
}

static int loop_receive(int handle, void *buffer, int size, VrakAddress *from)
{
    loop.error = nullptr;
    *from = VrakAddress{};
    Endpoint *e = endpoint(handle);
    if (!e) {
        loop.error = "EBADF";
        return -1;
    }
    // Nothing is due: -1 with error left null, which tells an empty endpoint apart from a failure.
    if (e->queue.empty() || e->queue.front().due > loop.now)
        return -1;
    const Datagram &d = e->queue.front();
    int length = d.length;
    // A datagram too big for the buffer is still taken off the queue and lost, and from stays
    // zeroed.
    if (length > size) {
        loop.error = "EMSGSIZE";
    } else {
        if (length)
            memcpy(buffer, d.bytes, length);
        *from = d.from;
    }
    e->queue.pop_front();
    return loop.error ? -1 : length;
}

static void loop_close(int handle)
{
    loop.error = nullptr;
    Endpoint *e = endpoint(handle);
    if (!e) {
        loop.error = "EBADF";
        return;
    }
    e->open = false;
    e->queue.clear();
}

static bool loop_local_address(int handle, VrakAddress *out)
{
    loop.error = nullptr;
    Endpoint *e = endpoint(handle);
    *out = e ? e->address : VrakAddress{};
    if (!e)
        loop.error = "EBADF";
    return e != nullptr;
}

static const char *loop_error()
{
    return loop.error;
}

static const NetTransport loopback = {
    .name = "loopback",
    .open = loop_open,
    .send = loop_send,
    .receive = loop_receive,
    .close = loop_close,
    .local_address = loop_local_address,
    .error = loop_error,
};

const NetTransport *net_loopback_transport()
{
    return &loopback;
}

void net_loopback_set_fate(NetLoopbackFate fate, void *user)
{
    loop.fate = fate;
    loop.fate_user = user;
}

// A datagram sent with delay d becomes receivable after d more calls.
void net_loopback_step()
{
    loop.now++;
}

void net_loopback_reset()
{
    // Queues are emptied too, so nothing in flight from one test reaches the next.
    for (Endpoint &e : loop.endpoints) {
        e.open = false;
        e.queue.clear();
    }
    loop.fate = nullptr;
    loop.fate_user = nullptr;
    loop.now = 0;
    loop.next_port = 0;
    loop.error = nullptr;
}
