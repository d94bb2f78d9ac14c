// The network client: this game's one connection to a game server. Start-up gives
// it its transport once; the menus ask it to connect, leave, restart the race and
// send a chat line; the main loop steps it once a frame before the game step and
// reads its state. What it has to tell the player goes to the message log.
//
// The console and the chat reach the connection through net_game_client().
#pragma once

#include <string>
#include <vector>

struct NetClient;
struct NetTransport;

enum {
    NET_DEFAULT_PORT = 19800, // when the server's text names no port
};

// Chooses the transport (the null one until this is called) and forgets any
// connection.
void net_client_start(const NetTransport *transport);
const NetTransport *net_client_transport();

// Starts connecting to "host[:port]" and puts the server first in the settings'
// server history. False when no connection can be tried; the reason is then in
// the message log and net_client_reply().
bool net_connect(const char *server);
// Leaves the server when connected, and forgets the connection either way.
void net_disconnect();
// Once a frame, before the game step: reads what arrived and sends what is due.
void network_step();
// A new race on the server; false when not connected.
bool net_request_restart();
// Sends a line to the server's chat (or its console, for a command); false when
// not connected.
bool net_chat_send(const char *line);
// Sends "@outgoing/" + name to the server (net/upload.h); the answers go to the
// message log. False when nothing was started.
bool net_send_file(const char *name);
// What the client last answered a request with ("Online play is not available in
// this version (offline)"), for the menu's reply line.
const char *net_client_reply();

bool net_connected();
// The server says the race is in warm-up (collisions off); false when not
// connected.
bool net_warmup();
// Ticks the server has made available, and the tick below which the client
// catches up at full speed.
int net_server_ticks();
int net_catch_up_tick();
// The local tick counter.
int net_local_tick();
// The last round trip to the server and the clock offset, in milliseconds; false
// when not connected.
bool net_ping(int *round_trip_ms, int *offset_ms);

// True once after a connection ended that the player did not leave (the server
// refused, stopped or fell silent, the track or version did not match):
// net_client_reply() then says why ("Disconnected", "Server is full").
bool net_take_ended();

// The rider's bike or setup changed: the server hears the new description during
// the race, once the hold is off (the bike menus hold it while they are open).
void net_rider_changed();
void net_hold_rider_update(bool hold);

// The game's connection, for the console's commands, chat and uploads (never null;
// not connected while net_connected() is false).
NetClient *net_game_client();

// The riders of the server's race as the Multiplayer menu lists them; empty unless
// connected and the race is running.
struct NetRiderRow {
    int slot;
    int ping_ms; // this client's round trip for its own row, else what the server reports
    bool own;
    std::string number, bike, name;
};
std::vector<NetRiderRow> net_rider_table();
