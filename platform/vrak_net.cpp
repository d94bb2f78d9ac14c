// UDP sockets over the POSIX socket calls: name resolution with the host:port rule,
// non-blocking datagram sockets (IPv4, and IPv6 where the host has it), and the last
// error as the name of its constant, so a message can say "sendto error (EMSGSIZE)".
#include "platform/vrak.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

static struct {
    const char *error;    // null, a constant's name, or number_text
    char number_text[24]; // an error code without a name, as a decimal number
} net;

static void clear_error()
{
    net.error = nullptr;
}

static void set_errno_name(int code)
{
    const char *name = strerrorname_np(code);
    if (name) {
        net.error = name;
        return;
    }
    snprintf(net.number_text, sizeof net.number_text, "%d", code);
    net.error = net.number_text;
}

// Would-block and interrupted calls are no error: the caller tries again next frame.
static void set_errno_error(int code)
{
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR)
        net.error = nullptr;
    else
        set_errno_name(code);
}

static void set_lookup_error(int code)
{
    static const struct {
        int code;
        const char *name;
    } names[] = {
        {EAI_AGAIN, "EAI_AGAIN"},
        {EAI_BADFLAGS, "EAI_BADFLAGS"},
        {EAI_FAIL, "EAI_FAIL"},
        {EAI_FAMILY, "EAI_FAMILY"},
        {EAI_MEMORY, "EAI_MEMORY"},
        {EAI_NONAME, "EAI_NONAME"},
        {EAI_SERVICE, "EAI_SERVICE"},
        {EAI_SOCKTYPE, "EAI_SOCKTYPE"},
        {EAI_OVERFLOW, "EAI_OVERFLOW"},
#ifdef EAI_NODATA
        {EAI_NODATA, "EAI_NODATA"},
#endif
#ifdef EAI_ADDRFAMILY
        {EAI_ADDRFAMILY, "EAI_ADDRFAMILY"},
#endif
    };
    if (code == EAI_SYSTEM) {
        set_errno_name(errno);
        return;
    }
    for (const auto &n : names)
        if (n.code == code) {
            net.error = n.name;
            return;
        }
    snprintf(net.number_text, sizeof net.number_text, "%d", code);
    net.error = net.number_text;
}

const char *vrak_net_error()
{
    return net.error;
}

// ---------------------------------------------------------------------------
// Addresses

static const unsigned char v4_mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

static bool from_sockaddr(const sockaddr_storage &ss, VrakAddress *out)
{
    *out = VrakAddress{};
    if (ss.ss_family == AF_INET) {
        const sockaddr_in &in = (const sockaddr_in &)ss;
        out->family = VRAK_IPV4;
        out->port = ntohs(in.sin_port);
        memcpy(out->ip, &in.sin_addr, 4);
        return true;
    }
    if (ss.ss_family == AF_INET6) {
        const sockaddr_in6 &in6 = (const sockaddr_in6 &)ss;
        out->port = ntohs(in6.sin6_port);
        // An IPv4 host seen through a dual-stack socket is still an IPv4 host.
        if (memcmp(&in6.sin6_addr, v4_mapped_prefix, 12) == 0) {
            out->family = VRAK_IPV4;
            memcpy(out->ip, (const unsigned char *)&in6.sin6_addr + 12, 4);
        } else {
            out->family = VRAK_IPV6;
            memcpy(out->ip, &in6.sin6_addr, 16);
        }
        return true;
    }
    return false;
}

// The address as the socket family wants it: an IPv4 address sent from an IPv6
// socket goes as an IPv4-mapped one.
static socklen_t to_sockaddr(const VrakAddress &a, int socket_family, sockaddr_storage *ss)
{
    memset(ss, 0, sizeof *ss);
    if (a.port < 0 || a.port > 65535)
        return 0;
    if (a.family == VRAK_IPV4 && socket_family == AF_INET) {
        sockaddr_in *in = (sockaddr_in *)ss;
        in->sin_family = AF_INET;
        in->sin_port = htons((uint16_t)a.port);
        memcpy(&in->sin_addr, a.ip, 4);
        return sizeof *in;
    }
    if ((a.family == VRAK_IPV4 || a.family == VRAK_IPV6) && socket_family == AF_INET6) {
        sockaddr_in6 *in6 = (sockaddr_in6 *)ss;
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons((uint16_t)a.port);
        unsigned char *ip = (unsigned char *)&in6->sin6_addr;
        if (a.family == VRAK_IPV4) {
            memcpy(ip, v4_mapped_prefix, 12);
            memcpy(ip + 12, a.ip, 4);
        } else {
            memcpy(ip, a.ip, 16);
        }
        return sizeof *in6;
    }
    return 0;
}

void vrak_address_text(const VrakAddress *a, char *buf, size_t size)
{
    if (!size)
        return;
    char ip[INET6_ADDRSTRLEN] = "";
    if (a->family == VRAK_IPV4) {
        inet_ntop(AF_INET, a->ip, ip, sizeof ip);
        snprintf(buf, size, "%s:%d", ip, a->port);
    } else if (a->family == VRAK_IPV6) {
        inet_ntop(AF_INET6, a->ip, ip, sizeof ip);
        snprintf(buf, size, "[%s]:%d", ip, a->port);
    } else {
        snprintf(buf, size, "(none)");
    }
}

bool vrak_address_equal(const VrakAddress *a, const VrakAddress *b)
{
    if (a->family != b->family || a->port != b->port)
        return false;
    return memcmp(a->ip, b->ip, a->family == VRAK_IPV4 ? 4 : 16) == 0;
}

// A port written after the last ':': decimal digits only. -1 when the text is not a
// number at all (then it belongs to the host), 0 when it is a number but no port.
VrakAddress vrak_loopback_address(int family, int port)
{
    VrakAddress a{};
    a.family = family == VRAK_IPV6 ? VRAK_IPV6 : VRAK_IPV4;
    a.port = port;
    if (a.family == VRAK_IPV4) {
        a.ip[0] = 127;
        a.ip[3] = 1;
    } else {
        a.ip[15] = 1;
    }
    return a;
}

bool vrak_address_is_loopback(const VrakAddress *a)
{
    if (a->family == VRAK_IPV4)
        return a->ip[0] == 127;
    if (a->family != VRAK_IPV6)
        return false;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return memcmp(a->ip, one, sizeof one) == 0;
}

static int parse_port(const char *text)
{
    if (!*text)
        return -1;
    long value = 0;
    for (const char *c = text; *c; c++) {
        if (*c < '0' || *c > '9')
            return -1;
        if (value <= 65535)
            value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= 65535 ? (int)value : 0;
}

bool vrak_resolve(VrakAddress *out, const char *text, int default_port)
{
    clear_error();
    *out = VrakAddress{};
    std::string host = text;
    int port = default_port;
    bool literal_v6 = false;
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) {
            net.error = "EINVAL";
            return false;
        }
        std::string rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        literal_v6 = true;
        if (!rest.empty()) {
            port = rest[0] == ':' ? parse_port(rest.c_str() + 1) : 0;
            if (port <= 0) {
                net.error = "EINVAL";
                return false;
            }
        }
    } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
        if (host.find(':') != colon) {
            // Two colons or more make a bare IPv6 literal, whose last group is no port.
            literal_v6 = true;
        } else {
            int p = parse_port(host.c_str() + colon + 1);
            if (p == 0) {
                net.error = "EINVAL";
                return false;
            }
            if (p > 0) {
                port = p;
                host.resize(colon);
            } else {
                literal_v6 = true; // what follows the ':' is no number: no name either
            }
        }
    }
    if (port < 1 || port > 65535) {
        net.error = "EINVAL";
        return false;
    }
    if (host.empty()) {
        net.error = "EAI_NONAME";
        return false;
    }

    // A host containing ':' can only be an IPv6 literal; it is never looked up by
    // name, so a mistyped port cannot turn into a name-server query.
    addrinfo hints{};
    hints.ai_family = literal_v6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = literal_v6 ? AI_NUMERICHOST : 0;
    addrinfo *list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        set_lookup_error(rc);
        return false;
    }
    const addrinfo *chosen = nullptr;
    for (const addrinfo *ai = list; ai && !chosen; ai = ai->ai_next)
        if (ai->ai_family == AF_INET)
            chosen = ai;
    for (const addrinfo *ai = list; ai && !chosen; ai = ai->ai_next)
        if (ai->ai_family == AF_INET6)
            chosen = ai;
    bool ok = false;
    if (chosen && chosen->ai_addrlen <= sizeof(sockaddr_storage)) {
        sockaddr_storage ss{};
        memcpy(&ss, chosen->ai_addr, chosen->ai_addrlen);
        ok = from_sockaddr(ss, out);
    }
    freeaddrinfo(list);
    if (!ok) {
        *out = VrakAddress{};
        net.error = "EAI_NONAME";
        return false;
    }
    out->port = port;
    return true;
}

// ---------------------------------------------------------------------------
// Sockets

static int socket_family(int s)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(s, (sockaddr *)&ss, &len) != 0)
        return -1;
    return ss.ss_family;
}

int vrak_udp_open(const VrakAddress *local)
{
    clear_error();
    int family = local->family == VRAK_IPV6 ? AF_INET6 : local->family == VRAK_IPV4 ? AF_INET : 0;
    if (!family) {
        net.error = "EAFNOSUPPORT";
        return -1;
    }
    int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        set_errno_name(errno);
        return -1;
    }
    static const unsigned char any[16] = {};
    if (family == AF_INET6 && memcmp(local->ip, any, 16) == 0) {
        int v6_only = 0;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
    }
    sockaddr_storage ss;
    socklen_t len = to_sockaddr(*local, family, &ss);
    int flags = fcntl(s, F_GETFL, 0);
    if (!len) {
        net.error = "EINVAL";
    } else if (bind(s, (const sockaddr *)&ss, len) != 0 || flags < 0 ||
               fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
        set_errno_name(errno); // an open that failed always says why
    } else {
        return s;
    }
    close(s);
    return -1;
}

bool vrak_udp_local_address(int s, VrakAddress *out)
{
    clear_error();
    *out = VrakAddress{};
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(s, (sockaddr *)&ss, &len) != 0) {
        set_errno_error(errno);
        return false;
    }
    return from_sockaddr(ss, out);
}

int vrak_udp_send(int s, const void *data, int length, const VrakAddress *to)
{
    clear_error();
    if (length < 0) {
        net.error = "EINVAL";
        return -1;
    }
    int family = socket_family(s);
    if (family < 0) {
        set_errno_error(errno);
        return -1;
    }
    sockaddr_storage ss;
    socklen_t len = to_sockaddr(*to, family, &ss);
    if (!len) {
        net.error = "EAFNOSUPPORT";
        return -1;
    }
    ssize_t sent = sendto(s, data, (size_t)length, MSG_NOSIGNAL, (const sockaddr *)&ss, len);
    if (sent < 0) {
        set_errno_error(errno);
        return -1;
    }
    return (int)sent;
}

int vrak_udp_receive(int s, void *buffer, int size, VrakAddress *from)
{
    clear_error();
    *from = VrakAddress{};
    if (size < 0) {
        net.error = "EINVAL";
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // MSG_TRUNC makes the call return the datagram's real length, so one cut short
    // by a small buffer is noticed.
    ssize_t got = recvfrom(s, buffer, (size_t)size, MSG_TRUNC, (sockaddr *)&ss, &len);
    if (got < 0) {
        set_errno_error(errno);
        return -1;
    }
    if (got > size) {
        net.error = "EMSGSIZE";
        return -1;
    }
    from_sockaddr(ss, from);
    return (int)got;
}

void vrak_udp_close(int s)
{
    clear_error();
    if (s >= 0 && close(s) != 0)
        set_errno_error(errno);
}
