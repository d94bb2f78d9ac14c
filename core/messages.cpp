// The player's message ring.
#include "core/messages.h"

#include <cstdio>
#include <cstring>

#include "core/game_clock.h"
#include "platform/vrak.h"

static struct {
    MessageLog log;
    int max_visible_lines = 5;
} messages;

void message_log_clear()
{
    memset(&messages.log, 0, sizeof messages.log);
}

const MessageLog &message_log()
{
    return messages.log;
}

void message_log_set_max_visible(int lines)
{
    messages.max_visible_lines = lines;
}

void game_message(const char *text)
{
    size_t length = strlen(text);
    // Colour escapes are reset at the end of the logged line so they don't bleed
    // into whatever a terminal shows next.
    const char *reset = strchr(text, 27) ? "\033[0m" : "";
    if (length > 0 && text[length - 1] == '\n')
        vrak_log("%s%s", text, reset);
    else
        vrak_log("%s%s\n", text, reset);

    char *line = messages.log.lines[messages.log.write_index];
    snprintf(line, MESSAGE_LENGTH + 1, "%s", text);
    messages.log.write_index = (messages.log.write_index + 1) % MESSAGE_LINES;
    if (messages.log.visible < messages.max_visible_lines)
        messages.log.visible++;
    messages.log.expiry = game_clock() + 2;
}

void message_log_expire(double clock)
{
    if (clock > messages.log.expiry && messages.log.visible > 0) {
        messages.log.visible--;
        messages.log.expiry = clock + 5;
    }
}
