// The client as the menus use it before a server has answered, and the servers
// tried kept in the settings.
#include "core/messages.h"
#include "core/settings.h"
#include "net/client.h"
#include "net/loopback.h"
#include "net/transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

class ClientTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        settings_reset();
        message_log_clear();
        net_client_start(net_null_transport());
    }
    void TearDown() override { net_client_start(net_null_transport()); }
};

bool message_shown(const char *text)
{
    for (const auto &line : message_log().lines)
        if (strstr(line, text))
            return true;
    return false;
}

// Until a server answers, the client only contacts it: it has no id to chat with
// and no race to restart; leaving forgets the connection.
TEST_F(ClientTest, UntilTheServerAnswersTheClientOnlyContactsIt)
{
    net_loopback_reset();
    net_client_start(net_loopback_transport());
    EXPECT_TRUE(net_connect("127.0.0.1:19800"));
    EXPECT_TRUE(message_shown("Contacting server"));
    network_step();
    EXPECT_TRUE(net_connected());
    EXPECT_FALSE(net_request_restart());
    EXPECT_STREQ(net_client_reply(), "Not connected to a server");
    EXPECT_FALSE(net_chat_send("hello"));
    int ping = -1, offset = -1;
    EXPECT_TRUE(net_ping(&ping, &offset));
    EXPECT_EQ(ping, 0);
    EXPECT_EQ(offset, 0);
    net_disconnect();
    EXPECT_FALSE(net_connected());
    EXPECT_FALSE(net_ping(&ping, &offset));
    net_loopback_reset();
}

TEST_F(ClientTest, TheServersTriedAreKeptNewestFirst)
{
    Settings &s = settings_edit();
    // The same server twice in a row is kept once, an empty name not at all.
    for (const char *server : {"alpha", "beta", "beta", "", "alpha"})
        net_connect(server);
    EXPECT_EQ(s.server_name_hist[0], "alpha");
    EXPECT_EQ(s.server_name_hist[1], "beta");
    EXPECT_EQ(s.server_name_hist[2], "alpha");
    EXPECT_EQ(s.server_name_hist[3], "");
    // The oldest fall off the end.
    for (int i = 0; i < SERVER_HISTORY + 4; i++)
        net_connect(("host" + std::to_string(i)).c_str());
    EXPECT_EQ(s.server_name_hist[0], "host" + std::to_string(SERVER_HISTORY + 3));
    EXPECT_EQ(s.server_name_hist[SERVER_HISTORY - 1], "host4");
}

} // namespace
