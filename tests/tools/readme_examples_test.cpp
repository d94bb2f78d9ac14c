// The README's examples, pasted as they stand: every command line of its indented
// blocks that starts a built program runs from the top of the source tree (the
// build folder being this build's) and succeeds, as a newcomer trying them would
// expect. The game data is found beside the programs, as after scripts/run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace
{

// The indented lines of README.md that run something from build/.
std::vector<std::string> readme_examples()
{
    std::ifstream in(std::string(RUTTMOOR_SOURCE_DIR) + "/README.md");
    std::vector<std::string> examples;
    for (std::string line; std::getline(in, line);) {
        const std::string prefix = "    build/";
        if (line.rfind(prefix, 0) == 0)
            examples.push_back(line.substr(4));
    }
    return examples;
}

struct ReadmeExample : testing::TestWithParam<std::string> {
    std::string root;
    void SetUp() override { root = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(root); }
};

TEST(ReadmeExamples, AreThere)
{
    std::vector<std::string> examples = readme_examples();
    EXPECT_GE(examples.size(), 10u);
    for (const char *command : {"trackinfo", "bikes", "ride", "race", "bench"}) {
        bool found = false;
        for (const std::string &e : examples)
            found = found || e.find(std::string("ruttmoor-sim ") + command) != std::string::npos;
        EXPECT_TRUE(found) << command;
    }
}

TEST_P(ReadmeExample, RunsAsItStands)
{
    std::string line = GetParam();
    std::string command = std::string(RUTTMOOR_BUILD_DIR) + "/" + line.substr(6);
    ProcessResult r =
        run_process("/bin/sh", {"-c", "cd '" RUTTMOOR_SOURCE_DIR "' && " + command},
                    {"HOME=" + root, "XDG_DATA_HOME=" + root + "/xdg", "QK_HOME", "DISPLAY",
                     "WAYLAND_DISPLAY", "VRAK_LOGFILE", "VRAK_LOGFILE_FLAGS"},
                    0, 110);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out, "");
    if (line.find(" race ") != std::string::npos) {
        EXPECT_NE(r.out.find("\nfinished=1 "), std::string::npos) << r.out;
        EXPECT_TRUE(std::filesystem::exists(root + "/xdg/Ruttmoor/results.txt"));
    }
    if (line.find(" ride ") != std::string::npos) {
        EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 20) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExample, testing::ValuesIn(readme_examples()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             return "Example" + std::to_string(info.index);
                         });

} // namespace
