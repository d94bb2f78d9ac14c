// File upload over the client's reliable channel (see upload.h).
#include "net/upload.h"

#include <cstring>

#include "core/datafile.h"
#include "net/client_core.h"
#include "net/reliable.h"

// The two command prefixes are followed directly by the name or the part's bytes, with no
// separator in between.
static const char FOLDER[] = "@outgoing/";
static const char NAME_COMMAND[] = "namefile ";
static const char PART_COMMAND[] = "sendpart -";
enum { PATH_MAX_CHARS = 1024 };

// An empty name passes this check; send_file refuses it separately.
static bool name_characters_ok(const char *name)
{
    for (const char *p = name; *p; p++) {
        unsigned char ch = (unsigned char)*p;
        bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        bool digit = ch >= '0' && ch <= '9';
        if (!letter && !digit && ch != '_' && ch != '.')
            return false;
    }
    return true;
}

bool net_upload_stop(NetClient *c)
{
    NetUpload &u = c->upload;
    bool running = u.file != nullptr;
    if (u.file)
        data_close(u.file);
    // Resetting the whole record also clears allowed, the closing command and the byte count, so
    // the next transfer starts from nothing.
    u = NetUpload{};
    return running;
}

bool net_upload_running(const NetClient *c)
{
    return c->upload.file != nullptr;
}

bool send_file(NetClient *c, const char *name, NetUploadSay say, void *user)
{
    auto tell = [&](const char *text) {
        if (say)
            say(user, text);
    };
    if (!name_characters_ok(name)) {
        tell("Filename may only contain alphanumeric characters, '_' or '.'");
        return false;
    }
    size_t length = strlen(name);
    // The closing command travels as one reliable message, so the name must fit
    // it as well as the folder's path.
    if (sizeof FOLDER - 1 + length >= PATH_MAX_CHARS ||
        sizeof NAME_COMMAND - 1 + length > NET_RELIABLE_PAYLOAD_MAX) {
        // The folder prefix is 10 characters and "namefile " is 9. The payload rule is the tighter
        // one: a name of 481 characters passes and one of 482 is refused.
        tell("Filename too long");
        return false;
    }
    // "." and ".." name folders, and a name beginning with a dot would be hidden
    // in the server's uploads.
    if (length == 0 || name[0] == '.') {
        tell("Filename may not be empty or begin with '.'");
        return false;
    }
    // The old transfer is stopped before the new file is opened, so a failure below leaves no
    // transfer running.
    if (net_upload_stop(c))
        tell("Stopping previous transfer");
    std::string path = std::string(FOLDER) + name;
    DataFile *file = data_open(path.c_str(), "rb");
    if (!file) {
        tell("Can't open file");
        return false;
    }
    // The file is kept open only once "sendfile" was queued; otherwise it is closed here. Parts
    // wait for "sendready".
    if (!net_client_command(c, "sendfile")) {
        data_close(file);
        tell("Not connected to server");
        return false;
    }
    c->upload.file = file;
    c->upload.name_command = std::string(NAME_COMMAND) + name;
    tell("Sending file");
    return true;
}

static void say_to_owner(NetClient *c, const char *text)
{
    if (c->events.message)
        c->events.message(c->events.user, text);
}

bool net_upload_command(NetClient *c, const char *text, double now)
{
    if (strcmp(text, "sendready") == 0) {
        // A repeated "sendready", or one with no transfer running, changes nothing. The first one
        // makes a part due at once.
        if (c->upload.file && !c->upload.allowed) {
            c->upload.allowed = true;
            c->upload.next_part = now;
        }
        return true;
    }
    if (strcmp(text, "senddenied") == 0) {
        net_upload_stop(c);
        say_to_owner(c, "Send file denied");
        return true;
    }
    return false;
}

void net_upload_step(NetClient *c, double now)
{
    NetUpload &u = c->upload;
    if (!u.file || !u.allowed || now < u.next_part)
        return;
    // A slow or lossy channel holds the parts back rather than letting them pile up.
    if (c->reliable.out.size() >= UPLOAD_QUEUED_MAX)
        return;
    // Room for the 10-byte prefix and one part: 266 bytes at most, within the reliable payload
    // limit.
    uint8_t message[sizeof PART_COMMAND - 1 + UPLOAD_PART_BYTES];
    memcpy(message, PART_COMMAND, sizeof PART_COMMAND - 1);
    size_t n = data_read(u.file, message + sizeof PART_COMMAND - 1, UPLOAD_PART_BYTES);
    // This is set before the branch, so the closing command also goes out only a quarter second
    // after the last part.
    u.next_part = now + UPLOAD_PART_SECONDS;
    // A read of 0 bytes is taken as the end of the file. A 600-byte file goes out as parts of 256,
    // 256 and 88 bytes, then the closing command.
    if (n > 0) {
        // A full channel ends the transfer rather than trying the part again.
        if (!reliable_queue(&c->reliable, REL_COMMAND, message,
                            (int)(sizeof PART_COMMAND - 1 + n))) {
            net_upload_stop(c);
            say_to_owner(c, "File transfer stopped");
            return;
        }
        u.bytes_sent += (long long)n;
        return;
    }
    if (!reliable_queue(&c->reliable, REL_COMMAND, u.name_command.data(),
                        (int)u.name_command.size())) {
        net_upload_stop(c);
        say_to_owner(c, "File transfer stopped");
        return;
    }
    // The transfer counts as finished once the closing command is queued, even though it may not
    // have arrived yet.
    net_upload_stop(c);
    say_to_owner(c, "File sent");
}
