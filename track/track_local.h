// Shared between the track's own files (loading, objects, lighting, flaggers, the edit
// interface); nothing outside track/ includes this.
#pragma once

#include <cstdint>
#include <string>

#include "track/track.h"

struct DataFile;
struct TimingGate;

// The loaded track, writable. Everything outside track/ changes a track through
// the edit interface (track/track_edit.h) or the narrow setters of track/track.h.
Track &track_edit();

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

// An object record as create_billboard and create_statue make it (the statue's
// shape loaded), not yet in a table.
Billboard track_make_billboard(float x, float height, float z, float size_a, float size_b,
                               const char *texture);
Statue track_make_statue(float x, float height, float z, float angle, const char *model,
                         const char *texture, const char *shape);
// Its height above the ground (and a statue's lean) from where it stands.
void track_place_billboard(Billboard *b);
void track_place_statue(Statue *s);

// Replaces the checkpoints and lap lists (no hook is called). False, the tables
// unchanged, when an entry names no checkpoint or a lap without a line would be
// left; no checkpoints and no lists at all is a track without timing.
bool gates_set_layout(const TimingGate *checkpoints, int count, const int32_t *first,
                      int first_count, const int32_t *normal, int normal_count);
