// A test with a real GL window (Xvfb in the test run) in a private home: the
// window open with its first frame begun, the driver's capabilities probed and the
// renderer's start state set, and everything closed again after the test. Tests
// without a display are skipped. Header only: the test programs that use it link
// the renderer already, and the other support code must not.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/datafile.h"
#include "platform/vrak.h"
#include "render/gl_setup.h"
#include "render/texture_cache.h"
#include "tests/support/temp_home.h"

class GlWindowTest : public TempHomeTest
{
  protected:
    GlWindowTest(const char *title, int width, int height)
        : title(title), width(width), height(height)
    {
    }

    // A fixture's own SetUp runs this first and returns when it skipped or failed:
    // `window` is set only when the window is ready.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        const char *display = getenv("DISPLAY");
        if (!display || !display[0])
            GTEST_SKIP() << "no DISPLAY";
        GameWindow *opened = vrak_open_gl_window(title, width, height, 32, 0, 24, 0, 0);
        ASSERT_NE(opened, nullptr) << vrak_last_error();
        int w, h;
        if (!vrak_begin_frame(opened, &w, &h)) {
            vrak_close_gl_window(opened);
            FAIL() << "no first frame";
        }
        window = opened;
        probe_gl_capabilities();
        set_start_gl_state(false);
    }
    // A fixture's own TearDown frees what it made (when `window` is set) and runs
    // this last.
    void TearDown() override
    {
        if (window) {
            free_texture_lists();
            vrak_close_gl_window(window);
            window = nullptr;
        }
        TempHomeTest::TearDown();
    }

    // The built game data, with its tracks, art and fonts.
    void use_game_data()
    {
        setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
        data_reset();
    }
    // The whole window as drawn so far, rows from the bottom.
    std::vector<uint8_t> read_rgb()
    {
        std::vector<uint8_t> pixels((size_t)width * height * 3);
        glFinish();
        read_frame_rgb(width, height, pixels.data());
        return pixels;
    }

    GameWindow *window = nullptr;
    const char *const title;
    const int width, height;
};
