// Game controllers through SDL's virtual joysticks and the real window pump: the
// roll call and its names, axes in range, the controller names as aliases, buttons
// and hats as events in time order with the keys, hot-plugging both ways, rumble,
// the polling thread, and pads that report absurd counts.
#include "platform/vrak.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/virtual_pad.h"

namespace
{

int rumble_calls;
Uint16 rumble_low, rumble_high;

int record_rumble(void *, Uint16 low, Uint16 high)
{
    rumble_calls++;
    rumble_low = low;
    rumble_high = high;
    return 0;
}

std::vector<VrakEvent> drain(GameWindow *window)
{
    std::vector<VrakEvent> events;
    VrakEvent e;
    // Bounded: a device that keeps sending must not hang the test.
    while (events.size() < 5000 && vrak_poll_event(window, &e))
        events.push_back(e);
    return events;
}

void push_key(SDL_Scancode scancode, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    SDL_PushEvent(&e);
}

class WindowDevices : public testing::Test
{
  protected:
    GameWindow *window = nullptr;

    void SetUp() override
    {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY";
        // Pads attached before the window exist for its roll call.
        ASSERT_TRUE(virtual_pads_begin()) << SDL_GetError();
        vrak_clear_events();
    }
    void open_window()
    {
        window = vrak_open_gl_window("Ruttmoor devices", 160, 120, 32, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr) << vrak_window_failure();
        drain(window);
    }
    void TearDown() override
    {
        if (window)
            vrak_close_gl_window(window);
        virtual_pads_end();
        unsetenv("VRAK_OPTIONS");
    }
};

TEST_F(WindowDevices, RollCallNamesAxesAndAliases)
{
    SDL_Joystick *a = virtual_pad_attach("Test Pad.X");
    SDL_Joystick *b = virtual_pad_attach("Test Pad.X");
    LogCapture log;
    open_window();
    EXPECT_TRUE(log.contains("DirectInput roll call..."));
    EXPECT_TRUE(log.contains("6 axes, 19 keys"));
    EXPECT_TRUE(log.contains("End of DirectInput roll call"));

    // Spaces and dots removed; the second of the same name gets "#2".
    std::vector<std::string> names = vrak_axis_names(window);
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[0], "TestPadX axis 0");
    EXPECT_EQ(names[6], "TestPadX#2 axis 0");

    // Stick axes in -32767..32767 under every spelling of their name.
    SDL_JoystickSetVirtualAxis(a, 0, -32768);
    SDL_JoystickSetVirtualAxis(a, 1, 12345);
    SDL_JoystickSetVirtualAxis(b, 0, 32767);
    drain(window);
    struct Case {
        const char *name;
        int value;
    };
    const Case cases[] = {
        {"TestPadX.axis[0]", -32767}, {"TestPadX axis 1", 12345}, {"joystick-a-x", -32767},
        {"joystick-a-y", 12345},      {"TestPadX.leftx", -32767}, {"joystick-b-leftx", 32767},
        {"TestPadX#2 axis 0", 32767},
    };
    for (const Case &c : cases) {
        VrakAxis *axis = vrak_axis_open(window, c.name);
        ASSERT_NE(axis, nullptr) << c.name;
        EXPECT_EQ(vrak_axis_read(axis), c.value) << c.name;
        vrak_axis_close(axis);
    }
    // A trigger rests at 0 and reads 32767 pulled, by its controller name.
    VrakAxis *trigger = vrak_axis_open(window, "joystick-a-lefttrigger");
    ASSERT_NE(trigger, nullptr);
    SDL_JoystickSetVirtualAxis(a, 4, -32768);
    drain(window);
    EXPECT_EQ(vrak_axis_read(trigger), 0);
    SDL_JoystickSetVirtualAxis(a, 4, 32767);
    drain(window);
    EXPECT_EQ(vrak_axis_read(trigger), 32767);
    vrak_axis_close(trigger);

    // Buttons by number, by the " button " form and by the pad's own names; the
    // hat's directions follow the 15 buttons.
    int a_button = vrak_key_code(window, "TestPadX.key[0]");
    ASSERT_NE(a_button, 0);
    EXPECT_EQ(a_button & 0xFFFF, 0);
    EXPECT_EQ(vrak_key_code(window, "TestPadX button 0"), a_button);
    EXPECT_EQ(vrak_key_code(window, "TestPadX.a"), a_button);
    EXPECT_EQ(vrak_key_code(window, "joystick-a-1"), a_button);
    EXPECT_EQ(vrak_key_code(window, "TestPadX.dpup"), a_button + 11);
    EXPECT_NE(vrak_key_code(window, "TestPadX#2.key[0]"), a_button);
    char name[128];
    ASSERT_TRUE(vrak_key_name(window, a_button + 3, name, sizeof name));
    EXPECT_STREQ(name, "TestPadX button 3");
    EXPECT_EQ(vrak_key_code(window, name), a_button + 3);

    const char *bad[] = {"TestPadX.key[19]",
                         "TestPadX.key[-1]",
                         "TestPadX.key[3",
                         "TestPadX button 256",
                         "NoPad.key[0]",
                         "TestPadX.key[3]x",
                         "TestPadX button 1000000000000"};
    for (const char *n : bad)
        EXPECT_EQ(vrak_key_code(window, n), 0) << n;
    const char *bad_axes[] = {"TestPadX.axis[6]", "NoPad.axis[0]", "TestPadX axis 99999999"};
    for (const char *n : bad_axes)
        EXPECT_EQ(vrak_axis_open(window, n), nullptr) << n;
}

TEST_F(WindowDevices, ButtonsAndHatsQueueInTimeOrderWithKeys)
{
    SDL_Joystick *pad = virtual_pad_attach("Order Pad");
    open_window();
    int base = vrak_key_code(window, "OrderPad.key[0]");
    ASSERT_NE(base, 0);

    push_key(SDL_SCANCODE_A, true);
    SDL_Delay(15);
    SDL_JoystickSetVirtualButton(pad, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_LEFTUP);
    SDL_PumpEvents(); // SDL stamps the pad's events now
    SDL_Delay(15);
    push_key(SDL_SCANCODE_A, false);
    std::vector<VrakEvent> events = drain(window);
    std::vector<int> codes;
    for (const VrakEvent &e : events)
        if (e.code >= 0x1000)
            codes.push_back(e.code);
    // Hat directions are buttons 15 (up) .. 18 (left).
    std::vector<int> expected = {VRAK_KEY_BASE + 0x1E, base + 2, base + 15, base + 18,
                                 VRAK_KEY_BASE + 0x1E};
    ASSERT_EQ(codes, expected);
    for (size_t i = 1; i < events.size(); i++) {
        double gap =
            vrak_time_to_seconds(events[i].time) - vrak_time_to_seconds(events[i - 1].time);
        EXPECT_GE(gap, 0) << i;
    }

    // A hat moving from left-up to up releases left only; one state, one event.
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_UP);
    SDL_JoystickSetVirtualButton(pad, 2, SDL_RELEASED);
    events = drain(window);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, base + 2);
    EXPECT_FALSE(events[0].pressed);
    EXPECT_EQ(events[1].code, base + 18);
    EXPECT_FALSE(events[1].pressed);
}

TEST_F(WindowDevices, PadsComeAndGoWhileRunning)
{
    LogCapture log;
    open_window();
    int generation = vrak_device_generation();
    EXPECT_EQ(vrak_axis_open(window, "LatePad.axis[1]"), nullptr);

    SDL_Joystick *pad = virtual_pad_attach("Late Pad");
    drain(window);
    EXPECT_NE(vrak_device_generation(), generation);
    char line[256];
    ASSERT_TRUE(vrak_device_notice(line, sizeof line));
    EXPECT_STREQ(line, "Game controller plugged in: LatePad");
    EXPECT_FALSE(vrak_device_notice(line, sizeof line));
    std::vector<std::string> names = vrak_axis_names(window);
    EXPECT_NE(std::find(names.begin(), names.end(), "LatePad axis 1"), names.end());

    VrakAxis *axis = vrak_axis_open(window, "LatePad.axis[1]");
    ASSERT_NE(axis, nullptr);
    int button = vrak_key_code(window, "LatePad button 4");
    ASSERT_NE(button, 0);
    SDL_JoystickSetVirtualAxis(pad, 1, 30000);
    SDL_JoystickSetVirtualButton(pad, 4, SDL_PRESSED);
    std::vector<VrakEvent> events = drain(window);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].pressed);
    EXPECT_EQ(vrak_axis_read(axis), 30000);

    // Pulled out with the button held and the stick pushed: the button is let go,
    // the axis reads 0, and the player is told.
    virtual_pad_detach(pad);
    events = drain(window);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, button);
    EXPECT_FALSE(events[0].pressed);
    EXPECT_EQ(vrak_axis_read(axis), 0);
    EXPECT_FALSE(vrak_axis_connected(axis));
    ASSERT_TRUE(vrak_device_notice(line, sizeof line));
    EXPECT_STREQ(line, "Game controller unplugged: LatePad");
    names = vrak_axis_names(window);
    EXPECT_EQ(std::find(names.begin(), names.end(), "LatePad axis 1"), names.end());

    // Back again under the same name: the open axis and the button work at once.
    pad = virtual_pad_attach("Late Pad");
    SDL_JoystickSetVirtualAxis(pad, 1, -20000);
    drain(window);
    EXPECT_TRUE(vrak_axis_connected(axis));
    EXPECT_EQ(vrak_axis_read(axis), -20000);
    EXPECT_EQ(vrak_key_code(window, "LatePad button 4"), button);
    ASSERT_TRUE(vrak_device_notice(line, sizeof line));
    EXPECT_STREQ(line, "Game controller back: LatePad");
    vrak_axis_close(axis);
    EXPECT_TRUE(log.contains("Device \"LatePad\" removed"));
}

TEST_F(WindowDevices, RumbleReachesPadsThatCan)
{
    open_window();
    EXPECT_EQ(vrak_rumble(window, 1, 1, 100), 0);
    virtual_pad_attach("Rumble Pad", 6, 15, 1, SDL_JOYSTICK_TYPE_GAMECONTROLLER, record_rumble);
    drain(window);
    rumble_calls = 0;
    EXPECT_EQ(vrak_rumble(window, 0.5f, 2.0f, 300), 1);
    EXPECT_EQ(rumble_calls, 1);
    EXPECT_EQ(rumble_low, 32767);
    EXPECT_EQ(rumble_high, 65535);
}

TEST_F(WindowDevices, ThreadedOptionPollsPadsOnAThreadOfTheirOwn)
{
    setenv("VRAK_OPTIONS", "[threaded:on]", 1);
    SDL_Joystick *pad = virtual_pad_attach("Thread Pad");
    LogCapture log;
    open_window();
    EXPECT_TRUE(log.contains("Starting device polling thread"));
    int button = vrak_key_code(window, "ThreadPad.key[1]");
    SDL_JoystickSetVirtualButton(pad, 1, SDL_PRESSED);
    // The window's pump no longer reads the pads: the thread does.
    std::vector<VrakEvent> events;
    for (int i = 0; i < 200 && events.empty(); i++) {
        SDL_Delay(5);
        events = drain(window);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, button);
    vrak_close_gl_window(window);
    window = nullptr;
    EXPECT_TRUE(log.contains("Device polling thread done"));
}

TEST_F(WindowDevices, AllDevicesBringTheMouseWithRelativeAxes)
{
    setenv("VRAK_OPTIONS", "[dinputsticksonly:off]", 1);
    virtual_pad_attach("Mouse"); // a pad may not take the mouse's name
    open_window();
    VrakAxis *x = vrak_axis_open(window, "mouse-x");
    ASSERT_NE(x, nullptr);
    VrakAxis *pad_axis = vrak_axis_open(window, "Mouse#2.axis[5]");
    EXPECT_NE(pad_axis, nullptr);
    vrak_axis_close(pad_axis);
    std::vector<std::string> names = vrak_axis_names(window);
    // Relative axes are not for capture.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Mouse axis 0"), 0);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 7;
    motion.motion.yrel = -3;
    SDL_PushEvent(&motion);
    SDL_PushEvent(&motion);
    drain(window);
    EXPECT_EQ(vrak_axis_read(x), 14);
    EXPECT_EQ(vrak_axis_read(x), 0); // read, then reset
    vrak_axis_close(x);
}

TEST_F(WindowDevices, AbsurdCountsAndIndicesStayInBounds)
{
    LogCapture log;
    // A plain joystick: SDL's controller layer would make a mapping of it all. SDL
    // numbers buttons in 8 bits, so the hats take it past 500 buttons.
    SDL_Joystick *big = virtual_pad_attach("Big Pad", 300, 255, 70, SDL_JOYSTICK_TYPE_UNKNOWN);
    open_window();
    EXPECT_TRUE(log.contains("Wow! This thing has a lot of axes!"));
    EXPECT_TRUE(log.contains("100 axes, 499 keys")) << log.text();
    EXPECT_EQ(vrak_axis_names(window).size(), 100u);
    VrakAxis *last = vrak_axis_open(window, "BigPad.axis[99]");
    EXPECT_NE(last, nullptr);
    vrak_axis_close(last);
    EXPECT_EQ(vrak_axis_open(window, "BigPad.axis[100]"), nullptr);
    EXPECT_EQ(vrak_key_code(window, "BigPad.key[256]"), 0);
    for (int i = 0; i < 300; i += 7)
        SDL_JoystickSetVirtualAxis(big, i, (Sint16)(i * 31));
    for (int i = 0; i < 255; i += 3)
        SDL_JoystickSetVirtualButton(big, i, SDL_PRESSED);
    for (int i = 0; i < 70; i++)
        SDL_JoystickSetVirtualHat(big, i, SDL_HAT_RIGHTDOWN);
    std::vector<VrakEvent> events = drain(window);
    int base = vrak_key_code(window, "BigPad.key[0]");
    for (const VrakEvent &e : events) {
        EXPECT_GE(e.code, base);
        EXPECT_LT(e.code, base + 499);
    }
    // 85 buttons, then two directions of each of the 61 hats that fit.
    EXPECT_EQ(events.size(), 85u + 2 * 61);
    // A pad with nothing on it is left out.
    virtual_pad_attach("Empty Pad", 0, 0, 0);
    drain(window);
    EXPECT_TRUE(log.contains("Ignoring Dunsel device"));
}

} // namespace
