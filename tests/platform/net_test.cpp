// UDP sockets and name resolution. Every datagram goes to a loopback address, and
// every wait for one is a bounded number of short polls.
#include "platform/vrak.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

static std::string text_of(const VrakAddress &a)
{
    char buf[VRAK_ADDRESS_TEXT];
    vrak_address_text(&a, buf, sizeof buf);
    return buf;
}

// Polls a non-blocking socket for at most about a second: on the loopback a datagram
// is normally there at once.
static int receive_within(int s, void *buffer, int size, VrakAddress *from)
{
    for (int attempt = 0; attempt < 500; attempt++) {
        int n = vrak_udp_receive(s, buffer, size, from);
        if (n >= 0 || vrak_net_error())
            return n;
        vrak_sleep(0, 2000);
    }
    return -1;
}

// A socket bound to the loopback of a family, with its address; -1 when the machine
// has no such loopback (IPv6 may be switched off).
static int open_loopback(int family, VrakAddress *bound)
{
    VrakAddress local = vrak_loopback_address(family, 0);
    int s = vrak_udp_open(&local);
    if (s >= 0) {
        EXPECT_TRUE(vrak_udp_local_address(s, bound));
    }
    return s;
}

TEST(NetTest, DatagramsRoundTripWithTheSendersAddress)
{
    for (int family : {VRAK_IPV4, VRAK_IPV6}) {
        SCOPED_TRACE(family);
        VrakAddress a_addr, b_addr;
        int a = open_loopback(family, &a_addr);
        if (a < 0 && family == VRAK_IPV6) {
            printf("no IPv6 loopback here (%s): skipped\n", vrak_net_error());
            continue;
        }
        ASSERT_GE(a, 0) << vrak_net_error();
        int b = open_loopback(family, &b_addr);
        ASSERT_GE(b, 0) << vrak_net_error();
        EXPECT_EQ(a_addr.family, family);
        EXPECT_NE(a_addr.port, 0);
        EXPECT_NE(a_addr.port, b_addr.port);

        // Sizes from empty to more than one Ethernet frame, each with its own bytes.
        for (int length : {0, 1, 33, 1400, 4000}) {
            SCOPED_TRACE(length);
            std::vector<unsigned char> out(length), in(8192);
            for (int i = 0; i < length; i++)
                out[i] = (unsigned char)(i * 7 + length);
            ASSERT_EQ(vrak_udp_send(a, out.data(), length, &b_addr), length) << vrak_net_error();
            VrakAddress from;
            int n = receive_within(b, in.data(), (int)in.size(), &from);
            ASSERT_EQ(n, length) << vrak_net_error();
            EXPECT_EQ(std::vector<unsigned char>(in.begin(), in.begin() + length), out);
            EXPECT_TRUE(vrak_address_equal(&from, &a_addr))
                << text_of(from) << " != " << text_of(a_addr);
            // The answer goes back to the address the datagram came from.
            ASSERT_EQ(vrak_udp_send(b, in.data(), n, &from), n);
            ASSERT_EQ(receive_within(a, in.data(), (int)in.size(), &from), length);
            EXPECT_TRUE(vrak_address_equal(&from, &b_addr));
        }
        vrak_udp_close(a);
        vrak_udp_close(b);
    }
}

TEST(NetTest, AnEmptySocketWouldBlockWithoutAnError)
{
    VrakAddress addr;
    int s = open_loopback(VRAK_IPV4, &addr);
    ASSERT_GE(s, 0) << vrak_net_error();
    char buf[16];
    VrakAddress from;
    // Poll it a few times, and after a real failure too: the failure's text is gone.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(vrak_udp_receive(-1, buf, sizeof buf, &from), -1);
        EXPECT_STREQ(vrak_net_error(), "EBADF");
        EXPECT_EQ(vrak_udp_receive(s, buf, sizeof buf, &from), -1);
        EXPECT_EQ(vrak_net_error(), nullptr);
        EXPECT_EQ(from.family, 0);
    }
    vrak_udp_close(s);
}

TEST(NetTest, FailuresAreNamedByTheirErrorConstant)
{
    VrakAddress a_addr, b_addr;
    int a = open_loopback(VRAK_IPV4, &a_addr);
    int b = open_loopback(VRAK_IPV4, &b_addr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::vector<char> big(70000), small(8);
    VrakAddress from;

    // Too long for one UDP datagram.
    EXPECT_EQ(vrak_udp_send(a, big.data(), (int)big.size(), &b_addr), -1);
    EXPECT_STREQ(vrak_net_error(), "EMSGSIZE");

    // Longer than the buffer: dropped whole rather than cut short.
    ASSERT_EQ(vrak_udp_send(a, big.data(), 100, &b_addr), 100);
    EXPECT_EQ(receive_within(b, small.data(), (int)small.size(), &from), -1);
    EXPECT_STREQ(vrak_net_error(), "EMSGSIZE");
    EXPECT_EQ(vrak_udp_receive(b, small.data(), (int)small.size(), &from), -1);
    EXPECT_EQ(vrak_net_error(), nullptr);

    // A port that is taken.
    EXPECT_EQ(vrak_udp_open(&a_addr), -1);
    EXPECT_STREQ(vrak_net_error(), "EADDRINUSE");

    // An IPv6 destination from an IPv4 socket.
    VrakAddress v6 = vrak_loopback_address(VRAK_IPV6, 0);
    v6.port = b_addr.port;
    EXPECT_EQ(vrak_udp_send(a, small.data(), 1, &v6), -1);
    EXPECT_STREQ(vrak_net_error(), "EAFNOSUPPORT");

    // A socket that is gone.
    vrak_udp_close(a);
    EXPECT_EQ(vrak_udp_send(a, small.data(), 1, &b_addr), -1);
    EXPECT_STREQ(vrak_net_error(), "EBADF");
    vrak_udp_close(b);
}

// A socket bound to IPv6's any address also hears IPv4 hosts, and names them by their
// IPv4 address, so an answer goes back the way it came.
TEST(NetTest, AnIpv6SocketTalksToIpv4Hosts)
{
    VrakAddress any6{};
    any6.family = VRAK_IPV6;
    int dual = vrak_udp_open(&any6);
    if (dual < 0) {
        printf("no IPv6 here (%s): skipped\n", vrak_net_error());
        return;
    }
    VrakAddress dual_addr, v4_addr;
    ASSERT_TRUE(vrak_udp_local_address(dual, &dual_addr));
    int v4 = open_loopback(VRAK_IPV4, &v4_addr);
    ASSERT_GE(v4, 0);
    VrakAddress to = vrak_loopback_address(VRAK_IPV4, 0);
    to.port = dual_addr.port;
    ASSERT_EQ(vrak_udp_send(v4, "ping", 4, &to), 4) << vrak_net_error();
    char buf[16];
    VrakAddress from;
    ASSERT_EQ(receive_within(dual, buf, sizeof buf, &from), 4) << vrak_net_error();
    EXPECT_TRUE(vrak_address_equal(&from, &v4_addr)) << text_of(from);
    ASSERT_EQ(vrak_udp_send(dual, "pong", 4, &from), 4) << vrak_net_error();
    ASSERT_EQ(receive_within(v4, buf, sizeof buf, &from), 4) << vrak_net_error();
    EXPECT_EQ(memcmp(buf, "pong", 4), 0);
    vrak_udp_close(dual);
    vrak_udp_close(v4);
}

TEST(NetTest, ResolveReadsHostAndPort)
{
    // A label longer than 63 bytes cannot be put into a name-server query, so this
    // host fails without anything leaving the machine.
    std::string unknown = std::string(70, 'q') + ".invalid";
    struct Case {
        std::string text;
        int default_port;
        const char *expected; // the address as text, or the error's name
    } cases[] = {
        {"127.0.0.1:19800", 5000, "127.0.0.1:19800"},
        {"127.0.0.1", 5000, "127.0.0.1:5000"},
        {"127.3.2.1:1", 5000, "127.3.2.1:1"},
        {"localhost:65535", 5000, "127.0.0.1:65535"},
        {"localhost", 19800, "127.0.0.1:19800"},
        {"[::1]:2000", 5000, "[::1]:2000"},
        {"[::1]", 5000, "[::1]:5000"},
        {"::1", 5000, "[::1]:5000"},
        {"::ffff:127.0.0.1", 7, "127.0.0.1:7"},
        // Bad ports.
        {"127.0.0.1:0", 5000, "EINVAL"},
        {"127.0.0.1:65536", 5000, "EINVAL"},
        {"127.0.0.1:99999999999999999999", 5000, "EINVAL"},
        {"127.0.0.1", 0, "EINVAL"},
        {"[::1]:", 5000, "EINVAL"},
        {"[::1]x", 5000, "EINVAL"},
        {"[::1", 5000, "EINVAL"},
        // Not a number after the ':', so part of the host, which is then no name.
        {"127.0.0.1:port", 5000, "EAI_NONAME"},
        {"localhost:", 5000, "EAI_NONAME"},
        {"127.0.0.1:-5", 5000, "EAI_NONAME"},
        {":19800", 5000, "EAI_NONAME"},
        {"", 5000, "EAI_NONAME"},
        {"[localhost]:80", 5000, "EAI_NONAME"},
        {unknown, 5000, "EAI_NONAME"},
        {unknown + ":19800", 5000, "EAI_NONAME"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        VrakAddress a;
        a.family = 99;
        bool ok = vrak_resolve(&a, c.text.c_str(), c.default_port);
        if (c.expected[0] == 'E') {
            EXPECT_FALSE(ok) << text_of(a);
            EXPECT_STREQ(vrak_net_error(), c.expected);
            EXPECT_EQ(a.family, 0);
        } else {
            EXPECT_TRUE(ok) << vrak_net_error();
            EXPECT_EQ(vrak_net_error(), nullptr);
            EXPECT_EQ(text_of(a), c.expected);
        }
    }
}

// The loopback helper the tests and the relay share: 127.0.0.0/8 and ::1 are this
// machine, nothing else is (a relay that took them for it would forward elsewhere).
TEST(NetTest, LoopbackAddressesAreThisMachineOnly)
{
    VrakAddress v4 = vrak_loopback_address(VRAK_IPV4, 19800),
                v6 = vrak_loopback_address(VRAK_IPV6, 7);
    EXPECT_EQ(text_of(v4), "127.0.0.1:19800");
    EXPECT_EQ(text_of(v6), "[::1]:7");
    // Loopback texts as written, and addresses next to the loopback made by changing
    // its bytes (nothing is sent anywhere: only the test of the address is asked).
    for (const char *text : {"127.0.0.1", "127.200.3.4", "[::1]:5"}) {
        VrakAddress a;
        ASSERT_TRUE(vrak_resolve(&a, text, 1)) << text;
        EXPECT_TRUE(vrak_address_is_loopback(&a)) << text;
    }
    VrakAddress past_v4 = v4; // first byte 128: just past 127/8
    past_v4.ip[0] = 128;
    VrakAddress other_v4 = v4; // a private network's host whose last byte is 127
    other_v4.ip[0] = 10;
    other_v4.ip[3] = 127;
    VrakAddress next_v6 = v6; // ::2
    next_v6.ip[15] = 2;
    VrakAddress mapped = v6; // ::ffff:10.0.0.1, an IPv4 address that is not the loopback
    mapped.ip[10] = mapped.ip[11] = 0xff;
    mapped.ip[12] = 10;
    for (const VrakAddress &a : {past_v4, other_v4, next_v6, mapped})
        EXPECT_FALSE(vrak_address_is_loopback(&a)) << text_of(a);
    VrakAddress none{};
    EXPECT_FALSE(vrak_address_is_loopback(&none));
}
