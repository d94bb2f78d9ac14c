// The transports: UDP and the in-process loopback carry datagrams alike (sizes,
// sender addresses, nothing waiting, a buffer too short); the loopback keeps order,
// holds a bounded queue and follows a scripted fate; the null one drops everything.
// UDP is used on 127.0.0.1 only, and every wait is a bounded number of polls.
#include "net/loopback.h"
#include "net/transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string text_of(const VrakAddress &a)
{
    char buf[VRAK_ADDRESS_TEXT];
    vrak_address_text(&a, buf, sizeof buf);
    return buf;
}

// A datagram on the system's loopback is normally there at once; allow a second.
int receive_within(const NetTransport *t, int endpoint, void *buffer, int size, VrakAddress *from)
{
    for (int attempt = 0; attempt < 500; attempt++) {
        int n = t->receive(endpoint, buffer, size, from);
        if (n >= 0 || t->error())
            return n;
        vrak_sleep(0, 2000);
    }
    return -1;
}

class TransportTest : public ::testing::Test
{
  protected:
    void SetUp() override { net_loopback_reset(); }
    void TearDown() override { net_loopback_reset(); }
};

TEST_F(TransportTest, UdpAndLoopbackCarryDatagramsAlike)
{
    for (const NetTransport *t : {net_udp_transport(), net_loopback_transport()}) {
        SCOPED_TRACE(t->name);
        VrakAddress any_port = vrak_loopback_address(VRAK_IPV4, 0);
        int a = t->open(&any_port);
        int b = t->open(&any_port);
        ASSERT_GE(a, 0) << t->error();
        ASSERT_GE(b, 0) << t->error();
        VrakAddress a_addr, b_addr;
        ASSERT_TRUE(t->local_address(a, &a_addr));
        ASSERT_TRUE(t->local_address(b, &b_addr));
        EXPECT_NE(a_addr.port, 0);
        EXPECT_NE(a_addr.port, b_addr.port);

        std::vector<unsigned char> in(NET_DATAGRAM_MAX + 100);
        VrakAddress from;
        EXPECT_EQ(t->receive(b, in.data(), (int)in.size(), &from), -1);
        EXPECT_EQ(t->error(), nullptr) << "nothing waiting is no error";

        for (int length : {0, 1, 100, (int)NET_DATAGRAM_MAX}) {
            SCOPED_TRACE(length);
            std::vector<unsigned char> out(length);
            for (int i = 0; i < length; i++)
                out[i] = (unsigned char)(i * 13 + length);
            ASSERT_EQ(t->send(a, out.data(), length, &b_addr), length) << t->error();
            int n = receive_within(t, b, in.data(), (int)in.size(), &from);
            ASSERT_EQ(n, length) << t->error();
            EXPECT_EQ(std::vector<unsigned char>(in.begin(), in.begin() + length), out);
            EXPECT_TRUE(vrak_address_equal(&from, &a_addr)) << text_of(from);
            // The answer finds its way back by the sender's address.
            ASSERT_EQ(t->send(b, in.data(), n, &from), n);
            EXPECT_EQ(receive_within(t, a, in.data(), (int)in.size(), &from), length);
        }

        // A buffer too short: the datagram is dropped whole, with the reason.
        ASSERT_EQ(t->send(a, in.data(), 50, &b_addr), 50);
        EXPECT_EQ(receive_within(t, b, in.data(), 10, &from), -1);
        EXPECT_STREQ(t->error(), "EMSGSIZE");
        EXPECT_EQ(t->receive(b, in.data(), (int)in.size(), &from), -1);
        EXPECT_EQ(t->error(), nullptr);

        t->close(a);
        t->close(b);
    }
}

TEST_F(TransportTest, TheLoopbackDeliversInOrderAndHoldsABoundedQueue)
{
    const NetTransport *t = net_loopback_transport();
    VrakAddress a_addr = vrak_loopback_address(VRAK_IPV4, 1000),
                b_addr = vrak_loopback_address(VRAK_IPV4, 1001);
    int a = t->open(&a_addr);
    int b = t->open(&b_addr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // More than the queue holds: the first ones wait, the rest are lost, and each
    // send still looks like a success, as UDP's does.
    int sent = NET_LOOPBACK_QUEUE + 10;
    for (int i = 0; i < sent; i++)
        ASSERT_EQ(t->send(a, &i, sizeof i, &b_addr), (int)sizeof i);
    int received = 0, value = -1;
    VrakAddress from;
    for (int i = 0; i < sent && t->receive(b, &value, sizeof value, &from) == sizeof value; i++) {
        EXPECT_EQ(value, received);
        received++;
    }
    EXPECT_EQ(received, NET_LOOPBACK_QUEUE);
    // Room again once read.
    ASSERT_EQ(t->send(a, &sent, sizeof sent, &b_addr), (int)sizeof sent);
    EXPECT_EQ(t->receive(b, &value, sizeof value, &from), (int)sizeof value);
    EXPECT_EQ(value, sent);
}

TEST_F(TransportTest, TheLoopbackRefusesWhatUdpWould)
{
    const NetTransport *t = net_loopback_transport();
    VrakAddress a_addr = vrak_loopback_address(VRAK_IPV4, 2000),
                b_addr = vrak_loopback_address(VRAK_IPV4, 2001);
    int a = t->open(&a_addr);
    int b = t->open(&b_addr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::vector<char> big(NET_DATAGRAM_MAX + 1);
    char buf[8];
    VrakAddress from;

    EXPECT_EQ(t->open(&a_addr), -1);
    EXPECT_STREQ(t->error(), "EADDRINUSE");
    EXPECT_EQ(t->send(a, big.data(), (int)big.size(), &b_addr), -1);
    EXPECT_STREQ(t->error(), "EMSGSIZE");

    // To a port nobody holds: gone without a word.
    VrakAddress nobody = vrak_loopback_address(VRAK_IPV4, 2002);
    EXPECT_EQ(t->send(a, "x", 1, &nobody), 1);
    EXPECT_EQ(t->error(), nullptr);

    // Datagrams waiting at a closed endpoint go with it; its handle is no more.
    ASSERT_EQ(t->send(a, "x", 1, &b_addr), 1);
    t->close(b);
    EXPECT_EQ(t->receive(b, buf, sizeof buf, &from), -1);
    EXPECT_STREQ(t->error(), "EBADF");
    b = t->open(&b_addr);
    ASSERT_GE(b, 0);
    EXPECT_EQ(t->receive(b, buf, sizeof buf, &from), -1);
    EXPECT_EQ(t->error(), nullptr);

    // The endpoint table is finite.
    int opened = 2;
    VrakAddress any_port = vrak_loopback_address(VRAK_IPV4, 0);
    while (opened < NET_LOOPBACK_ENDPOINTS + 5 && t->open(&any_port) >= 0)
        opened++;
    EXPECT_EQ(opened, NET_LOOPBACK_ENDPOINTS);
    EXPECT_STREQ(t->error(), "EMFILE");
}

// A scripted network: every datagram carries its number; numbers divisible by 3
// are lost, odd ones take two steps, even ones arrive at once.
int scripted_fate(void *user, const VrakAddress *, const VrakAddress *, const void *data,
                  int length)
{
    int *calls = (int *)user;
    (*calls)++;
    int n = -1;
    if (length == (int)sizeof n)
        memcpy(&n, data, sizeof n);
    if (n % 3 == 0)
        return -1;
    return n % 2 ? 2 : 0;
}

TEST_F(TransportTest, TheLoopbackFollowsAScriptedFate)
{
    const NetTransport *t = net_loopback_transport();
    int calls = 0;
    net_loopback_set_fate(scripted_fate, &calls);
    VrakAddress a_addr = vrak_loopback_address(VRAK_IPV4, 3000),
                b_addr = vrak_loopback_address(VRAK_IPV4, 3001);
    int a = t->open(&a_addr);
    int b = t->open(&b_addr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (int n = 1; n <= 10; n++)
        ASSERT_EQ(t->send(a, &n, sizeof n, &b_addr), (int)sizeof n);
    EXPECT_EQ(calls, 10);

    auto drain = [&]() {
        std::vector<int> got;
        int n;
        VrakAddress from;
        for (int i = 0; i < 20 && t->receive(b, &n, sizeof n, &from) == sizeof n; i++)
            got.push_back(n);
        return got;
    };
    EXPECT_EQ(drain(), (std::vector<int>{2, 4, 8, 10}));
    net_loopback_step();
    EXPECT_EQ(drain(), std::vector<int>{});
    net_loopback_step();
    EXPECT_EQ(drain(), (std::vector<int>{1, 5, 7}));

    // Without a fate everything arrives at once again.
    net_loopback_set_fate(nullptr, nullptr);
    int n = 9;
    ASSERT_EQ(t->send(a, &n, sizeof n, &b_addr), (int)sizeof n);
    EXPECT_EQ(drain(), std::vector<int>{9});
}

TEST_F(TransportTest, TheNullTransportDropsEverything)
{
    const NetTransport *t = net_null_transport();
    VrakAddress addr = vrak_loopback_address(VRAK_IPV4, 4000);
    int a = t->open(&addr);
    int b = t->open(&addr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    char buf[16];
    VrakAddress from;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(t->send(a, "hello", 5, &addr), 5);
        EXPECT_EQ(t->receive(b, buf, sizeof buf, &from), -1);
        EXPECT_EQ(t->error(), nullptr);
    }
    t->close(a);
    t->close(b);
}

} // namespace
