/*
 * Gives each headless-tool test its own temporary home holding a copy of the packed game data,
 * runs ruttmoor-sim against that home, and reads game data files as the game does. SetUp must
 * succeed before run or script are called, since both build their paths from root.
 */
#include "tests/support/sim_tool.h"

#include <cstdlib>
#include <filesystem>

#include "core/datafile.h"
#include "tests/support/temp_home.h"

void SimToolTest::SetUp()
{
    root = make_temp_dir();
    // A failed copy stops the test in SetUp, because the tool is run against this copy of
    // zzzz.saf.
    std::filesystem::create_directories(root + "/data");
    std::error_code ec;
    std::filesystem::copy_file(std::string(RUTTMOOR_BUILD_DIR) + "/zzzz.saf",
                               root + "/data/zzzz.saf", ec);
    ASSERT_FALSE(ec) << "the packed game data is needed: " << ec.message();
}

void SimToolTest::TearDown()
{
    std::filesystem::remove_all(root);
}

ProcessResult SimToolTest::run(const std::vector<std::string> &args, double timeout)
{
    // HOME, XDG_DATA_HOME and QK_HOME all point into root, and the two log variables are named
    // without values to remove them, so the test's own log settings do not reach the tool.
    return run_process(std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor-sim", args,
                       {"HOME=" + root, "XDG_DATA_HOME=" + root + "/xdg",
                        "QK_HOME=" + root + "/data", "VRAK_LOGFILE", "VRAK_LOGFILE_FLAGS"},
                       0, timeout);
}

std::string read_game_data_file(const std::string &data_dir, const std::string &name)
{
    // Sets QK_HOME in this process and leaves it set; data_reset runs both before and after the
    // read.
    setenv("QK_HOME", data_dir.c_str(), 1);
    data_reset();
    std::string bytes;
    // The name gets the "@" prefix; a file that cannot be opened leaves bytes empty.
    if (DataFile *f = data_open(("@" + name).c_str(), "rb")) {
        for (int c; (c = data_getc(f)) != DATA_EOF;)
            bytes += (char)c;
        data_close(f);
    }
    data_reset();
    return bytes;
}

std::string SimToolTest::script(const std::string &name, const std::string &text)
{
    std::string path = root + "/" + name;
    EXPECT_TRUE(write_bytes(path, text));
    return path;
}
