// The network client's state and the calls the app makes. The protocol comes
// later; until then every request is answered as offline and nothing is sent.
#include "core/messages.h"
#include "net/client.h"

#include "core/settings.h"
#include "net/transport.h"

#include <string>

static struct {
    const NetTransport *transport = net_null_transport();
    int endpoint = -1; // -1: no connection
    std::string reply;
} client;

static void answer(const char *text)
{
    client.reply = text;
    game_message(text);
}

void net_client_start(const NetTransport *transport)
{
    net_disconnect();
    client.transport = transport ? transport : net_null_transport();
    client.reply.clear();
}

const NetTransport *net_client_transport()
{
    return client.transport;
}

// The servers tried last, newest first, for the Multiplayer menu to page through.
static void remember_server(const char *server)
{
    Settings &s = settings_edit();
    if (!*server || s.server_name_hist[0] == server)
        return;
    for (int i = SERVER_HISTORY - 1; i > 0; i--)
        s.server_name_hist[i] = s.server_name_hist[i - 1];
    s.server_name_hist[0] = server;
}

bool net_connect(const char *server)
{
    remember_server(server);
    answer("Online play is not available in this version (offline)");
    return false;
}

void net_disconnect()
{
    if (client.endpoint >= 0)
        client.transport->close(client.endpoint);
    client.endpoint = -1;
}

void network_step() {}

bool net_request_restart()
{
    client.reply = net_connected() ? "Requesting restart" : "Not connected to a server";
    return net_connected();
}

bool net_chat_send(const char *line)
{
    (void)line;
    return net_connected();
}

const char *net_client_reply()
{
    return client.reply.c_str();
}

bool net_connected()
{
    return client.endpoint >= 0;
}

bool net_warmup()
{
    return false;
}

int net_server_ticks()
{
    return 0;
}

int net_catch_up_tick()
{
    return 0;
}

int net_local_tick()
{
    return 0;
}

bool net_ping(int *round_trip_ms, int *offset_ms)
{
    *round_trip_ms = *offset_ms = 0;
    return false;
}
