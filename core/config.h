// The configuration file "@config": every setting record, the bike setup and the
// bindings as lines of key "=" value, read once at start-up (after the presets, so
// the file overrides them) and written once at shutdown, whole, in a fixed order.
#pragma once

#include <cstddef>
#include <string>

struct DataFile;

// Reads "@config" when there is one. Lines that cannot be used are logged with the
// file's name, the line number and the key, and leave the setting as it was.
void read_config();
// Replaces the home directory's "@config" with the current settings; a write that
// fails part-way leaves the old file as it was. False when it could not be written.
bool write_config();

// The same reader over text in memory; file_name names it in the warnings. Returns
// the number of lines that could not be used.
int config_read_text(const char *text, size_t length, const char *file_name);
// The whole file write_config writes.
std::string config_text();

// A bike setup file (the console's "setups" folder): the same lines as the
// configuration file's, of the bike setup's keys only. Reading takes what it can
// and logs the rest like the configuration file; returns the lines that could not
// be used and puts the lines that set a value into *used.
int config_read_setup_text(const char *text, size_t length, const char *file_name, int *used);
std::string config_setup_text();

// Told when a configuration line has chosen the bike (rightly or not): the bike's
// graphics list is built again for it and its first entry selected. Set once at
// start-up; null does nothing.
void config_set_bike_changed_hook(void (*hook)());

// A binding naming a key that does not exist falls back to its default key, with a
// warning naming the file and key (at start-up, once key names can be looked up).
// name_exists tells whether a key name names a key.
void config_check_binding_keys(bool (*name_exists)(const char *name));
