// A bad network on purpose ("--fake-lag", "--fake-loss"): a transport that wraps
// another and holds every datagram it receives for a delay, dropping a share of
// them, so the game can be tried against a far-away or lossy server on the
// loopback. Sends go out untouched. Its clock is the platform's, so a test that
// winds that clock by hand winds the delay too.
#pragma once

struct NetTransport;

enum {
    NET_FAKE_QUEUE = 1024, // datagrams held at most; more are dropped
    NET_FAKE_DATAGRAM = 1024,
};

// The wrapper around inner, delaying by `delay` seconds (0..1) and losing
// `loss_percent` (0..100) of what arrives. One wrapper exists at a time: asking
// again replaces its settings and forgets what it held.
const NetTransport *net_fake_network(const NetTransport *inner, double delay, int loss_percent);
