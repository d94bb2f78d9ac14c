// The model viewer as artists and later checks run it (build/ruttmoor-view, under
// Xvfb): its command line, the picture it writes, and the same racer drawn through
// the shader programs and through the fixed-function pipeline coming out nearly
// the same, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace
{

const std::string viewer = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor-view";

struct WindowViewer : TempHomeTest {
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY";
    }
    ProcessResult view(const std::vector<std::string> &args)
    {
        // The viewer finds the game data beside itself, as the game does.
        return run_process(
            viewer, args,
            {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/xdg", "QK_HOME", "VRAK_LOGFILE"},
            0, 60);
    }
    // The picture's base level, 3 channels.
    ImageChain picture(const std::string &path)
    {
        ImageChain image;
        EXPECT_TRUE(read_png_chain(path.c_str(), &image)) << path;
        return image;
    }
};

TEST_F(WindowViewer, CommandLine)
{
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"racer"}, 2},                   // no --out
        {{"model", "--out", "x.png"}, 2}, // no model name
        {{"racer", "--out", "x.png", "--angle", "a"}, 2},
        {{"racer", "--out", "x.png", "--shaders", "maybe"}, 2},
        {{"racer", "--out", "x.png", "--size", "5x5"}, 2},
        {{"racer", "--out", "x.png", "--script", "s.txt"}, 2}, // a script needs --at
        {{"racer", "--out", "x.png", "--pose", "sideways"}, 2},
        {{"racer", "--out", "x.png", "--bike", "tricycle"}, 2},
        {{"model", "@no-such-model.vm", "--out", "x.png"}, 1},
        {{"ground"}, 2},
        {{"ground", "fernbottom"}, 2}, // no --out
        {{"ground", "fernbottom", "--out", "x.png", "--method", "magic"}, 2},
        {{"ground", "fernbottom", "--out", "x.png", "--eye", "1,2"}, 2},
        {{"ground-bench", "fernbottom", "--out", "x.png"}, 2},
        {{"ground-bench", "fernbottom", "--objects", "some"}, 2},
        {{"ground", "fernbottom", "--out", "x.png", "--objects", "yes"}, 2}, // timing only
        {{"ground", "no-such-track", "--out", "x.png"}, 1},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        ProcessResult r = view(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty()) << "a reason on standard error";
    }
}

TEST_F(WindowViewer, AModelAndARacerMakePictures)
{
    std::string model = root + "/model.png", racer = root + "/racer.png";
    ProcessResult r = view({"model", "@crf450v2013_frame.vm", "--size", "160x120", "--out", model});
    ASSERT_EQ(r.status, 0) << r.err;
    ImageChain m = picture(model);
    EXPECT_EQ(m.width, 160);
    EXPECT_EQ(m.height, 120);
    r = view({"racer", "--pose", "rest", "--size", "200x150", "--report", "--out", racer});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("racers=1 "), std::string::npos) << r.out;
    ImageChain p = picture(racer);
    ASSERT_EQ(p.width, 200);
    // The racer stands in the middle of the picture: the middle differs from the
    // plain ground and sky at the edges.
    auto at = [&](int x, int y) { return &p.pixels[((size_t)y * p.width + x) * p.channels]; };
    int differing = 0;
    for (int y = 50; y < 100; y++) {
        for (int x = 70; x < 130; x++) {
            const uint8_t *c = at(x, y), *edge = at(2, y);
            differing += abs(c[0] - edge[0]) + abs(c[1] - edge[1]) + abs(c[2] - edge[2]) > 30;
        }
    }
    EXPECT_GT(differing, 50 * 60 / 3);
}

// The ground and sky from a given eye and direction, and the ground's frame time.
TEST_F(WindowViewer, TheGroundFromAGivenEyeAndItsFrameTime)
{
    std::string out = root + "/ground.png";
    ProcessResult r = view({"ground", "fernbottom", "--eye", "300,6,880", "--look", "520,0,905",
                            "--size", "200x150", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    ImageChain p = picture(out);
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 150);
    // Blue sky above, the green and brown ground below.
    const uint8_t *sky = &p.pixels[((size_t)5 * 200 + 100) * p.channels];
    const uint8_t *ground = &p.pixels[((size_t)140 * 200 + 100) * p.channels];
    EXPECT_GT(sky[2], sky[0] + 40);
    EXPECT_LT(ground[2] + 20, std::max(ground[0], ground[1]));

    r = view(
        {"ground-bench", "fernbottom", "--frames", "20", "--size", "160x120", "--objects", "yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("method=software frames=20 median_ms="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" rebuild_ms="), std::string::npos) << r.out;
}

// The two ways of drawing differ only where per-pixel lighting, normal maps and
// specular maps add what per-vertex lighting cannot: highlights on big flat faces.
TEST_F(WindowViewer, ShadersAndFixedFunctionDrawTheSamePicture)
{
    for (const char *pose : {"rest", "lean"}) {
        SCOPED_TRACE(pose);
        std::string on = root + "/on.png", off = root + "/off.png";
        for (const auto &[shaders, out] : {std::pair{"on", on}, std::pair{"off", off}}) {
            ProcessResult r = view({"racer", "--pose", pose, "--angle", "30,12", "--size",
                                    "400x300", "--shaders", shaders, "--out", out});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        ImageChain a = picture(on), b = picture(off);
        ASSERT_EQ(a.width, b.width);
        std::vector<int> diffs;
        double sum = 0;
        for (size_t i = 0; i < (size_t)a.width * a.height; i++) {
            int d = 0;
            for (int k = 0; k < 3; k++)
                d = std::max(d, abs(a.pixels[i * a.channels + k] - b.pixels[i * b.channels + k]));
            diffs.push_back(d);
            sum += d;
        }
        std::sort(diffs.begin(), diffs.end());
        EXPECT_LT(sum / diffs.size(), 4.0);            // mean, of 255
        EXPECT_LE(diffs[diffs.size() * 95 / 100], 24); // 95% of the pixels
    }
}

} // namespace
