// Engine sound definitions: the parameters a racer's engine noise is made from
// (pipe resonances, idle speed, the torque range that counts as load, per-cycle
// irregularities) and the sound tables of engine cycles they point at. Definitions
// are ".braap" text files; tables and their raw sample files are shared by name and
// kept for the life of the program. Synthesis (sound/engine_sound.cpp) reads them.
#pragma once

#include <string>
#include <vector>

enum {
    PIPE_TAPS = 16,
    ENGINE_LIST_MAX = 100, // bias and scale entries
};

constexpr int SOUND_SAMPLE_RATE = 44100; // of the tables and the synthesis

constexpr double SPEED_OF_SOUND = 1140.63; // ft/s

// One cell of a sound table: V recorded engine cycles at the cell's engine speed
// and load, played one whole cycle at a time.
struct SoundCell {
    const float *sample;    // mono, -1..1, shared with the sample cache
    int length;             // samples, at least 1
    int cycles;             // V, 1..length
    std::vector<int> remap; // the order to play the cycles in, each 0..V-1; may be empty
};

// R rows of engine speeds (rpm, strictly ascending) by K columns of loads (0..1,
// strictly ascending); cells row by row.
struct SoundTable {
    std::string name;
    int rows, columns;
    std::vector<float> row_keys, column_keys;
    std::vector<SoundCell> cells;

    const SoundCell &cell(int row, int column) const { return cells[row * columns + column]; }
};

struct EngineSoundParams {
    const SoundTable *table;       // never null once made by engine_params_for_class
    float cycles_per_rev;          // firings per crankshaft turn: 0.5 four-stroke, 1 two-stroke
    float low_torque, high_torque; // ft·lbf mapped to load 0 and load 1
    float min_rpm;                 // the slowest the engine is ever heard
    int pipe_delay[PIPE_TAPS];     // samples back along the output, 0..32767
    float pipe_gain[PIPE_TAPS];
    int bias_count;              // 0 only while a definition is being read
    float bias[ENGINE_LIST_MAX]; // rpm added to the engine speed, one per cycle in turn
    int scale_count;
    float scale[ENGINE_LIST_MAX]; // factors on the engine speed, one per cycle in turn
};

// The exhaust pipe filter: taps first..last (clamped to 0..15) get pipe lengths
// from `length` down to `length - min(length, taper)`, each tap the round-trip delay
// of its length at the speed of sound and gain / (number of taps). Other taps keep
// their values. Non-finite values leave the parameters as they were.
void set_pipe(EngineSoundParams *params, double length, double taper, double gain, int first,
              int last);

// The built-in parameters for a bike's engine class: "50" the 50 cc two-stroke, a
// class ending in "f" a four-stroke, any other a two-stroke; null (no racer) a
// four-stroke. Their tables are made from a built-in waveform on first use.
EngineSoundParams engine_params_for_class(const char *engine_class);
const SoundTable *builtin_sound_table(bool four_stroke);

// The definition file to use, tried in order: the given name (or else the bike
// texture's name) with its extension replaced by ".braap", the same cut back at
// each "-" of its file part, then the class's own "@default<class>.braap". Empty
// texture or definition names count as none. Returns the open file (the caller
// closes it) and its name, or null when none of them opens.
struct DataFile;
DataFile *open_engine_definition(const char *definition, const char *bike_texture,
                                 const char *engine_class, std::string *name);

// Reads a ".braap" file over the parameters (see the reader for the format). Bad
// lines are logged and skipped; an unreadable sound table keeps the one in use.
void read_engine_definition(DataFile *file, const char *name, EngineSoundParams *params);

// A sound table by name, loaded once and shared; null (after "Error reading '%s'")
// when it cannot be read.
const SoundTable *load_sound_table(const char *name);

// Tests only: forget every loaded table and sample (built-in tables stay), so the
// next load reads the files again.
void sound_tables_reset();
