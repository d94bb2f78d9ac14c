// The console behind the chat line: a line starting with '/' or '\' runs a command
// from the command table (core/console.h), any other line is chat for the server.
// The commands live with what they touch, one file each: the displays and settings
// (app/console.cpp), the cameras (app/console_camera.cpp), files, demos, setups and
// uploads (app/console_files.cpp); console_init registers them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CameraKey;

// Registers every module's commands; calling it again changes nothing.
void console_init();
// The line entered on the chat line. False when it was refused and should stay in
// the input line (a chat line too soon after the last).
bool console_line(const char *text);
// The same at a given time of the clock (seconds), for tests.
bool console_line_at(const char *text, double now);
// Forgets when the last chat line went.
void console_reset();

// The modules' tables, registered by console_init.
void console_register_display_commands();
void console_register_camera_commands();
void console_register_file_commands();

// The key camera's list, kept ordered by time: a key goes before the first key
// later than it, or at the end.
void key_frames_add(std::vector<CameraKey> *keys, const CameraKey &key);
// Removes one key near `frame` (see console_camera.cpp); false when none was there.
bool key_frames_delete(std::vector<CameraKey> *keys, int32_t frame);

// The file name a demo gets for a name typed to "namedemo" (".qkdemo" added when
// missing); false when it would not make a file name.
bool demo_name_for(const char *typed, std::string *out);
// Bike setups in the "setups" folder: read into the rider's setup (and applied),
// written from it. Both tell the player how it went.
bool console_read_setup(const char *name);
bool console_write_setup(const char *name);
