// The UDP transport (the platform's sockets as they are) and the null one.
#include "net/transport.h"

static const NetTransport udp = {
    .name = "udp",
    .open = vrak_udp_open,
    .send = vrak_udp_send,
    .receive = vrak_udp_receive,
    .close = vrak_udp_close,
    .local_address = vrak_udp_local_address,
    .error = vrak_net_error,
};

const NetTransport *net_udp_transport()
{
    return &udp;
}

// The null transport: every endpoint opens (as handle 0), every send "succeeds" and
// vanishes, nothing ever arrives.
static int null_open(const VrakAddress *)
{
    return 0;
}

static int null_send(int, const void *, int length, const VrakAddress *)
{
    return length;
}

static int null_receive(int, void *, int, VrakAddress *from)
{
    *from = VrakAddress{};
    return -1;
}

static void null_close(int) {}

static bool null_local_address(int, VrakAddress *out)
{
    *out = VrakAddress{};
    return false;
}

static const char *null_error()
{
    return nullptr;
}

static const NetTransport null_transport = {
    .name = "null",
    .open = null_open,
    .send = null_send,
    .receive = null_receive,
    .close = null_close,
    .local_address = null_local_address,
    .error = null_error,
};

const NetTransport *net_null_transport()
{
    return &null_transport;
}
