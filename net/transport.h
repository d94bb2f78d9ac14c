// How datagrams travel: one table of calls per way, chosen once at start-up and
// used by the client (and the server) without knowing which it is. UDP goes
// through the platform's sockets; the loopback (net/loopback.h) keeps two or more
// endpoints in one process, for tests that run both ends; the null transport
// drops every send and never has anything to receive.
#pragma once

#include "platform/vrak.h"

enum {
    // The longest datagram the game sends: it fits one Ethernet frame, so it is
    // never split on the way. The loopback refuses longer ones as UDP would not.
    NET_DATAGRAM_MAX = 1400,
};

struct NetTransport {
    // Shown in the log: "udp", "loopback", "null".
    const char *name;
    // An endpoint bound to the local address (an all-zero ip is any address, port 0
    // any free port): its handle, or -1.
    int (*open)(const VrakAddress *local);
    // Sends one datagram: the bytes sent, or -1.
    int (*send)(int endpoint, const void *data, int length, const VrakAddress *to);
    // Takes the next waiting datagram and its sender: its length, or -1 when none
    // waits (error() null) or on failure. One longer than the buffer is dropped.
    int (*receive)(int endpoint, void *buffer, int size, VrakAddress *from);
    void (*close)(int endpoint);
    // The address an endpoint is bound to.
    bool (*local_address)(int endpoint, VrakAddress *out);
    // How the last call failed, as an error constant's name ("EMSGSIZE"); null when
    // it did not, or only found nothing waiting.
    const char *(*error)();
};

const NetTransport *net_udp_transport();
const NetTransport *net_null_transport();
