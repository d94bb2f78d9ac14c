// A private home and game-data folder for tests of the data-file layer, and small
// builders for the files those tests read (archives, plain files).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/datafile.h"

// HOME, XDG_DATA_HOME and QK_HOME point into a fresh temporary folder while a test
// runs; the layer is reset before and after, so every test builds its own index.
class TempHomeTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string root; // the temporary folder
    std::string home; // the game's home directory (root + "/xdg/Ruttmoor/"), not created
    std::string data; // the game-data directory (QK_HOME), created, ends in "/"

    // Copies the build's packed game data (zzzz.saf) into the data folder; a failure
    // says the tests need it. Call data_reset() after it for the layer to see it.
    ::testing::AssertionResult copy_packed_game_data() const;

  private:
    std::string saved_env[3];
    bool had_env[3];
};

// Writes bytes to a file, creating its folders.
bool write_bytes(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
// The ground of a track directory: a flat 5 x 5 height field at height 0 with cells
// of `cell` ft, its shading and one tile type. Tests add the object files they need
// beside it and load the track as the game does.
bool write_flat_track(const std::string &directory, float cell);
// What is left of an open data file.
std::string read_rest(DataFile *file);
// The whole content of a data name, or "<missing>" when it cannot be opened.
std::string read_data(const char *name);

struct SafMember {
    std::string name;
    std::string bytes;
};
// A ".saf" archive holding the members in the order given.
std::string make_saf(const std::vector<SafMember> &members);
