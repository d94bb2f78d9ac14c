// Sending a file from the "outgoing" folder to the game server over a client's
// reliable channel. The server is asked first ("sendfile"); once it answers
// "sendready" the file goes out in parts of at most 256 bytes, one every quarter
// of a second ("sendpart -" and the bytes), and the closing "namefile NAME" tells
// it what to call the file. One transfer at a time per connection; a new one stops
// the one running, and the connection's end stops it too (the server keeps nothing
// of a transfer it did not see finished).
#pragma once

#include <string>

struct DataFile;
struct NetClient;

enum {
    UPLOAD_PART_BYTES = 256,
    UPLOAD_QUEUED_MAX = 8, // parts waiting in the reliable channel before the next is read
};
constexpr double UPLOAD_PART_SECONDS = 0.25;

struct NetUpload {
    DataFile *file = nullptr;
    std::string name_command; // "namefile " + name, sent after the last part
    bool allowed = false;     // the server said "sendready"
    double next_part = 0;     // when the next part may go
    long long bytes_sent = 0;
};

// Where the player's answers go ("Sending file"); user is handed back.
typedef void (*NetUploadSay)(void *user, const char *text);

// Starts sending "@outgoing/" + name. The name may hold only letters, digits, '_'
// and '.', may not begin with '.', and must fit the folder's name and the closing
// command. False (with the reason said) when nothing was started.
bool send_file(NetClient *c, const char *name, NetUploadSay say, void *user);
// A command text from the server: true when it was the transfer's ("sendready",
// "senddenied"), which is then dealt with here.
bool net_upload_command(NetClient *c, const char *text, double now);
// Once a step: the next part when one is due.
void net_upload_step(NetClient *c, double now);
// Stops a transfer (the file is closed); true when one was running.
bool net_upload_stop(NetClient *c);
bool net_upload_running(const NetClient *c);
