// Billboards and flaggers: the track's flat pictures (trees, bushes, crowds, signs
// and the roost particles, one table), drawn as upright quads turned to the camera,
// farthest first, with quads of one texture brought together where that changes
// nothing on screen; and the flaggers, billboards whose picture follows the race.
// The track keeps the names; the textures loaded for them are kept here, per
// billboard, and follow the names when a billboard's texture is changed.
#pragma once

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// The parts the drawing is made of (pure, for tests and tools).

// A depth along the camera's back axis as a sortable key: floor(d × 1024 + 2^24),
// clamped to the 32-bit range.
uint32_t billboard_depth_key(double depth);
// Sorts the indices by keys[index], ascending, stable: four counting passes over the
// key's bytes, least significant first. scratch is working storage.
void radix_sort_billboards(std::vector<int> *list, const uint32_t *keys, std::vector<int> *scratch);

// A billboard as the regrouping sees it: its texture and its base corners relative
// to the eye in the horizontal plane (x, z).
struct BillboardSpan {
    unsigned texture;
    float left[2], right[2];
};
// Whether two billboards cover each other on screen (f drawn before u).
bool billboards_overlap(const BillboardSpan &f, const BillboardSpan &u);
// Brings each billboard's next one of the same texture (within lookahead places)
// up behind it, when no billboard in between overlaps the one moved. Nothing with
// a lookahead of 1 or less.
void regroup_billboards(std::vector<int> *list, const BillboardSpan *spans, int lookahead);

// Which of its five textures the walking flagger shows (0..4) and how far along
// its walk it is (0..1), t the race time and P the whole seconds of the start.
int walking_flagger_texture(double t, double P, double walk_time);
double walking_flagger_progress(double t, double P, double walk_time);
// Which of its four flags the lap flagger shows (0..3): g gates passed by the
// leader, F and N the first and normal lap lengths.
int lap_flagger_texture(int g, int F, int N, int total_laps, int halfway_lap);
// The checkpoint a racer with p gates passed must cross next (flag removed), -1
// without a lap layout.
int next_checkpoint(int p, const int32_t *lap_entries, int F, int N);

// ---------------------------------------------------------------------------
// In the scene

// The flaggers' pictures for the current race frame (and the walking flagger's
// place); the checkpoints some racer with an incident has to pass next are marked.
void update_flaggers();
// Culls, orders, regroups and draws the billboards for a camera (eye, and its
// rotation row by row: columns right, up, back). Returns the number drawn.
int draw_billboards(const double eye[3], const float rotation[9]);

// The texture a billboard shows now (0 = none).
unsigned billboard_texture(int index);
// The order the last draw_billboards used (billboard indices, farthest first).
const std::vector<int> &billboard_draw_list();
// Texture switches in the last draw_billboards.
int billboard_texture_changes();

// Loads the textures of the track's billboards and flaggers when a track is loaded
// (a name without art warns once and leaves that billboard undrawn).
void billboards_track_loaded();
void billboards_track_freed();
