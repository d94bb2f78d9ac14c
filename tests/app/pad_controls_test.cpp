// A gamepad driving the game's controls through the real window, event queue and
// main-loop input: capturing a key, a pad button and a pad axis with its range;
// the nine channels following the pad; a pad pulled out leaving every control at
// rest with a line for the player; a pad plugged in late making its saved bindings
// work at once. SDL's virtual joysticks stand in for the pads.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/mainloop.h"
#include "app/menus.h"
#include "app/pad_feedback.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "tests/support/virtual_pad.h"

namespace
{

bool message_shown(const char *text)
{
    const MessageLog &log = message_log();
    for (const auto &line : log.lines)
        if (strcmp(line, text) == 0)
            return true;
    return false;
}

class WindowPadControls : public testing::Test
{
  protected:
    GameWindow *window = nullptr;

    void SetUp() override
    {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY";
        ASSERT_TRUE(virtual_pads_begin());
        window = vrak_open_gl_window("Ruttmoor pads", 160, 120, 32, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        settings_reset();
        startup_options_edit() = StartupOptions{};
        message_log_clear();
        race_clear_slots();
        race_set_track_loaded(false);
        menu_close();
        main_loop_init(window, nullptr, nullptr);
        resolve_bindings(window);
        tick();
    }
    void TearDown() override
    {
        binding_capture_cancel();
        for (int i = 0; i < settings_binding_count(); i++) {
            KeyBinding *b = settings_binding(i);
            if (b->axis)
                vrak_axis_close(b->axis);
            b->axis = nullptr;
        }
        main_loop_shutdown();
        if (window)
            vrak_close_gl_window(window);
        virtual_pads_end();
        vrak_clear_events();
    }
    // One tick's input: every pending event, then the channels.
    const float *tick()
    {
        double now = vrak_time_to_seconds(vrak_clock());
        dispatch_tick_events(window, now, now);
        binding_capture_axes();
        build_control_channels();
        return input_state().channels.value;
    }
};

TEST_F(WindowPadControls, CaptureLearnsAKeyAButtonAndAnAxisWithItsRange)
{
    SDL_Joystick *pad = virtual_pad_attach("Capture Pad");
    tick();
    Settings &s = settings_edit();

    // A key.
    binding_capture_start(window, &s.clutch_key);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_K;
    SDL_PushEvent(&key);
    tick();
    EXPECT_FALSE(binding_capture_active());
    ASSERT_NE(s.clutch_key.key_name, nullptr);
    EXPECT_STREQ(s.clutch_key.key_name, "K");
    EXPECT_EQ(s.clutch_key.key_code, VRAK_KEY_BASE + 0x25);

    // A pad button, named so that the next start finds it again.
    binding_capture_start(window, &s.front_brake_key);
    SDL_JoystickSetVirtualButton(pad, 1, SDL_PRESSED);
    tick();
    EXPECT_FALSE(binding_capture_active());
    ASSERT_NE(s.front_brake_key.key_name, nullptr);
    EXPECT_STREQ(s.front_brake_key.key_name, "CapturePad button 1");
    EXPECT_EQ(s.front_brake_key.key_code, vrak_key_code(window, "CapturePad button 1"));
    SDL_JoystickSetVirtualButton(pad, 1, SDL_RELEASED);
    tick();

    // A stick pushed left: a negative range; a trigger pulled: a positive one. A
    // stick held over at the start is left out of the capture.
    SDL_JoystickSetVirtualAxis(pad, 3, 30000);
    tick();
    binding_capture_start(window, &s.left_key);
    SDL_JoystickSetVirtualAxis(pad, 0, -30000);
    tick();
    EXPECT_FALSE(binding_capture_active());
    ASSERT_NE(s.left_key.axis_name, nullptr);
    EXPECT_STREQ(s.left_key.axis_name, "CapturePad axis 0");
    EXPECT_EQ(s.left_key.key_name, nullptr);
    EXPECT_FLOAT_EQ(s.left_key.axis_low, -0.0625f);
    EXPECT_FLOAT_EQ(s.left_key.axis_high, -0.9375f);
    SDL_JoystickSetVirtualAxis(pad, 3, 0);

    binding_capture_start(window, &s.throttle_key);
    SDL_JoystickSetVirtualAxis(pad, 4, 32767); // the left trigger
    tick();
    ASSERT_NE(s.throttle_key.axis_name, nullptr);
    EXPECT_STREQ(s.throttle_key.axis_name, "CapturePad axis 4");
    EXPECT_FLOAT_EQ(s.throttle_key.axis_low, 0.0625f);
    EXPECT_FLOAT_EQ(s.throttle_key.axis_high, 0.9375f);

    // The pad now rides: full trigger, stick hard left, the brake button held.
    SDL_JoystickSetVirtualAxis(pad, 0, -32768);
    SDL_JoystickSetVirtualButton(pad, 1, SDL_PRESSED);
    const float *ch = tick();
    EXPECT_FLOAT_EQ(ch[CH_THROTTLE], 1);
    EXPECT_FLOAT_EQ(ch[CH_STEER], 1);
    EXPECT_FLOAT_EQ(ch[CH_FRONT_BRAKE], 1);
    // A trigger let go rests at 0: no throttle, whatever SDL's raw axis says.
    SDL_JoystickSetVirtualAxis(pad, 4, -32768);
    SDL_JoystickSetVirtualAxis(pad, 0, -16384);
    ch = tick();
    EXPECT_FLOAT_EQ(ch[CH_THROTTLE], 0);
    EXPECT_NEAR(ch[CH_STEER], 0.5f, 0.001f);

    // Pulled out mid-ride: every control it drove at rest, and the player is told.
    SDL_JoystickSetVirtualAxis(pad, 4, 32767);
    tick();
    virtual_pad_detach(pad);
    ch = tick();
    EXPECT_EQ(ch[CH_THROTTLE], 0);
    EXPECT_EQ(ch[CH_STEER], 0);
    EXPECT_EQ(ch[CH_FRONT_BRAKE], 0);
    EXPECT_TRUE(message_shown("Game controller unplugged: CapturePad"));
    // The bindings are kept for when it comes back.
    EXPECT_STREQ(s.throttle_key.axis_name, "CapturePad axis 4");
    EXPECT_STREQ(s.front_brake_key.key_name, "CapturePad button 1");
}

TEST_F(WindowPadControls, BindingsToAnAbsentPadWaitAtRestAndWorkWhenItArrives)
{
    Settings &s = settings_edit();
    s.throttle_key.key_name = nullptr;
    s.throttle_key.axis_name = intern_string("LatePad.righttrigger");
    s.throttle_key.axis_low = 0.0625f;
    s.throttle_key.axis_high = 0.9375f;
    s.rear_brake_key.key_name = intern_string("LatePad.key[2]");
    s.rear_brake_key.key_code = 0;
    // A whole-travel range would read half throttle from a centred axis: an
    // absent pad must still leave it at rest.
    s.lean_forward_key.key_name = nullptr;
    s.lean_forward_key.axis_name = intern_string("LatePad axis 1");
    s.lean_forward_key.axis_low = -1;
    s.lean_forward_key.axis_high = 1;
    resolve_bindings(window);
    EXPECT_EQ(s.throttle_key.axis, nullptr);
    EXPECT_EQ(s.rear_brake_key.key_code, 0);
    const float *ch = tick();
    for (int c = 0; c < CONTROL_CHANNELS; c++)
        EXPECT_EQ(ch[c], 0) << c;

    SDL_Joystick *pad = virtual_pad_attach("Late Pad");
    SDL_JoystickSetVirtualAxis(pad, 5, 32767);
    tick();
    EXPECT_TRUE(message_shown("Game controller plugged in: LatePad"));
    SDL_JoystickSetVirtualButton(pad, 2, SDL_PRESSED);
    ch = tick();
    EXPECT_FLOAT_EQ(ch[CH_THROTTLE], 1);
    EXPECT_FLOAT_EQ(ch[CH_REAR_BRAKE], 1);
    EXPECT_NEAR(ch[CH_LEAN], -0.5f, 0.001f);

    virtual_pad_detach(pad);
    ch = tick();
    for (int c = 0; c < CONTROL_CHANNELS; c++)
        EXPECT_EQ(ch[c], 0) << c;
}

TEST_F(WindowPadControls, AltEnterSwitchesFullScreenAndKeepsTheChoice)
{
    Settings &s = settings_edit();
    s.video_mode.selected = 1; // the test's window
    const int left_alt = VRAK_KEY_BASE + 0x38, enter = VRAK_KEY_BASE + 0x1C;
    for (bool full : {true, false}) {
        VrakTime now = vrak_clock();
        vrak_post_event(left_alt, true, now);
        vrak_post_event(enter, true, now);
        vrak_post_event(13, true, now);
        vrak_post_event(enter, false, now);
        vrak_post_event(left_alt, false, now);
        tick();
        EXPECT_EQ(vrak_is_full_screen(window), full);
        EXPECT_EQ(s.video_mode.selected, full ? 0 : 1);
    }
    // Enter alone is Enter.
    menu_open(MENU_MAIN);
    vrak_post_event(enter, true, vrak_clock());
    tick();
    EXPECT_FALSE(vrak_is_full_screen(window));
    menu_close();
}

TEST(PadFeedback, OnlyHardLandingsRumble)
{
    struct Case {
        int ticks;
        double speed;
        float strength;
    };
    const Case cases[] = {{4, -60, 0},  {40, -10, 0},  {40, -20, 0}, {40, -30, 0.5f},
                          {40, -40, 1}, {200, -90, 1}, {40, 25, 0}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(hard_landing_strength(c.ticks, c.speed), c.strength)
            << c.ticks << " ticks at " << c.speed;
    settings_reset();
    EXPECT_STREQ(settings().pad_rumble.text(), "Yes");
}

} // namespace
