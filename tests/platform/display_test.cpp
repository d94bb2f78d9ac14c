// Switching a real window (under Xvfb) between full screen and a window: frames go
// on at the new size, and what lives in the GL context (a texture here) survives
// both ways. Also the pointer's show and clip state and the window size shared
// with the game.
#include "platform/vrak.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// Lets the window system's answers to a switch arrive: at least 0.2 s, and up to 20 s
// while the window has not yet taken the size expected (an X server shared by a
// whole test run answers late; 5 s was seen to be too short under load).
void pump(GameWindow *window, int expect_width, int expect_height)
{
    VrakEvent e;
    for (int i = 0; i < 2000; i++) {
        while (vrak_poll_event(window, &e)) {
        }
        int w = 0, h = 0;
        if (i >= 20 && vrak_window_size(window, &w, &h) && w == expect_width && h == expect_height)
            return;
        SDL_Delay(10);
    }
}

// Draws the texture over the whole frame and reads back one pixel.
void draw_and_read(GameWindow *window, GLuint texture, int *width, int *height,
                   unsigned char rgb[3])
{
    ASSERT_TRUE(vrak_begin_frame(window, width, height));
    glViewport(0, 0, *width, *height);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    // Near a corner: without a window manager (bare Xvfb) nobody resizes the X
    // window for full screen, so only the window's old area is certain.
    glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_TRUE(vrak_end_frame(window));
}

TEST(WindowDisplay, FullScreenAndBackKeepsTheContextAndDrawing)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY";
    GameWindow *window = vrak_open_gl_window("Ruttmoor display", 320, 240, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    const VrakVideoMode desktop = vrak_video_modes()[0];

    int w = 0, h = 0;
    ASSERT_TRUE(vrak_begin_frame(window, &w, &h));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    unsigned char orange[4 * 4 * 3];
    for (int i = 0; i < 16; i++) {
        orange[3 * i] = 250;
        orange[3 * i + 1] = 120;
        orange[3 * i + 2] = 10;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, orange);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    vrak_end_frame(window);

    struct Step {
        bool full;
        int width, height; // what is asked
        int expect_width, expect_height;
    };
    const Step steps[] = {
        {true, 0, 0, desktop.width, desktop.height},
        {false, 400, 300, 400, 300},
        // Larger than any mode: the desktop's.
        {true, 5000, 5000, desktop.width, desktop.height},
        {false, 320, 240, 320, 240},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.full ? "full screen " : "window ") + std::to_string(s.width) +
                     "x" + std::to_string(s.height));
        vrak_set_display(window, s.width, s.height, s.full);
        pump(window, s.expect_width, s.expect_height);
        EXPECT_EQ(vrak_is_full_screen(window), s.full);
        EXPECT_FALSE(vrak_window_suspended(window));
        unsigned char rgb[3] = {0, 0, 0};
        draw_and_read(window, texture, &w, &h, rgb);
        EXPECT_EQ(w, s.expect_width);
        EXPECT_EQ(h, s.expect_height);
        int sw = 0, sh = 0;
        ASSERT_TRUE(vrak_window_size(window, &sw, &sh));
        EXPECT_EQ(sw, w);
        EXPECT_EQ(sh, h);
        EXPECT_TRUE(glIsTexture(texture));
        EXPECT_EQ(rgb[0], 250);
        EXPECT_EQ(rgb[1], 120);
        EXPECT_EQ(rgb[2], 10);
    }

    vrak_show_cursor(window, false);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    vrak_show_cursor(window, true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    vrak_clip_cursor(window, true);
    vrak_clip_cursor(window, false);
    vrak_close_gl_window(window);

    // No window: nothing to switch, nothing drawn, and no crash.
    vrak_set_display(nullptr, 640, 480, true);
    EXPECT_TRUE(vrak_window_suspended(nullptr));
    EXPECT_FALSE(vrak_window_size(nullptr, &w, &h));
    vrak_show_cursor(nullptr, false);
    vrak_clip_cursor(nullptr, true);
}

} // namespace
