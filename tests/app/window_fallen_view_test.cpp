// The rider view of a crashed rider in a real GL window: drawn through the views'
// table as the game does, its eye draws back from behind the fallen rider to the
// chase camera's place, comes back in as the rider gets up and starts afresh at the
// next fall once the rider is seated.
#include <gtest/gtest.h>

#include <cmath>

#include "app/camera.h"
#include "app/mainloop.h"
#include "app/views.h"
#include "core/constants.h"
#include "core/game_clock.h"
#include "core/options.h"
#include "core/settings.h"
#include "race/race.h"
#include "race/race_local.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/world.h"
#include "tests/support/gl_window_test.h"

namespace
{

const int WIDTH = 320, HEIGHT = 240;

class WindowFallenView : public GlWindowTest
{
  protected:
    WindowFallenView() : GlWindowTest("Ruttmoor fallen rider test", WIDTH, HEIGHT) {}

    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (!window)
            return;
        ASSERT_TRUE(create_physics_world());
        racer = create_racer("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(racer, nullptr);
        settings_reset();
        startup_options_edit().hidden_hud = true;
        LoopState &loop = main_loop_state_edit();
        loop.frame_width = WIDTH;
        loop.frame_height = HEIGHT;
        race_clear_slots();
        RaceState &race = race_state_edit();
        race.racers[0] = racer;
        race.kind[0] = LocalRider;
        race.local_slot = 0;
        view_reset();
        game_clock_reset();
    }
    void TearDown() override
    {
        if (window) {
            race_clear_slots();
            startup_options_edit() = StartupOptions{};
            if (racer)
                destroy_racer(racer);
            destroy_physics_world();
        }
        GlWindowTest::TearDown();
    }

    // One frame of the rider view after the given game time; the outside camera's eye
    // relative to the rider: how far behind along the bike's heading, how far to the
    // side and how far above.
    struct Offset {
        float behind, side, above;
    };
    Offset draw_after(double seconds)
    {
        game_clock_advance(seconds);
        view().draw();
        const float *eye = camera_ear().eye;
        const dReal *rider = dBodyGetPosition(racer->bodies[BODY_RIDER]);
        const dReal *r = dBodyGetRotation(racer->bodies[BODY_FRAME]);
        float hx = -(float)r[2], hz = -(float)r[10];
        float h = std::hypot(hx, hz);
        hx /= h;
        hz /= h;
        float dx = eye[0] - (float)rider[0], dz = eye[2] - (float)rider[2];
        return {-(dx * hx + dz * hz), dx * hz - dz * hx, eye[1] - (float)rider[1]};
    }

    Racer *racer = nullptr;
};

} // namespace

TEST_F(WindowFallenView, DrawsBackToTheChasePlaceAndStartsAfreshAtTheNextFall)
{
    const Settings &s = settings();
    const float chase_distance = (float)s.third_person_distance.value;
    const float chase_height = (float)s.third_person_height.value;
    ASSERT_GT(chase_distance, 3 * FALL_START_DISTANCE);

    racer->crash_countdown = 300;
    Offset at_fall = draw_after(0);
    EXPECT_NEAR(at_fall.behind, FALL_START_DISTANCE, 0.05f);
    EXPECT_NEAR(at_fall.side, 0, 0.05f);

    // Drawn frame by frame: at the chase camera's place after a second, held there.
    for (int frame = 1; frame <= 20; frame++) {
        Offset o = draw_after(0.1);
        if (frame < 10)
            continue;
        EXPECT_NEAR(o.behind, chase_distance, 0.05f) << frame;
        EXPECT_NEAR(o.side, 0, 0.05f) << frame;
        EXPECT_GE(o.above, chase_height - 0.05f) << frame;
    }

    // In the crash's last second the eye comes back in, to the rider's head as the
    // rider is seated.
    racer->crash_countdown = TICK_RATE / 2;
    Offset half = draw_after(0.1);
    EXPECT_GT(half.behind, FALL_START_DISTANCE + 0.5f);
    EXPECT_LT(half.behind, chase_distance - 0.5f);
    racer->crash_countdown = 1;
    EXPECT_NEAR(draw_after(0.1).behind, FALL_START_DISTANCE, 0.05f);

    // Seated again, the rider view is the rider's own; the next fall draws back from
    // the rider's head once more, not from where the last one ended.
    racer->crash_countdown = 0;
    draw_after(0.1);
    racer->crash_countdown = 300;
    EXPECT_NEAR(draw_after(0.1).behind, FALL_START_DISTANCE, 0.05f);

    // A fall the rider view did not see (another view was shown) or a clock that
    // started again also start from the rider's head.
    for (int frame = 0; frame < 10; frame++)
        draw_after(0.1);
    EXPECT_NEAR(draw_after(5).behind, FALL_START_DISTANCE, 0.05f);
    for (int frame = 0; frame < 10; frame++)
        draw_after(0.1);
    game_clock_reset();
    EXPECT_NEAR(draw_after(0).behind, FALL_START_DISTANCE, 0.05f);
}
