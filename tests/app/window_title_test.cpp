// The title screen in a real GL context (Xvfb in the test run), drawn with the
// game's own data as the start-up does.
#include <gtest/gtest.h>

#include <vector>

#include "app/title.h"
#include "core/settings.h"
#include "render/gl_setup.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "tests/support/gl_window_test.h"

namespace
{

const int WIDTH = 640, HEIGHT = 480;

class WindowTitle : public GlWindowTest
{
  protected:
    WindowTitle() : GlWindowTest("Ruttmoor title test", WIDTH, HEIGHT) {}

    void TearDown() override
    {
        if (window)
            destroy_shader_programs();
        GlWindowTest::TearDown();
    }
};

} // namespace

TEST_F(WindowTitle, IsTheSameWithShadersOff)
{
    // The whole start-up drawing set as the game has it, from the built game data.
    use_game_data();
    load_fonts();
    load_hud_images();
    ASSERT_NE(hud_texture(HUD_TITLE), 0u);
    ASSERT_NE(font_texture(FONT_SCREEN), 0u);

    settings_edit().use_shader.selected = 1;
    init_render_flags();
    ASSERT_TRUE(render_flags().use_shaders);
    draw_title_screen("Loading track...");
    std::vector<uint8_t> with_shaders = read_rgb();

    destroy_shader_programs();
    settings_edit().use_shader.selected = 0;
    update_render_flags();
    ASSERT_FALSE(render_flags().use_shaders);
    draw_title_screen("Loading track...");
    std::vector<uint8_t> without = read_rgb();
    EXPECT_TRUE(with_shaders == without);

    // The message is white text at the top left: there is white there.
    int white = 0;
    for (int y = HEIGHT - HEIGHT / 25; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH / 3; x++)
            white += with_shaders[((size_t)y * WIDTH + x) * 3 + 2] > 240 &&
                     with_shaders[((size_t)y * WIDTH + x) * 3] > 240;
    EXPECT_GT(white, 50);
}
