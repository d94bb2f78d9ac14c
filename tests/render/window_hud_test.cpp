// The HUD in a real GL context over a race on the game's own track: each instrument
// sits in its corner, whole and inside the window, and is the same share of the
// window's height whether the window is 4:3, 16:10 or 16:9.
#include <GL/gl.h>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/settings.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "sim/world.h"
#include "tests/support/gl_window_test.h"

namespace
{

const int WINDOW_W = 1024, WINDOW_H = 768;
const uint8_t BACKGROUND[3] = {0, 0, 255};

// Only the HUD's part of the renderer hears the race: the track's map.
const RaceObserver hud_map_observer = {
    .name = "HUD test",
    .track_loaded = hud_track_loaded,
    .track_freed = hud_track_freed,
};

class WindowHud : public GlWindowTest
{
  protected:
    WindowHud() : GlWindowTest("Ruttmoor HUD test", WINDOW_W, WINDOW_H) {}

    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (!window)
            return;
        use_game_data();
        load_fonts();
        load_hud_images();
        settings_reset();
        ASSERT_TRUE(create_physics_world());
        race_clear_slots();
        ASSERT_TRUE(race_add_observer(&hud_map_observer));
        int lineup[RACER_SLOTS] = {LINEUP_AUTO_PILOT, LINEUP_AUTO_PILOT};
        ASSERT_TRUE(new_race({.track = "millbrook", .lineup = lineup, .laps = 2}));
        ASSERT_NE(hud_map_texture(), 0u);
    }
    void TearDown() override
    {
        if (window) {
            free_racers();
            race_free_track();
            destroy_physics_world();
            race_remove_observer(&hud_map_observer);
        }
        GlWindowTest::TearDown();
    }

    // The instruments drawn into a viewport of this size at the window's corner.
    std::vector<uint8_t> draw(int w, int h)
    {
        glViewport(0, 0, WINDOW_W, WINDOW_H);
        clear_frame(0, 0, 0);
        set_projection(w, h, 110);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, w, h);
        clear_frame(BACKGROUND[0] / 255.0f, BACKGROUND[1] / 255.0f, BACKGROUND[2] / 255.0f);
        glDisable(GL_SCISSOR_TEST);
        draw_instruments(race_state().local_slot);
        return read_rgb();
    }
};

struct Pixel {
    int r, g, b;
    bool background() const
    {
        return r == BACKGROUND[0] && g == BACKGROUND[1] && b == BACKGROUND[2];
    }
    int brightness() const { return (r + g + b) / 3; }
};

// x from the left, y from the bottom, as fractions of the viewport's height.
Pixel at(const std::vector<uint8_t> &px, int w, int h, double x, double y)
{
    int i = std::clamp((int)(x * h), 0, w - 1), j = std::clamp((int)(y * h), 0, h - 1);
    const uint8_t *p = &px[((size_t)j * WINDOW_W + i) * 3];
    return {p[0], p[1], p[2]};
}

} // namespace

TEST_F(WindowHud, InstrumentsKeepTheirCornersAndShareOfTheHeight)
{
    struct Shape {
        int w, h;
    } shapes[] = {{800, 600}, {960, 600}, {960, 540}, {1024, 768}};
    // In heights of the window: the pit board is 0.311 wide with its board from
    // 0.039 to 0.253 up; the dial's radius is 0.117; the map is 0.233 square.
    const double board = 0.31136, dial = 0.11670, map = 0.23340;
    for (const Shape &s : shapes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        std::vector<uint8_t> px = draw(s.w, s.h);
        double right = (double)s.w / s.h, top = 1;
        // The board's blank lower right, and beyond its right edge and top.
        EXPECT_GT(at(px, s.w, s.h, 0.85 * board, 0.06).brightness(), 180);
        EXPECT_TRUE(at(px, s.w, s.h, 1.03 * board, 0.1).background());
        EXPECT_TRUE(at(px, s.w, s.h, 0.5 * board, 0.27).background());
        EXPECT_FALSE(at(px, s.w, s.h, 0.005, 0.1).background()); // touches the left edge
        // The dial's dark face below its centre, the bezel at its bottom, nothing
        // beyond its left edge.
        Pixel face = at(px, s.w, s.h, right - dial, dial * 0.55);
        EXPECT_LT(face.brightness(), 90);
        EXPECT_FALSE(at(px, s.w, s.h, right - dial, 0.004).background());
        EXPECT_TRUE(at(px, s.w, s.h, right - 2.06 * dial, dial).background());
        // The map in the top right, whole: inside it the track's ground, just left of
        // it and just below it the background.
        EXPECT_FALSE(at(px, s.w, s.h, right - map / 2, top - map / 2).background());
        EXPECT_FALSE(at(px, s.w, s.h, right - 0.004, top - 0.004).background());
        EXPECT_TRUE(at(px, s.w, s.h, right - 1.04 * map, top - map / 2).background());
        EXPECT_TRUE(at(px, s.w, s.h, right - map / 2, top - 1.04 * map).background());
    }
}
