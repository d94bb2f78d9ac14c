// A private home and game-data folder holding the packed game data, for tests that
// run the headless tool as a user would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

class SimToolTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs build/ruttmoor-sim with the folder's environment.
    ProcessResult run(const std::vector<std::string> &args, double timeout = 20);
    // Writes a file (a control script) into the folder and returns its path.
    std::string script(const std::string &name, const std::string &text);

    std::string root; // HOME; the game data is root + "/data"
};

// A file's plain bytes as the game reads "@" + name with QK_HOME = data_dir (its
// archives unpacked, gzip members inflated); empty when there is none. The home
// folder is the caller's XDG_DATA_HOME.
std::string read_game_data_file(const std::string &data_dir, const std::string &name);
