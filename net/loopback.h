// The in-process loopback transport: endpoints in one process exchange datagrams
// through bounded in-memory queues, so a test can run a client and a server side by
// side without a socket. Endpoints are told apart by port alone. A datagram to a
// port nobody holds, or to a full queue, vanishes as UDP's would.
//
// A test may script what the network does to each datagram (its fate: delay it,
// lose it). Delays count in steps of the loopback's own clock, which moves only when
// net_loopback_step is called, so such a test runs the same every time. Both ends
// run on one thread: nothing here takes a lock.
#pragma once

#include "net/transport.h"

enum {
    NET_LOOPBACK_ENDPOINTS = 16,
    NET_LOOPBACK_QUEUE = 256, // datagrams waiting at one endpoint
};

const NetTransport *net_loopback_transport();

// A datagram's fate: the steps it takes to arrive (0: at once), or -1 to lose it;
// with NET_LOOPBACK_TWICE added it arrives twice, the copy a step after it.
// Datagrams due at the same step arrive in the order they were sent.
enum { NET_LOOPBACK_TWICE = 1 << 24 };
typedef int (*NetLoopbackFate)(void *user, const VrakAddress *from, const VrakAddress *to,
                               const void *data, int length);
// Null delivers everything at once.
void net_loopback_set_fate(NetLoopbackFate fate, void *user);
void net_loopback_step();
// Closes every endpoint, forgets the fate and sets the clock back.
void net_loopback_reset();
