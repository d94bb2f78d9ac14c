// Shared between the track's own files (track.cpp, track_lighting.cpp,
// track_objects.cpp); nothing outside track/ includes this.
#pragma once

#include <string>

#include "track/track.h"

struct DataFile;

// One line without its end (and without a trailing "\r"); false at end of file,
// and (with a log line naming the file) at a line over 64 KiB or past the first
// MiB of the file.
bool track_read_line(DataFile *file, std::string *line, const char *name);

// "@" + directory + "/" + file.
std::string track_file_name(const char *directory, const char *file);

void read_lighting(const char *directory, TrackLighting *lighting);
void read_flaggers(const char *directory);
void read_billboards(const char *directory);
void read_statues(const char *directory);
void read_cameras(const char *directory);
// Empties the object tables and the grid and puts the gate map back to -1.
void reset_track_objects();
