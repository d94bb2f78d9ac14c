// Chat from the chat line: the whole line goes to the server as one reliable text,
// at most one line every two seconds (the server relays every line to everyone,
// so a player holding Enter would drown the others).
#pragma once

constexpr double CHAT_INTERVAL_SECONDS = 2;

// Sends a chat line at the given time of the clock (seconds), telling the player
// when it cannot go. False when it was refused for coming too soon, so the chat
// line can keep it to send again.
bool net_chat_line(const char *line, double now);
// Forgets when the last line went.
void net_chat_reset();
