// The bad network of "--fake-lag" and "--fake-loss" over the loopback, in the
// platform's clock wound by hand: what arrives waits the delay, in order, and the
// share lost is the one asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/fake_network.h"
#include "net/loopback.h"
#include "net/transport.h"
#include "platform/vrak.h"

namespace
{

int64_t fake_us;

VrakTime fake_clock()
{
    return VrakTime{(long)(fake_us / 1000000), (long)(fake_us % 1000000)};
}

void fake_sleep(long seconds, long micros)
{
    fake_us += (int64_t)seconds * 1000000 + micros;
}

struct NetFakeNetwork : testing::Test {
    const NetTransport *loop = net_loopback_transport();
    int a = -1, b = -1;
    VrakAddress to{};

    void SetUp() override
    {
        fake_us = 5000000;
        vrak_set_clock_hooks(fake_clock, fake_sleep);
        net_loopback_reset();
        VrakAddress at{};
        at.family = VRAK_IPV4;
        at.port = 4000;
        a = loop->open(&at);
        at.port = 4001;
        b = loop->open(&at);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        to.family = VRAK_IPV4;
        to.port = 4001;
    }
    void TearDown() override
    {
        net_loopback_reset();
        vrak_set_clock_hooks(nullptr, nullptr);
    }
    // Everything the wrapped endpoint b hands on now, as first bytes.
    std::vector<int> take(const NetTransport *t)
    {
        std::vector<int> got;
        uint8_t buffer[64];
        VrakAddress from;
        int n;
        while ((n = t->receive(b, buffer, sizeof buffer, &from)) > 0)
            got.push_back(buffer[0]);
        return got;
    }
};

TEST_F(NetFakeNetwork, DatagramsWaitTheDelayAndKeepTheirOrder)
{
    const NetTransport *t = net_fake_network(loop, 0.15, 0);
    for (uint8_t i = 1; i <= 3; i++) {
        loop->send(a, &i, 1, &to);
        EXPECT_TRUE(take(t).empty());
        fake_us += 20000; // the three are sent 20 ms apart
    }
    fake_us += 150000 - 3 * 20000 + 1000; // the first has just waited the delay
    EXPECT_EQ(take(t), std::vector<int>({1}));
    fake_us += 20000;
    EXPECT_EQ(take(t), std::vector<int>({2}));
    fake_us += 1000000;
    EXPECT_EQ(take(t), std::vector<int>({3}));
}

TEST_F(NetFakeNetwork, TheShareLostIsTheOneAskedFor)
{
    struct Case {
        int loss;
        int low, high; // of 400 sent
    } cases[] = {{0, 400, 400}, {25, 250, 350}, {100, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loss);
        const NetTransport *t = net_fake_network(loop, 0, c.loss);
        int arrived = 0;
        for (int i = 0; i < 400; i++) {
            uint8_t x = 7;
            loop->send(a, &x, 1, &to);
            arrived += (int)take(t).size();
        }
        EXPECT_GE(arrived, c.low);
        EXPECT_LE(arrived, c.high);
    }
}

} // namespace
