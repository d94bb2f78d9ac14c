// The player's message channel: a ring of lines shown at the top of the screen for
// a while and written to the log.
#pragma once

#include "core/game_clock.h"

enum {
    MESSAGE_LINES = 1000, // ring of lines
    MESSAGE_LENGTH = 127, // characters kept per line
};

struct MessageLog {
    char lines[MESSAGE_LINES][MESSAGE_LENGTH + 1];
    int write_index;
    int visible;
    double expiry; // game clock time at which the oldest visible line goes
};

// Shows a line to the player and writes it to the log.
void game_message(const char *text);
void message_log_clear();
const MessageLog &message_log();
// Per frame: hides one line once the expiry has passed.
void message_log_expire(double game_clock);
// The most lines shown at once (the `message_lines` setting).
void message_log_set_max_visible(int lines);
