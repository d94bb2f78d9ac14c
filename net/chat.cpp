// The chat rule (see chat.h).
#include "net/chat.h"

#include <cstring>
#include <string>

#include "core/messages.h"
#include "net/client.h"
#include "net/protocol.h"

static struct {
    double last_sent = -1e9;
} chat;

void net_chat_reset()
{
    chat.last_sent = -1e9;
}

bool net_chat_line(const char *line, double now)
{
    if (now - chat.last_sent < CHAT_INTERVAL_SECONDS) {
        game_message("No one likes a spammer");
        return false;
    }
    // A line the client cannot queue (no connection yet, or no id from the server)
    // is not sent, and the player is told so rather than left waiting for it.
    std::string text(line, strnlen(line, NET_TEXT_MAX));
    if (!net_connected() || !net_chat_send(text.c_str())) {
        game_message("Not connected to server");
        return true;
    }
    chat.last_sent = now;
    return true;
}
