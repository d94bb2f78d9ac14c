// Chat from the game's client through the server over the loopback: every rider
// gets the line, at most one line every two seconds goes, and the line arrives in a
// second client as the server relays it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "net/chat.h"
#include "net/client.h"
#include "net/loopback.h"
#include "tests/server/net_race.h"
#include "tests/support/log_capture.h"

namespace
{

std::vector<std::string> shown()
{
    const MessageLog &log = message_log();
    std::vector<std::string> lines;
    for (int i = 0; i < log.write_index; i++)
        lines.push_back(log.lines[i]);
    return lines;
}

bool ends_with(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class NetChat : public NetRaceTest
{
  protected:
    void TearDown() override
    {
        net_disconnect();
        net_client_start(net_null_transport());
        NetRaceTest::TearDown();
    }
};

TEST_F(NetChat, LinesReachEveryRiderAtMostOneEveryTwoSeconds)
{
    settings_reset();
    message_log_clear();
    net_chat_reset();
    LogCapture log;
    ServerConfig c;
    c.lobby = 1000; // no race: chat needs none
    start_server(c, {"clean", 0, 0, 0, 0});
    add_clients(1, 60); // another rider, to hear the game's lines
    clients[0]->core.events.text = [](void *user, const char *text) {
        ((TestClient *)user)->texts.push_back(text);
    };
    net_client_start(net_loopback_transport());
    EXPECT_TRUE(net_chat_line("before connecting", 10.0));
    EXPECT_EQ(shown().back(), "Not connected to server");
    ASSERT_TRUE(net_connect("127.0.0.1:19800"));
    auto step = [&] {
        for (int i = 0; i < 20; i++) {
            tick();
            network_step();
        }
    };
    step();
    ASSERT_EQ(server_client_count(), 2);

    EXPECT_TRUE(net_chat_line("first words", 50.0));
    step();
    EXPECT_FALSE(net_chat_line("too soon", 51.9));
    EXPECT_EQ(shown().back(), "No one likes a spammer");
    step();
    EXPECT_TRUE(net_chat_line("in good time", 52.0));
    step();

    EXPECT_EQ(server_stats().texts, 2);
    int heard_here = 0;
    for (const std::string &l : shown())
        heard_here += ends_with(l, ": first words") || ends_with(l, ": in good time");
    EXPECT_EQ(heard_here, 2);
    std::vector<std::string> &other = clients[0]->texts;
    ASSERT_EQ(other.size(), 2u);
    EXPECT_TRUE(ends_with(other[0], ": first words")) << other[0];
    EXPECT_TRUE(ends_with(other[1], ": in good time")) << other[1];
    EXPECT_TRUE(log.contains(": first words"));
    EXPECT_FALSE(log.contains("chat too soon"));
}

} // namespace
