// The scene's flat things in a real GL context: the lens-flare test reading back
// the frame (bright sky seen, a hill in front, a sun behind the camera or off the
// view's edge), and billboards drawn farthest first as upright quads that cover
// each other the way depth order says, with missing art left undrawn.
#include <GL/gl.h>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "render/billboards.h"
#include "render/gl_setup.h"
#include "render/lens_flares.h"
#include "render/texture_cache.h"
#include "tests/support/log_capture.h"
#include "tests/support/gl_window_test.h"
#include "tests/support/temp_home.h"
#include "track/track.h"

namespace
{

const int WIDTH = 320, HEIGHT = 240;

class WindowScene : public GlWindowTest
{
  protected:
    WindowScene() : GlWindowTest("Ruttmoor scene test", WIDTH, HEIGHT) {}

    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (!window)
            return;
        settings_reset();
        ASSERT_TRUE(write_flat_track(data + "scene", 32));
        // The track's own clip planes (no lighting file gives other ones).
        set_depth_range(0.25, 5000);
        set_projection(WIDTH, HEIGHT, 90);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        if (window) {
            lens_flares_track_freed();
            billboards_track_freed();
            free_track();
        }
        GlWindowTest::TearDown();
    }
    // Loads the flat track "scene" with these lighting and billboard files.
    void load_scene(const std::string &lighting, const std::string &billboards)
    {
        ASSERT_TRUE(write_bytes(data + "scene/lighting", lighting));
        ASSERT_TRUE(write_bytes(data + "scene/billboards", billboards));
        ASSERT_EQ(load_track("scene"), 1);
    }
    // A flare of one white element from a direction, as a lighting file gives it.
    void load_flare(const float source[3])
    {
        char text[256];
        snprintf(text, sizeof text,
                 "flare_element [ 0 1 ] [ 1 1 1 ] 0.2 @glow.png\nflare_vector [ %g %g %g ]\n",
                 source[0], source[1], source[2]);
        load_scene(text, "");
        lens_flares_track_loaded();
    }
    // A square of colour across the middle of the view at a depth (ft).
    void wall(float r, float g, float b, float depth)
    {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor3f(r, g, b);
        glBegin(GL_QUADS);
        glVertex3f(-depth, -depth, -depth);
        glVertex3f(depth, -depth, -depth);
        glVertex3f(depth, depth, -depth);
        glVertex3f(-depth, depth, -depth);
        glEnd();
    }
    void write_sprite(const char *name, uint8_t r, uint8_t g, uint8_t b)
    {
        std::vector<uint8_t> px(16 * 16 * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
        ASSERT_TRUE(write_bytes(data + name, ""));
        ASSERT_TRUE(write_png((data + name).c_str(),
                              {.pixels = px.data(), .width = 16, .height = 16, .channels = 4}));
    }
};

const float LOOKING_NORTH[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(WindowScene, FlareSeenOnlyAgainstBrightSkyFarAway)
{
    write_sprite("glow.png", 255, 255, 255);
    struct Case {
        const char *what;
        float source[3];
        float sky;  // grey of the cleared frame
        float hill; // depth of a grey wall in front (0: none)
        bool seen;
    } cases[] = {
        {"sun ahead in a white sky", {0, 0.2f, -1}, 1, 0, true},
        {"sun ahead in a grey sky", {0, 0.2f, -1}, 0.5f, 0, false},
        {"sun behind a hill", {0, 0.2f, -1}, 1, 20, false},
        {"a white hill far enough back counts as sky", {0, 0.2f, -1}, 1, 4000, true},
        {"sun behind the camera", {0, 0.2f, 1}, 1, 0, false},
        {"sun below the view", {0, -5, -1}, 1, 0, false},
        {"sun exactly on the right edge", {1, 0, -1}, 1, 0, false},
    };
    settings_edit().lens_flare.selected = 1;
    const double eye[3] = {0, 0, 0};
    for (const Case &c : cases) {
        load_flare(c.source);
        ASSERT_EQ(track().flares.size(), 1u);
        glClearColor(c.sky, c.sky, c.sky, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glLoadIdentity();
        if (c.hill > 0)
            wall(c.hill > 1000 ? 1 : 0.4f, c.hill > 1000 ? 1 : 0.4f, c.hill > 1000 ? 1 : 0.4f,
                 c.hill);
        glDepthFunc(GL_ALWAYS);
        draw_lens_flares(eye, LOOKING_NORTH);
        EXPECT_EQ(lens_flare_visibility(0) > 0, c.seen) << c.what;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.what;
    }
    // With the setting off nothing is tested.
    settings_edit().lens_flare.selected = 0;
    const float ahead[3] = {0, 0, -1};
    load_flare(ahead);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_lens_flares(eye, LOOKING_NORTH);
    EXPECT_EQ(lens_flare_visibility(0), 0);
}

TEST_F(WindowScene, BillboardsCoverInDepthOrderAndMissingArtIsSkipped)
{
    write_sprite("red.png", 255, 0, 0);
    write_sprite("blue.png", 0, 0, 255);
    LogCapture log;
    // Past the particle pool: a far red quad 8 ft square (16 pixels each side of the
    // middle), a near blue one 1 ft square over its middle (8 pixels each side), and a
    // billboard whose picture does not exist; the ground is at 0.
    load_scene("", "[ 0 -2 -40 ] 8 1 @red.png\n"
                   "[ 0 -0.5 -10 ] 1 1 @blue.png\n"
                   "[ 3 -0.5 -10 ] 1 1 @no_such_tree.png\n");
    ASSERT_EQ(track().particle_first, 0);
    ASSERT_EQ(track().billboards.size(), (size_t)TRACK_PARTICLES + 3);
    billboards_track_loaded();
    EXPECT_TRUE(log.contains("no picture '@no_such_tree.png'"));

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glLoadIdentity();
    const double eye[3] = {0, 0, 0};
    EXPECT_EQ(draw_billboards(eye, LOOKING_NORTH), 2);
    const std::vector<int> &order = billboard_draw_list();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], TRACK_PARTICLES); // the far one first
    EXPECT_EQ(order[1], TRACK_PARTICLES + 1);
    EXPECT_EQ(billboard_texture_changes(), 2);
    std::vector<uint8_t> px = read_rgb();
    auto at = [&](int x, int y) { return &px[((size_t)y * WIDTH + x) * 3]; };
    // The near blue quad covers the middle of the far red one.
    const uint8_t *middle = at(WIDTH / 2, HEIGHT / 2);
    EXPECT_GT(middle[2], 200);
    EXPECT_LT(middle[0], 50);
    // Beside it the red one shows.
    const uint8_t *side = at(WIDTH / 2 + 12, HEIGHT / 2);
    EXPECT_GT(side[0], 200);
    EXPECT_LT(side[2], 50);

    // Looking straight down nothing is drawn.
    const float down[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    EXPECT_EQ(draw_billboards(eye, down), 0);
    // Behind the camera nothing is drawn either.
    const float south[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    EXPECT_EQ(draw_billboards(eye, south), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
