// The POV-Ray scene of each shipped track, written by "ruttmoor-sim export-pov",
// renders with POV-Ray without an error or a warning, and the picture is not flat:
// it shows ground, course and sky rather than one colour. Without POV-Ray installed
// (scripts/setup installs it for this test) the test is skipped with a line saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/image.h"
#include "tests/support/process.h"
#include "tests/support/sim_tool.h"

namespace
{

std::string povray_program()
{
    for (const char *path : {"/usr/bin/povray", "/usr/local/bin/povray"})
        if (std::filesystem::exists(path))
            return path;
    return "";
}

class PovExport : public SimToolTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(PovExport, TheSceneOfAShippedTrackRendersAndShowsTheCourse)
{
    const std::string track = GetParam();
    const std::string pov = root + "/" + track + ".pov", png = root + "/" + track + ".png";
    ProcessResult written = run({"export-pov", track, pov});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "wrote=" + pov + "\n");
    std::string scene = read_file(pov);
    for (const char *part : {"camera {", "light_source {", "sky_sphere {", "mesh2 {", "object {"})
        EXPECT_NE(scene.find(part), std::string::npos) << part;

    std::string povray = povray_program();
    if (povray.empty())
        GTEST_SKIP() << "POV-Ray is not installed (apt-get install povray): the scene was "
                        "written but not rendered";
    ProcessResult rendered =
        run_process(povray, {"+I" + pov, "+O" + png, "+W160", "+H120", "-D", "+FN", "-GS", "+WT1"},
                    {"HOME=" + root}, 0, 120);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.err.find("Error"), std::string::npos) << rendered.err;
    EXPECT_EQ(rendered.err.find("Warning:"), std::string::npos) << rendered.err;

    ImageChain image;
    ASSERT_TRUE(read_png_chain(png.c_str(), &image));
    ASSERT_EQ(image.width, 160);
    ASSERT_EQ(image.height, 120);
    // Not flat: many colours, and light and dark parts far apart. The lower half is
    // ground seen from above the grid, the top rows sky.
    std::set<int> colours;
    int lowest = 255 * 3, highest = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const uint8_t *p = &image.pixels[((size_t)y * image.width + x) * image.channels];
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
            lowest = std::min(lowest, p[0] + p[1] + p[2]);
            highest = std::max(highest, p[0] + p[1] + p[2]);
        }
    EXPECT_GT(colours.size(), 200u);
    EXPECT_GT(highest - lowest, 200);
    const uint8_t *sky = &image.pixels[0];
    const uint8_t *ground = &image.pixels[((size_t)110 * image.width + 80) * image.channels];
    EXPECT_GT(sky[2], sky[0]) << "the top row is blue sky";
    EXPECT_NE(sky[0] << 16 | sky[1] << 8 | sky[2], ground[0] << 16 | ground[1] << 8 | ground[2]);
}

INSTANTIATE_TEST_SUITE_P(Tracks, PovExport, ::testing::Values("millbrook", "fernbottom"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
