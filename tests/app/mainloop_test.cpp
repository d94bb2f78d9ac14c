// The main loop driven without a window by a hand-wound clock: frame pacing, the
// per-tick consumption of input events, the control channels and the function keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/camera.h"
#include "app/mainloop.h"
#include "app/menus.h"
#include "app/views.h"
#include "core/options.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "race/race_local.h"
#include "sim/racer.h"
#include "sim/setup.h"

namespace
{

int64_t fake_us;

VrakTime fake_clock()
{
    return VrakTime{(long)(fake_us / 1000000), (long)(fake_us % 1000000)};
}

// Sleeping is what moves the fake clock on, exactly by the time asked for.
void fake_sleep(long seconds, long micros)
{
    fake_us += (int64_t)seconds * 1000000 + micros;
}

enum {
    KEY_W = VRAK_KEY_BASE + 0x11,
    KEY_A = VRAK_KEY_BASE + 0x1E,
    KEY_D = VRAK_KEY_BASE + 0x20,
    KEY_C = VRAK_KEY_BASE + 0x2E,
    KEY_S = VRAK_KEY_BASE + 0x1F,
    KEY_P = VRAK_KEY_BASE + 0x19,
    KEY_SHIFT = VRAK_KEY_BASE + 0x2A,
    KEY_O = VRAK_KEY_BASE + 0x18,
    KEY_Q = VRAK_KEY_BASE + 0x10,
    KEY_E = VRAK_KEY_BASE + 0x12,
};

class MainLoopTest : public ::testing::Test
{
  protected:
    Racer racer{};
    std::string home;

    void SetUp() override
    {
        char dir[] = "/tmp/ruttmoor-loop-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        setenv("HOME", dir, 1);
        setenv("XDG_DATA_HOME", dir, 1);
        setenv("QK_HOME", dir, 1);

        fake_us = 1000 * 1000000LL;
        vrak_set_clock_hooks(fake_clock, fake_sleep);
        vrak_clear_events();
        settings_reset();
        for (int i = 0; i < settings_binding_count(); i++) {
            settings_binding(i)->key_code = 0;
            settings_binding(i)->axis = nullptr;
        }
        Settings &s = settings_edit();
        s.throttle_key.key_code = KEY_W;
        s.left_key.key_code = KEY_A;
        s.right_key.key_code = KEY_D;
        s.clutch_key.key_code = KEY_C;
        s.dab_key.key_code = KEY_S;
        s.pause_key.key_code = KEY_P;
        s.step_key.key_code = KEY_O;
        s.lean_forward_key.key_code = KEY_Q;
        s.upshift_key.key_code = KEY_E;
        startup_options_edit() = StartupOptions{};

        race_clear_slots();
        race_set_track_loaded(true);
        RaceState &race = race_state_edit();
        race.racers[0] = &racer;
        race.kind[0] = LocalRider;
        race.local_slot = 0;
        race.frame = 0;
        race.order_count = 0;
        race.time_trial = false;
        menu_close();
        main_loop_init(nullptr, nullptr, nullptr);
    }

    void TearDown() override
    {
        vrak_set_clock_hooks(nullptr, nullptr);
        vrak_clear_events();
        race_clear_slots();
        race_set_track_loaded(false);
        menu_close();
        std::filesystem::remove_all(home);
    }

    // One pass after a frame that took the given real time; returns the ticks run.
    int frame_us(int64_t micros)
    {
        fake_us += micros;
        double before = main_loop_state().sim_time;
        EXPECT_TRUE(main_loop_pass());
        return (int)std::lround((main_loop_state().sim_time - before) / TICK);
    }

    // A frame of exactly n ticks (n even keeps the fake clock on whole microseconds).
    int frame_ticks(int n) { return frame_us((int64_t)n * 15625 / 2); }

    // Posts an event at the given number of ticks after the end of the last pacing.
    void post(int code, bool pressed, double ticks_after)
    {
        double t = main_loop_state().last_time + ticks_after * TICK;
        ASSERT_TRUE(vrak_post_event(code, pressed, vrak_seconds_to_time(t)));
    }

    void tap(int code)
    {
        post(code, true, 0.2);
        post(code, false, 0.4);
    }
};

TEST_F(MainLoopTest, FramePacingClampsAdvanceAndFillsHistogram)
{
    // 1 s of real time advances only 0.125 s of game time.
    EXPECT_EQ(frame_us(1000000), 16);
    // A 5 ms frame sleeps out the rest of its tick.
    int64_t before = fake_us + 5000;
    frame_us(5000);
    EXPECT_GE(fake_us - before, 2812);
    EXPECT_LE(fake_us - before, 2814);
    EXPECT_NEAR(main_loop_state().last_time, fake_us * 1e-6, 1e-6);
    frame_us(10000);
    frame_us(100000);

    const FrameStats &st = frame_stats();
    int expected[HISTOGRAM_BUCKETS] = {1, 1, 0, 0, 1, 0, 0, 1};
    for (int k = 0; k < HISTOGRAM_BUCKETS; k++)
        EXPECT_EQ(st.histogram[k], expected[k]) << "bucket " << k;
    EXPECT_NEAR(st.shortest_advance, TICK, 1e-6);
    EXPECT_EQ(st.longest_advance, 0.125);
}

TEST_F(MainLoopTest, LockFpsAndWarpFixTheAdvance)
{
    startup_options_edit().lock_fps = 60;
    int total = 0;
    bool saw[4] = {};
    for (int i = 0; i < 60; i++) {
        int n = frame_us(1000);
        ASSERT_TRUE(n == 2 || n == 3) << "frame " << i << " ran " << n;
        saw[n] = true;
        total += n;
    }
    EXPECT_TRUE(saw[2] && saw[3]);
    EXPECT_GE(total, 128);
    EXPECT_LE(total, 129);

    startup_options_edit().lock_fps = 0;
    startup_options_edit().warp = true;
    main_loop_init(nullptr, nullptr, nullptr);
    EXPECT_EQ(frame_us(1000), 100);
}

// Unpaced (a scripted run), the pacing's sleeps take no real time and each frame
// advances by exactly its fixed step: the locked frame, or one tick without a lock.
TEST_F(MainLoopTest, UnpacedFramesTakeExactlyTheirStep)
{
    struct Case {
        double lock_fps;
        double step;
    } cases[] = {{16, 1 / 16.0}, {64, 1 / 64.0}, {0, 7813e-6}}; // a tick, to the clock's us
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lock_fps);
        vrak_set_clock_hooks(nullptr, nullptr);
        vrak_clock_go_unpaced();
        startup_options_edit().lock_fps = c.lock_fps;
        main_loop_init(nullptr, nullptr, nullptr);
        const int frames = 500;
        double start = main_loop_state().game_time;
        int ticks = 0;
        for (int i = 0; i < frames; i++) {
            double before = main_loop_state().sim_time;
            ASSERT_TRUE(main_loop_pass());
            int n = (int)std::lround((main_loop_state().sim_time - before) / TICK);
            ticks += n;
            // The loop's ticks run up to the game time, so the first frame's runs one ahead.
            if (c.lock_fps == 0 && i > 0) {
                ASSERT_EQ(n, 1) << "frame " << i;
            }
        }
        EXPECT_NEAR(main_loop_state().game_time - start, frames * c.step, 1e-6);
        EXPECT_NEAR(ticks, frames * c.step * TICK_RATE, 1);
        EXPECT_NEAR(frame_stats().shortest_advance, frame_stats().longest_advance, 1e-9);
    }
}

// The clutch shows the input tick by tick: while the key is held it is pulled in at
// once, after release it lets out 1/32 per tick.
TEST_F(MainLoopTest, EachTickTakesOnlyTheEventsDueByItsDeadline)
{
    // Pressed and released within the first tick: that tick sees the key up.
    post(KEY_C, true, 0.2);
    post(KEY_C, false, 0.4);
    ASSERT_EQ(frame_ticks(4), 4);
    EXPECT_FLOAT_EQ(racer.clutch, 4 / 32.0f);

    // Pressed in the first tick, released in the third: two ticks of letting out.
    post(KEY_C, true, 0.5);
    post(KEY_C, false, 2.5);
    ASSERT_EQ(frame_ticks(4), 4);
    EXPECT_FLOAT_EQ(racer.clutch, 2 / 32.0f);
}

TEST_F(MainLoopTest, ChannelsSumTheirBindings)
{
    bike_setup_edit().reverse_steering.selected = 0;
    post(KEY_A, true, 0.1);
    frame_ticks(2);
    EXPECT_EQ(racer.steer, 1);
    post(KEY_D, true, 0.1);
    frame_ticks(2);
    EXPECT_EQ(racer.steer, 0) << "left and right cancel";
    post(KEY_A, false, 0.1);
    post(KEY_Q, true, 0.1);
    post(KEY_E, true, 0.1);
    frame_ticks(2);
    EXPECT_EQ(racer.steer, -1);
    EXPECT_EQ(racer.lean, -1);
    EXPECT_EQ(racer.shift_request, 1);

    bike_setup_edit().reverse_steering.selected = 1;
    frame_ticks(2);
    EXPECT_EQ(racer.steer, 1);
}

TEST_F(MainLoopTest, AxisAndClutchLaws)
{
    struct {
        int reading;
        float low, high, value;
    } axes[] = {
        {0, 0.0625f, 0.9375f, 0},       {16384, 0.0625f, 0.9375f, 0.5f},
        {32767, 0.0625f, 0.9375f, 1},   {-16384, -0.0625f, -0.9375f, 0.5f},
        {16384, -0.0625f, -0.9375f, 0}, {1000, 0.5f, 0.5f, 0},
    };
    for (const auto &c : axes) {
        SCOPED_TRACE(c.reading);
        EXPECT_NEAR(axis_control_value(c.reading, c.low, c.high), c.value, 1e-5);
    }

    struct {
        float current, channel, result;
    } clutch[] = {
        {0, 0, 1 / 32.0f},                 // letting out is rate limited
        {0.5f, 0.5f, 1 - 0.5f * 8 / 7.0f}, // pulling in is immediate
        {0.99f, 0, 1},                     // stops at the target
        {1, 1, 0},                         // 1 - 8/7 clamps to 0
        {0.2f, 0.1f, 0.2f + 1 / 32.0f},
    };
    for (const auto &c : clutch) {
        SCOPED_TRACE(c.current);
        EXPECT_NEAR(clutch_from_lever(c.current, c.channel), c.result, 1e-6);
    }
}

TEST_F(MainLoopTest, StickyDabLatchesOnEachPress)
{
    bike_setup_edit().sticky_dab.selected = 1;
    const float expected[] = {1, 1, 0, 0, 1};
    for (int i = 0; i < 5; i++) {
        post(KEY_S, i % 2 == 0, 0.1);
        frame_ticks(2);
        EXPECT_EQ(racer.dab, expected[i]) << "step " << i;
    }
    bike_setup_edit().sticky_dab.selected = 0;
    post(KEY_S, true, 0.1);
    frame_ticks(2);
    EXPECT_EQ(racer.dab, 1);
    post(KEY_S, false, 0.1);
    frame_ticks(2);
    EXPECT_EQ(racer.dab, 0);
}

TEST_F(MainLoopTest, PauseStopsTheRaceAndStepWorksOnlyWhilePaused)
{
    RaceState &race = race_state_edit();
    tap(KEY_O);
    frame_ticks(2);
    EXPECT_EQ(race.frame, 2) << "step key ignored while running";

    tap(KEY_P);
    frame_ticks(2);
    EXPECT_TRUE(main_loop_state().paused);
    EXPECT_EQ(race.frame, 2);
    tap(KEY_O);
    frame_ticks(2);
    EXPECT_EQ(race.frame, 3);

    tap(KEY_P);
    frame_ticks(2);
    EXPECT_FALSE(main_loop_state().paused);
    EXPECT_EQ(race.frame, 5);
}

TEST_F(MainLoopTest, MenuFreezesTheRaceOfflineAndQuitScreenQuits)
{
    post(ESC_KEY, true, 0.1);
    post(ESC_KEY, false, 0.2);
    post(KEY_W, true, 0.3);
    frame_ticks(2);
    EXPECT_EQ(menu_current(), MENU_MAIN);
    EXPECT_EQ(race_state_edit().frame, 0);
    EXPECT_EQ(racer.throttle, 0);
    EXPECT_TRUE(main_loop_state().paused); // the ride is paused, and says so

    // Escape in a sub-menu goes back one menu; in the main menu it closes the menus
    // and the ride goes on.
    struct Back {
        int from, to;
    } backs[] = {
        {MENU_SUSPENSION, MENU_BIKE_SETUP},
        {MENU_BIKE_SETUP, MENU_MAIN},
        {MENU_CONTROLS, MENU_MAIN},
        {MENU_NEW_RACE, MENU_MAIN},
    };
    for (const Back &b : backs) {
        SCOPED_TRACE(b.from);
        menu_open(b.from);
        tap(KEY_SHIFT); // a menu that just changed takes no key in that frame
        frame_ticks(2);
        tap(ESC_KEY);
        frame_ticks(2);
        EXPECT_EQ(menu_current(), b.to);
        EXPECT_TRUE(main_loop_state().paused);
    }
    EXPECT_EQ(race_state_edit().frame, 0);

    tap(ESC_KEY);
    frame_ticks(2);
    EXPECT_EQ(menu_current(), MENU_NONE);
    EXPECT_FALSE(main_loop_state().paused);
    EXPECT_EQ(race_state_edit().frame, 2);
    EXPECT_EQ(racer.throttle, 1);

    // A pause the player chose stays when the menus close.
    tap(KEY_P);
    frame_ticks(2);
    ASSERT_TRUE(main_loop_state().paused);
    tap(ESC_KEY);
    frame_ticks(2);
    tap(ESC_KEY);
    frame_ticks(2);
    EXPECT_EQ(menu_current(), MENU_NONE);
    EXPECT_TRUE(main_loop_state().paused);
    tap(KEY_P);
    frame_ticks(2);
    EXPECT_EQ(race_state_edit().frame, 4);

    // The first key after the quit screen appears is not taken as the answer.
    menu_open(MENU_QUIT);
    tap(KEY_W);
    frame_ticks(2);
    EXPECT_FALSE(main_loop_quit_requested());
    tap(KEY_W);
    frame_ticks(2);
    EXPECT_TRUE(main_loop_quit_requested());
    main_loop_run(); // returns at once
}

TEST_F(MainLoopTest, WindowCloseEndsTheGameFromAnyView)
{
    struct Case {
        const char *what;
        bool riding, track, menu;
    } cases[] = {
        {"riding", true, true, false},
        {"watching", false, true, false},
        {"title screen", false, false, false},
        {"main menu open while riding", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        race_state_edit().kind[0] = c.riding ? LocalRider : AutoPilot;
        race_set_track_loaded(c.track);
        if (c.menu)
            menu_open(MENU_MAIN);
        else
            menu_close();
        main_loop_init(nullptr, nullptr, nullptr);
        frame_ticks(2);
        EXPECT_FALSE(main_loop_quit_requested());
        post(VRAK_CLOSE, true, 0.1);
        frame_ticks(2);
        EXPECT_TRUE(main_loop_quit_requested());
        main_loop_run(); // returns at once
    }
}

TEST_F(MainLoopTest, DigitsChooseTheCamera)
{
    camera_set_choice(3);
    post('0', true, 0.1);
    frame_ticks(2);
    EXPECT_EQ(camera_choice(), -1);

    struct {
        int digit, cameras, choice;
    } cases[] = {{0, 2, -1}, {1, 2, 0}, {5, 2, 1}, {3, 0, -1}, {9, 12, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(camera_choice_for_digit(c.digit, c.cameras), c.choice) << c.digit;
}

// Tab goes round the views (the editor's only with --editor); the free view gives
// way to the rider's own at the next frame while the player rides; the editor holds the
// race still offline. Without a track there is only the title, which Tab does not
// leave, and a track loaded leaves it for the rider's view.
TEST_F(MainLoopTest, TabGoesRoundTheViews)
{
    enum { TAB = 9 };
    // (The free view's camera would look for the bodies this bare racer lacks, so
    // the player here always rides.)
    struct Case {
        bool editor;
        ViewMode after_tab[4];
    } cases[] = {
        {false, {ChaseView, RiderView, ChaseView, RiderView}},
        {true, {EditorView, ChaseView, RiderView, EditorView}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.editor ? "with the editor" : "without the editor");
        startup_options_edit().editor = c.editor;
        main_loop_init(nullptr, nullptr, nullptr);
        frame_ticks(2);
        ASSERT_EQ(view_current(), RiderView);
        for (ViewMode expected : c.after_tab) {
            tap(TAB);
            frame_ticks(2);
            int32_t before = race_state().frame;
            frame_ticks(2);
            EXPECT_EQ(view_current(), expected) << view().name;
            EXPECT_EQ(race_state().frame - before, expected == EditorView ? 0 : 2) << view().name;
        }
    }

    race_set_track_loaded(false);
    frame_ticks(2);
    EXPECT_EQ(view_current(), TitleView);
    tap(TAB);
    frame_ticks(2);
    EXPECT_EQ(view_current(), TitleView);
    race_set_track_loaded(true);
    frame_ticks(2);
    EXPECT_EQ(view_current(), RiderView);
}

TEST(SyncScale, FollowsTheServerClock)
{
    // n = server - local - 1 ticks behind; 64 ticks are 0.5 s.
    struct {
        int server, local, catch_up;
        double scale;
    } cases[] = {
        {1001, 1000, 0, 1.0},    // in step
        {937, 1000, 0, 0.75},    // 0.5 s ahead
        {800, 1000, 0, 0.5},     // more than 1 s ahead: half speed
        {1065, 1000, 2000, 2.5}, // 0.5 s behind while catching up
        {1300, 1000, 2000, 4.0}, // capped at four times
        {1009, 1000, 0, 1.0625}, // 1/16 s behind after catching up
        {1300, 1000, 0, 1.125},  // capped at 12.5 % faster
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_NEAR(sync_scale(1.0, c.server, c.local, c.catch_up), c.scale, 1e-9);
    }
}

} // namespace

// Following another rider moves only the cameras: the slot driven here, whose false
// start and network contact rules the race applies, stays where it was, and this
// machine's inputs never reach the followed rider.
TEST_F(MainLoopTest, FollowingAnotherRiderKeepsTheDrivenSlot)
{
    enum { KEY_B = VRAK_KEY_BASE + 0x30, KEY_N = VRAK_KEY_BASE + 0x31 };
    Settings &s = settings_edit();
    s.prev_key.key_code = KEY_B;
    s.next_key.key_code = KEY_N;
    s.spy = 1;
    Racer other{};
    RaceState &race = race_state_edit();
    race.racers[1] = &other;
    race.kind[1] = AutoPilot;
    race.order[0] = {1, 3, 500};
    race.order[1] = {0, 2, 400};
    race.order_count = 2;
    ASSERT_EQ(main_loop_followed_slot(), 0);
    ASSERT_TRUE(main_loop_riding());

    tap(KEY_B);
    post(KEY_W, true, 1);
    frame_ticks(4);
    EXPECT_EQ(main_loop_followed_slot(), 1);
    EXPECT_EQ(race_state().local_slot, 0);
    EXPECT_EQ(race_state().kind[0], LocalRider);
    EXPECT_FALSE(main_loop_riding());
    EXPECT_EQ(other.throttle, 0) << "the followed rider took this machine's throttle";
    EXPECT_EQ(racer.throttle, 0) << "the driven rider took inputs while another was followed";

    tap(KEY_N);
    frame_ticks(4);
    EXPECT_EQ(main_loop_followed_slot(), 0);
    EXPECT_TRUE(main_loop_riding());
    EXPECT_GT(racer.throttle, 0);
    post(KEY_W, false, 0);
    frame_ticks(2);
    race.racers[1] = nullptr;
}
