// The track editor worked through the whole real event path (VRAK_INPUT_SCRIPT):
// Tab from the rider's view enters it, statues are placed with the pointer, undone
// and redone, the track saved and the view left. The save makes a track of its own
// in the home folder beside the shipped one, holding the statue and the editor's
// state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/sim_tool.h"

namespace
{

const std::string game = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor";

int lines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST(WindowEditor, ByKeysStatuesArePlacedUndoneRedoneAndSavedAsATrackOfItsOwn)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::string root = make_temp_dir();
    std::string home = root + "/xdg/Ruttmoor/";
    // Two statues placed, both undone, the first redone: one more than shipped
    // (two if undo did nothing, none if redo did nothing).
    std::string script = "20 key Escape\n"
                         "30 key Tab\n"
                         "34 text 7\n"
                         "36 move 320 400\n"
                         "40 click\n"
                         "42 move 200 420\n"
                         "46 click\n"
                         "48 text z\n"
                         "50 text z\n"
                         "52 text y\n"
                         "56 text S\n"
                         "60 key Tab\n"
                         "64 close\n";
    std::ofstream(root + "/input.script") << script;
    ProcessResult r =
        run_process(game, {"--nosound", "--windowed", "--editor", "--track", "millbrook"},
                    {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/xdg",
                     "QK_HOME=" + std::string(RUTTMOOR_BUILD_DIR), "SDL_AUDIODRIVER=dummy",
                     "VRAK_INPUT_SCRIPT=" + root + "/input.script", "VRAK_LOGFILE",
                     "VRAK_LOGFILE_FLAGS", "VRAK_OPTIONS"},
                    0, 90);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = read_file(home + "lastlog.txt");
    EXPECT_NE(log.find("Saved the track in 'millbrook-edit'"), std::string::npos) << log;

    // The shipped track is not in the home; the copy holds one statue more.
    EXPECT_FALSE(std::filesystem::exists(home + "millbrook"));
    std::string shipped = read_game_data_file(RUTTMOOR_BUILD_DIR, "millbrook/statues");
    std::string saved = read_file(home + "millbrook-edit/statues");
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(lines(saved), lines(shipped) + 1);
    // The new one last, as the track's statues came with it.
    std::string last = saved.substr(saved.rfind('\n', saved.size() - 2) + 1);
    EXPECT_NE(last.find(" @tuffblock.vm "), std::string::npos) << last;
    std::string desc = read_file(home + "millbrook-edit/desc");
    EXPECT_EQ(desc.rfind("Millbrook Arena (edited)", 0), 0u) << desc;
    std::string edinfo = read_file(home + "millbrook-edit/edinfo");
    EXPECT_NE(edinfo.find("tool 6\n"), std::string::npos) << edinfo;
    EXPECT_NE(edinfo.find("selection 1 "), std::string::npos) << edinfo;
    std::filesystem::remove_all(root);
}

} // namespace
