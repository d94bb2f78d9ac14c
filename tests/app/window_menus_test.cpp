// The front-end menus worked through the real window and event path (SDL's queue,
// the pump, the tick's dispatch): the main menu and the quit screen, text lines that
// refuse what they cannot hold, numbers that clamp and follow the pointer, an empty
// chooser, a race or a demo that cannot start, a binding captured from the controls
// menu, and the whole menu path with a pad alone (SDL's virtual joystick), including
// a capture interrupted by the pad being pulled out.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/mainloop.h"
#include "app/menus.h"
#include "core/bike_setup.h"
#include "core/constants.h"
#include "core/discovery.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/client.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "render/gl_setup.h"
#include "render/text.h"
#include "tests/support/physics_world.h"
#include "tests/support/virtual_pad.h"

namespace
{

bool message_shown(const std::string &part)
{
    const MessageLog &log = message_log();
    for (const auto &line : log.lines)
        if (strstr(line, part.c_str()))
            return true;
    return false;
}

class WindowMenus : public PhysicsWorldTest
{
  protected:
    GameWindow *window = nullptr;

    void SetUp() override
    {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY";
        PhysicsWorldTest::SetUp();
        ASSERT_TRUE(virtual_pads_begin());
        window = vrak_open_gl_window("Ruttmoor menus", 640, 480, 32, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        settings_reset();
        bike_setup_reset();
        startup_options_edit() = StartupOptions{};
        message_log_clear();
        race_clear_slots();
        race_set_track_loaded(false);
        menu_close();
        main_loop_init(window, nullptr, nullptr);
        resolve_bindings(window);
        load_fonts();
        frame();
    }
    void TearDown() override
    {
        binding_capture_cancel();
        menu_close();
        for (int i = 0; i < settings_binding_count(); i++) {
            KeyBinding *b = settings_binding(i);
            if (b->axis)
                vrak_axis_close(b->axis);
            b->axis = nullptr;
        }
        main_loop_shutdown();
        free_racers();
        race_free_track();
        if (window)
            vrak_close_gl_window(window);
        virtual_pads_end();
        vrak_clear_events();
        PhysicsWorldTest::TearDown();
    }
    // One tick's input: every pending event through the dispatch, as the loop does,
    // with the frame's own reset of the menu-changed flag first.
    void tick()
    {
        menu_set_changed(false);
        double now = vrak_time_to_seconds(vrak_clock());
        dispatch_tick_events(window, now, now);
        menu_hold_tick(window, binding_capture_active());
        binding_capture_axes();
        build_control_channels();
    }
    // Draws the menus (their item rectangles are what the pointer hits).
    void frame()
    {
        int w = 0, h = 0;
        if (!vrak_begin_frame(window, &w, &h))
            return;
        main_loop_state_edit().frame_width = w;
        main_loop_state_edit().frame_height = h;
        clear_frame(0, 0, 0);
        draw_menus();
        vrak_end_frame(window);
    }
    void key(SDL_Scancode sc)
    {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = sc;
            SDL_PushEvent(&e);
        }
        tick();
    }
    void keys(SDL_Scancode sc, int times)
    {
        for (int i = 0; i < times; i++)
            key(sc);
    }
    void type(const char *text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
        tick();
    }
    // Opens a menu as if an earlier frame had done it.
    void open(int menu)
    {
        menu_open(menu);
        input_menu_seen();
    }
    void press_button(SDL_Joystick *pad, int button)
    {
        SDL_JoystickSetVirtualButton(pad, button, SDL_PRESSED);
        tick();
        SDL_JoystickSetVirtualButton(pad, button, SDL_RELEASED);
        tick();
    }
};

TEST_F(WindowMenus, KeysOpenTheMainMenuAndOnlyTheNextKeyQuits)
{
    key(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(menu_current(), MENU_MAIN);
    // The first key after a menu opened acts on it (only the key that opened it
    // is kept from the new menu).
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_selected(), 1);
    keys(SDL_SCANCODE_DOWN, 12); // clamped at the last item
    EXPECT_EQ(menu_selected(), 8);
    key(SDL_SCANCODE_RETURN);
    // The Return (and the character 13 it types) opened the quit screen only.
    ASSERT_EQ(menu_current(), MENU_QUIT);
    EXPECT_FALSE(main_loop_quit_requested());
    frame();
    // "esc" keeps playing; a second visit answered with any key quits.
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_current(), MENU_NONE);
    EXPECT_FALSE(main_loop_quit_requested());
    open(MENU_QUIT);
    key(SDL_SCANCODE_Y);
    EXPECT_TRUE(main_loop_quit_requested());
}

TEST_F(WindowMenus, TextLinesRefuseWhatTheyCannotHold)
{
    open(MENU_BIKE_SETUP);
    keys(SDL_SCANCODE_DOWN, 5); // "Number", three characters at most
    ASSERT_EQ(menu_selected(), 5);
    TextSetting &number = bike_setup_edit().number;
    number.text = "";
    type("12345");
    EXPECT_EQ(number.text, "123");
    // Control characters and the bytes of a UTF-8 letter are not characters here.
    key(SDL_SCANCODE_BACKSPACE);
    type("\x01\x1b");
    type("\xc3\xa9");
    EXPECT_EQ(number.text, "12");
    // The cursor: left twice, a digit goes in front, Delete removes the one after it.
    key(SDL_SCANCODE_LEFT);
    key(SDL_SCANCODE_LEFT);
    type("9");
    EXPECT_EQ(number.text, "912");
    key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(number.text, "92");
    // Space types a space in a text line instead of activating it.
    key(SDL_SCANCODE_END);
    type(" ");
    EXPECT_EQ(number.text, "92 ");
    EXPECT_EQ(menu_current(), MENU_BIKE_SETUP);
}

TEST_F(WindowMenus, NumbersClampByKeyAndFollowThePointerAlongTheirBar)
{
    open(MENU_NEW_RACE);
    keys(SDL_SCANCODE_DOWN, 6); // "Laps", 0..50 by 1
    ASSERT_EQ(menu_selected(), 6);
    NumberSetting &laps = settings_edit().laps;
    laps.value = 49;
    keys(SDL_SCANCODE_RIGHT, 3);
    EXPECT_EQ(laps.value, 50);
    laps.value = 1;
    keys(SDL_SCANCODE_LEFT, 3);
    EXPECT_EQ(laps.value, 0);

    // Find the Laps row and its bar by the pointer: hover selects it, a click sets
    // the value under the pointer, a drag follows it, 15 pixels of slack past the end.
    frame();
    int row_y = -1;
    for (int y = 0; y < 480 && row_y < 0; y++)
        for (int x = 0; x < 640; x += 8)
            if (menu_item_at(x, y) == 6)
                row_y = y + 3;
    ASSERT_GE(row_y, 0);
    menu_select(6);
    int first = -1, last = -1;
    double previous = -1;
    for (int x = 0; x < 640; x++) {
        input_set_cursor(x, row_y);
        laps.value = 25.5; // off the step grid: a click always lands on it
        menu_key(VRAK_MOUSE_LEFT);
        if (laps.value == 25.5)
            continue; // outside the bar and its slack
        EXPECT_EQ(laps.value, std::round(laps.value)) << x;
        EXPECT_GE(laps.value, previous) << x;
        previous = laps.value;
        if (first < 0)
            first = x;
        last = x;
    }
    ASSERT_GE(first, 0);
    // The ends (15 pixels of slack past each) give the limits, dragged or clicked.
    for (int x : {first, last}) {
        input_set_cursor(x, row_y);
        laps.value = 7;
        menu_key(MENU_DRAG);
        EXPECT_EQ(laps.value, x == first ? 0 : 50);
    }
    // A bar some 300 pixels long: 50 steps of about 6 pixels, and the slack.
    EXPECT_GT(last - first, 200);
    int near_end = 0;
    for (int x = last - 14; x <= last; x++) {
        input_set_cursor(x, row_y);
        menu_key(VRAK_MOUSE_LEFT);
        near_end += laps.value == 50;
    }
    EXPECT_EQ(near_end, 15);
}

TEST_F(WindowMenus, AnEmptyChooserOnlyCancels)
{
    static ChoiceSetting empty{"Nothing", {}, 0};
    open(MENU_TIME_TRIAL);
    chooser_open("Choose Nothing", &empty, nullptr);
    ASSERT_EQ(menu_current(), MENU_CHOOSER);
    frame();
    keys(SDL_SCANCODE_DOWN, 5);
    EXPECT_EQ(menu_selected(), 0); // every entry and both page buttons are unusable
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_current(), MENU_TIME_TRIAL);
    EXPECT_EQ(empty.selected, 0);
}

TEST_F(WindowMenus, ATrackThatFailsToLoadLeavesTheMenuWithAMessage)
{
    settings_edit().track = intern_string("no-such-track");
    settings_edit().slots[0].selected = 1;
    open(MENU_NEW_RACE);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN); // Start
    EXPECT_EQ(menu_current(), MENU_NEW_RACE);
    EXPECT_NE(menu_reply_text().find("Can't load the track 'no-such-track'"), std::string::npos)
        << menu_reply_text();
    EXPECT_TRUE(message_shown("Can't load the track 'no-such-track'"));
    EXPECT_FALSE(race_track_loaded());
    frame(); // and the menu still draws and works
    key(SDL_SCANCODE_UP);
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_current(), MENU_MAIN);
}

TEST_F(WindowMenus, AnUnreadableDemoChosenFromTheListIsReported)
{
    use_game_data();
    ASSERT_TRUE(write_bytes(data + "demos/broken.qkdemo", "not a demo at all"));
    data_reset();
    ASSERT_TRUE(discover_tracks_and_demos());
    ASSERT_GE(demo_list().size(), 1u);
    open(MENU_PLAYBACK);
    frame();
    keys(SDL_SCANCODE_DOWN, 2); // past the mode and the unusable "Prev Page"
    ASSERT_EQ(menu_selected(), 3);
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_current(), MENU_PLAYBACK);
    EXPECT_TRUE(message_shown("Can't play the demo 'broken'"));
}

// Connect contacts the server (nobody answers here), Request Restart needs a race
// on it, and the server tried is kept for paging back to.
TEST_F(WindowMenus, TheNetworkRequestsAreAnswered)
{
    Settings &s = settings_edit();
    s.server_name.text = "127.0.0.1:19800";
    s.server_name_hist[0] = "127.0.0.1:19801";
    open(MENU_MULTIPLAYER);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN); // Connect: the menus close while the server is contacted
    EXPECT_EQ(menu_current(), MENU_NONE);
    EXPECT_TRUE(message_shown("Contacting server"));
    EXPECT_EQ(s.server_name_hist[0], "127.0.0.1:19800");
    EXPECT_EQ(s.server_name_hist[1], "127.0.0.1:19801");

    open(MENU_MULTIPLAYER);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN); // Request Restart
    EXPECT_EQ(menu_reply_text(), "Not connected to a server");

    // Page Up on the server's line goes back through the servers tried.
    key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(menu_selected(), 3);
    s.server_name.text = "";
    key(SDL_SCANCODE_PAGEUP);
    EXPECT_EQ(s.server_name.text, "127.0.0.1:19800");
    key(SDL_SCANCODE_PAGEUP);
    EXPECT_EQ(s.server_name.text, "127.0.0.1:19801");
    key(SDL_SCANCODE_PAGEDOWN);
    EXPECT_EQ(s.server_name.text, "127.0.0.1:19800");

    // A chat line is not sent, but kept for recalling.
    open(MENU_CHAT);
    type("hello");
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(message_shown("Not connected to server"));
    EXPECT_FALSE(message_shown("hello"));
    key(SDL_SCANCODE_UP);
    MenuPage page;
    build_menu_page(MENU_CHAT, &page);
    ASSERT_EQ(page.items.size(), 1u);
    ASSERT_NE(page.items[0].edit, nullptr);
    EXPECT_EQ(page.items[0].edit->text, "hello");
    net_disconnect();
}

TEST_F(WindowMenus, TheControlsMenuCapturesAKey)
{
    open(MENU_CONTROLS);
    key(SDL_SCANCODE_DOWN); // "Throttle"
    key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(binding_capture_active());
    EXPECT_EQ(binding_text(settings().throttle_key), "<<PRESS A KEY>>");
    frame();
    key(SDL_SCANCODE_K);
    EXPECT_FALSE(binding_capture_active());
    EXPECT_EQ(binding_text(settings().throttle_key), "K");
    // "esc" during a capture keeps the old key and the menu open.
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(binding_capture_active());
    EXPECT_EQ(binding_text(settings().throttle_key), "K");
    EXPECT_EQ(menu_current(), MENU_CONTROLS);
}

TEST_F(WindowMenus, APadAloneWorksTheMenus)
{
    SDL_Joystick *pad = virtual_pad_attach("Menu Pad");
    ASSERT_NE(pad, nullptr);
    tick();
    press_button(pad, PAD_START);
    ASSERT_EQ(menu_current(), MENU_MAIN);
    // Bike Setup, the bike's chooser, the second bike.
    for (int i = 0; i < 5; i++)
        press_button(pad, PAD_DOWN);
    press_button(pad, PAD_A);
    ASSERT_EQ(menu_current(), MENU_BIKE_SETUP);
    for (int i = 0; i < 3; i++)
        press_button(pad, PAD_DOWN);
    std::string before = bike_setup().bike.text();
    press_button(pad, PAD_A);
    ASSERT_EQ(menu_current(), MENU_CHOOSER);
    press_button(pad, PAD_DOWN); // "Prev Page" is skipped: the first bike
    press_button(pad, PAD_DOWN);
    press_button(pad, PAD_A);
    EXPECT_EQ(menu_current(), MENU_BIKE_SETUP);
    EXPECT_EQ(bike_setup().bike.selected, 1);
    // A number by the d-pad, then "b" goes back a menu, not out of the menus.
    for (int i = 0; i < 10; i++)
        press_button(pad, PAD_DOWN);
    ASSERT_EQ(menu_selected(), 10); // Stability
    double stability = bike_setup().stability.value;
    press_button(pad, PAD_LEFT);
    EXPECT_LT(bike_setup().stability.value, stability);
    press_button(pad, PAD_RIGHT);
    EXPECT_EQ(bike_setup().stability.value, stability);
    press_button(pad, PAD_B);
    EXPECT_EQ(menu_current(), MENU_MAIN);

    // New Race: Laps down to 2, the first gate from "Human" to "Robot".
    press_button(pad, PAD_A);
    ASSERT_EQ(menu_current(), MENU_NEW_RACE);
    for (int i = 0; i < 6; i++)
        press_button(pad, PAD_DOWN);
    settings_edit().laps.value = 5;
    for (int i = 0; i < 3; i++)
        press_button(pad, PAD_LEFT);
    EXPECT_EQ(settings().laps.value, 2);
    press_button(pad, PAD_DOWN);
    EXPECT_EQ(settings().slots[0].selected, 1);
    press_button(pad, PAD_RIGHT);
    EXPECT_EQ(settings().slots[0].selected, 2);
    for (int i = 0; i < 7; i++)
        press_button(pad, PAD_UP);
    EXPECT_EQ(menu_selected(), 0);

    // Controls: a capture the pad answers with a button; then one it cannot answer
    // because it was pulled out ends with a message, the menu still working.
    press_button(pad, PAD_B);
    ASSERT_EQ(menu_current(), MENU_MAIN);
    press_button(pad, PAD_DOWN);
    for (int i = 0; i < 6; i++)
        press_button(pad, PAD_DOWN);
    press_button(pad, PAD_A);
    ASSERT_EQ(menu_current(), MENU_CONTROLS);
    press_button(pad, PAD_DOWN);
    press_button(pad, PAD_A);
    ASSERT_TRUE(binding_capture_active());
    press_button(pad, 3); // "y"
    EXPECT_FALSE(binding_capture_active());
    EXPECT_EQ(binding_text(settings().throttle_key), "MenuPad button 3");
    press_button(pad, PAD_DOWN);
    press_button(pad, PAD_A);
    ASSERT_TRUE(binding_capture_active());
    virtual_pad_detach(pad);
    tick();
    tick();
    EXPECT_FALSE(binding_capture_active());
    EXPECT_EQ(binding_text(settings().front_brake_key), "c");
    EXPECT_TRUE(message_shown("Controller unplugged"));
    EXPECT_EQ(menu_current(), MENU_CONTROLS);
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_selected(), 3);
}

// A held arrow key repeats after a moment and stops when let go; the first pad's
// left stick moves like its d-pad, once a push and repeating while held.
TEST_F(WindowMenus, HeldKeysAndTheLeftStickRepeatInAList)
{
    SDL_Joystick *pad = virtual_pad_attach("Stick Pad");
    ASSERT_NE(pad, nullptr);
    tick();
    menu_open(MENU_NEW_RACE);
    key(SDL_SCANCODE_LSHIFT); // the first key after a menu opened is not for it
    auto push = [](SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    };
    auto ticks = [&](int n) {
        for (int i = 0; i < n; i++)
            tick();
    };
    push(SDL_SCANCODE_DOWN, true);
    ticks(TICK_RATE / 4);
    EXPECT_EQ(menu_selected(), 1) << "no repeat at once";
    ticks(TICK_RATE * 3 / 4);
    int held = menu_selected();
    EXPECT_GE(held, 5) << "a held key repeats";
    push(SDL_SCANCODE_DOWN, false);
    ticks(TICK_RATE);
    EXPECT_EQ(menu_selected(), held) << "and stops when let go";

    struct {
        int axis, value, moves; // moves: the selection's change over the push
    } pushes[] = {
        {1, -32767, -1}, // up, once for a short push
        {1, 32767, 1},   // down
        {1, 8000, 0},    // a stick resting off centre does nothing
        {0, 32767, 0},   // right: changes the item's value, not the selection
    };
    for (const auto &p : pushes) {
        int before = menu_selected();
        SDL_JoystickSetVirtualAxis(pad, p.axis, (Sint16)p.value);
        ticks(2);
        SDL_JoystickSetVirtualAxis(pad, p.axis, 0);
        ticks(2);
        EXPECT_EQ(menu_selected() - before, p.moves) << p.axis << " " << p.value;
    }
    SDL_JoystickSetVirtualAxis(pad, 1, -32767);
    ticks(TICK_RATE);
    SDL_JoystickSetVirtualAxis(pad, 1, 0);
    ticks(2);
    EXPECT_LE(menu_selected(), held - 5) << "a held stick repeats";
    menu_close();
    virtual_pad_detach(pad);
    tick();
}

} // namespace
