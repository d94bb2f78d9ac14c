// What the fuzz harnesses share: a private home and game-data folder per process,
// writing an input where a reader looks for it, a small valid track to put it in,
// and cutting one input into several files.
//
// Every harness is a file of its own in this folder defining LLVMFuzzerTestOneInput.
// scripts/fuzz links it with libFuzzer; the normal build links it with
// replay_main.cpp and CTest feeds it every file of corpus/<name>/ and
// regressions/<name>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Points HOME, XDG_DATA_HOME and QK_HOME at fresh folders (once per process) and
// resets the data-file layer. Returns the game-data folder, ending in "/".
const std::string &fuzz_data_dir();
// The home folder ("<xdg>/Ruttmoor/", not necessarily existing).
const std::string &fuzz_home_dir();

// Writes bytes to a file in the game-data folder, creating its folders.
void fuzz_write(const std::string &relative, const void *bytes, size_t size);
void fuzz_write(const std::string &relative, const std::string &bytes);
void fuzz_remove(const std::string &relative);

// The files of a small valid track in the game-data folder: a 5 × 5 height field
// (k = 1, cell 32 ft), shading, one tile type and its map, two starting gates,
// three checkpoints and a lap layout over them.
void fuzz_tiny_track(const char *directory);

// The input cut at each line "%%" into at most `parts` pieces (the last keeps the
// rest); missing pieces are empty.
std::vector<std::string> fuzz_split(const uint8_t *data, size_t size, size_t parts);

// Puts the pieces of the input (cut as fuzz_split does) into the files of the tiny
// track "t" in the order of `files`: a piece that is empty leaves that file as the
// tiny track has it (or absent).
void fuzz_track_files(const std::vector<const char *> &files, const uint8_t *data, size_t size);

// Puts the pieces of the input (cut as fuzz_split does) into the game-data folder
// under the names given, in order; an empty piece removes that file.
void fuzz_data_files(const std::vector<const char *> &files, const uint8_t *data, size_t size);
