// The game started as a user starts it, up to its first title frames: the shader
// programs in the log, and a start with damaged fonts and HUD images that carries
// on with what it has. The platform option "frames" ends the run by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"

namespace
{

const std::string game = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor";

struct TitleProcess : testing::Test {
    std::string root;

    void SetUp() override
    {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        root = make_temp_dir();
        std::filesystem::create_directories(root + "/home");
    }
    void TearDown() override
    {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    ProcessResult start(const std::string &data_dir)
    {
        return run_process(game, {"--nosound"},
                           {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/xdg",
                            "QK_HOME=" + data_dir, "SDL_AUDIODRIVER=dummy",
                            "VRAK_OPTIONS=[frames:4]", "VRAK_LOGFILE", "VRAK_LOGFILE_FLAGS"});
    }
    std::string log() const { return read_file(root + "/xdg/Ruttmoor/lastlog.txt"); }
};

} // namespace

TEST_F(TitleProcess, WindowStartLinksEveryShaderProgram)
{
    ProcessResult r = start(RUTTMOOR_BUILD_DIR);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = log();
    for (const char *name :
         {"lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain"})
        EXPECT_NE(text.find(std::string("Shader program ") + name + " linked\n"), std::string::npos)
            << name;
    EXPECT_NE(text.find("Shader programs in use"), std::string::npos);
    EXPECT_EQ(text.find("Can't open font"), std::string::npos);
}

TEST_F(TitleProcess, WindowStartWithDamagedFontsAndImagesCarriesOn)
{
    // Loose files in the data folder win over the archive's members.
    std::string data = root + "/data";
    std::filesystem::create_directories(data);
    std::filesystem::create_symlink(std::string(RUTTMOOR_BUILD_DIR) + "/zzzz.saf",
                                    data + "/zzzz.saf");
    for (const char *name : {"font.png", "numbers.png", "tach.png", "title.png"}) {
        FILE *f = fopen((data + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("\x89PNG\r\n\x1a\n broken", f);
        fclose(f);
    }
    ProcessResult r = start(data);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = log();
    EXPECT_NE(text.find("Can't open font '@font.png'"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't open font '@numbers.png'"), std::string::npos);
    EXPECT_EQ(text.find("Can't open font '@numbers-condensed.png'"), std::string::npos);
}
