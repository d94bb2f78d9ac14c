// The console's file commands: the track's summary, the name of the demo being
// recorded, bike setups in the "setups" folder, the list of data files and the
// upload of a file from the "outgoing" folder.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/console.h"
#include "app/mainloop.h"
#include "core/bike_setup.h"
#include "core/config.h"
#include "core/console.h"
#include "core/datafile.h"
#include "core/messages.h"
#include "net/client.h"
#include "race/demo.h"
#include "race/race.h"
#include "track/gates.h"
#include "track/track.h"

// sizeof minus one gives the extension's length without the terminator, as demo_name_for uses it.
static const char DEMO_EXTENSION[] = ".qkdemo";
static const char SETUP_FOLDER[] = "@setups/";
enum {
    FILE_NAME_MAX = 255,     // bytes of one name in a folder
    SETUP_BYTES_MAX = 65536, // far beyond any setup (about 40 short lines)
};

static void track_info_command(const char *)
{
    if (!race_track_loaded() || !track_directory()) {
        game_message("No track loaded");
        return;
    }
    save_track_info(); // tells the player itself
}

bool demo_name_for(const char *typed, std::string *out)
{
    std::string name = typed;
    size_t n = name.size(), e = sizeof DEMO_EXTENSION - 1;
    // The test is case-sensitive. "race" becomes "race.qkdemo", "race.qkdemo" is unchanged, and
    // "race.QKDEMO" becomes "race.QKDEMO.qkdemo".
    if (n < e || name.compare(n - e, e, DEMO_EXTENSION) != 0)
        name += DEMO_EXTENSION;
    // The length is checked after the extension is added. A 250-byte name plus 7 bytes is 257,
    // which is over 255, so it fails.
    if (name.size() > FILE_NAME_MAX)
        return false;
    *out = name;
    return true;
}

// A name that makes one file beside the default demo: no folders, not hidden.
static bool plain_file_name(const std::string &name)
{
    // This rejects an empty name, a leading dot, and any slash or backslash.
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos;
}

static void name_demo_command(const char *args)
{
    // A time trial is refused even while a demo is being recorded.
    if (!demo_recording() || race_state().time_trial) {
        game_message("Not currently recording a demo");
        return;
    }
    // Blanks around the name are trimmed before it is checked, so they never become part of it.
    std::string typed = console_trimmed(args), name;
    if (!plain_file_name(typed)) {
        game_message("Usage: namedemo <name>");
        return;
    }
    if (!demo_name_for(typed.c_str(), &name)) {
        game_message("Name too long");
        return;
    }
    name_demo(name.c_str());
    game_message("Demo name updated");
}

// ---------------------------------------------------------------------------
// Setups

static bool setup_path(const char *name, std::string *path)
{
    std::string trimmed = console_trimmed(name);
    // These are the same checks as for namedemo, but no extension is added, and the limit applies
    // to the trimmed name.
    if (!plain_file_name(trimmed) || trimmed.size() > FILE_NAME_MAX)
        return false;
    *path = SETUP_FOLDER + trimmed;
    return true;
}

// The rider's setup takes what the file gives; a file that cannot be read, or
// gives nothing that can be used, leaves the setup as it was.
bool console_read_setup(const char *name)
{
    std::string path;
    // A name that fails the checks gives the same message as a file that can't be opened.
    DataFile *f = setup_path(name, &path) ? data_open(path.c_str(), "rb") : nullptr;
    if (!f) {
        game_message("Error reading setup");
        return false;
    }
    std::string bytes;
    char chunk[4096];
    size_t n;
    // Reads in 4096-byte chunks until a read returns nothing or the limit is reached. The last
    // chunk can overshoot the limit by up to 4095 bytes, which is why the resize below is needed.
    while (bytes.size() < SETUP_BYTES_MAX && (n = data_read(f, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, n);
    data_close(f);
    if (bytes.size() > SETUP_BYTES_MAX)
        bytes.resize(SETUP_BYTES_MAX);
    // A copy is taken before parsing and put back when no line was used, so a useless file leaves
    // the rider's setup as it was.
    BikeSetup before = bike_setup();
    int used = 0;
    int problems = config_read_setup_text(bytes.data(), bytes.size(), path.c_str(), &used);
    if (used == 0) {
        bike_setup_edit() = before;
        game_message("Error reading setup");
        return false;
    }
    // When some lines were used, the read still succeeds, and the lines that failed are counted
    // for the player.
    if (problems > 0) {
        char line[MESSAGE_LENGTH + 1];
        snprintf(line, sizeof line, "%d line%s of the setup could not be used (see lastlog.txt)",
                 problems, problems == 1 ? "" : "s");
        game_message(line);
    }
    net_rider_changed();
    const RaceState &race = race_state();
    int slot = main_loop_followed_slot();
    // The setup is applied to the followed rider only when that slot has a racer that is not
    // Replayed.
    if (slot != NO_SLOT && race.racers[slot] && race.kind[slot] != Replayed)
        race_change_setup(slot, RIDER_SETUP_ALL, !net_connected());
    game_message("Setup updated");
    return true;
}

bool console_write_setup(const char *name)
{
    std::string path;
    if (!setup_path(name, &path)) {
        game_message("Usage: writesetup <name>");
        return false;
    }
    std::string text = config_setup_text();
    bool ok = data_replace(path.c_str(), [&](DataFile *out) {
        // The write counts as done only when every byte of the text was written.
        return data_write(out, text.data(), text.size()) == text.size();
    });
    game_message(ok ? "Setup written" : "Can't write setup");
    return ok;
}

static void read_setup_command(const char *args)
{
    console_read_setup(args);
}

static void write_setup_command(const char *args)
{
    console_write_setup(args);
}

// ---------------------------------------------------------------------------
// Data files and uploads

static bool contains_ignoring_case(const std::string &text, const std::string &part)
{
    // The cast to unsigned char keeps negative char values valid for tolower.
    auto lower = [](char c) { return (char)tolower((unsigned char)c); };
    // An empty part is found at the start of any non-empty name, so "listfiles" with no text lists
    // every file.
    auto at = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [&](char a, char b) { return lower(a) == lower(b); });
    return at != text.end();
}

static void list_files_command(const char *args)
{
    std::string part = console_trimmed(args);
    for (const std::string &name : data_list_files())
        if (contains_ignoring_case(name, part))
            game_message(name.c_str());
}

static void send_file_command(const char *args)
{
    std::string name = console_trimmed(args);
    // Only an empty name is refused here. The trimmed name goes to net_send_file as typed.
    if (name.empty()) {
        game_message("Usage: sendfile <name>");
        return;
    }
    net_send_file(name.c_str());
}

static const ConsoleCommand file_commands[] = {
    {"savetrackinfo", "", track_info_command, "writes the track's .trackinfo summary"},
    {"namedemo", "<name>", name_demo_command, "names the demo being recorded"},
    {"readsetup", "<name>", read_setup_command, "reads a bike setup from the setups folder"},
    {"writesetup", "<name>", write_setup_command, "writes the bike setup to the setups folder"},
    {"listfiles", "[text]", list_files_command, "lists the data files whose names hold the text"},
    {"sendfile", "<name>", send_file_command,
     "sends a file from the outgoing folder to the server"},
};

void console_register_file_commands()
{
    console_register(file_commands, (int)(sizeof file_commands / sizeof file_commands[0]));
}
