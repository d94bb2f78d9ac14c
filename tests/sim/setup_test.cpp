// The rider's setup: its records and keys, the stability preset, what apply_setup
// writes into a racer (and when it refuses), the setup a racer starts with, and
// gear selection.
#include <cmath>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "core/game_clock.h"
#include "core/messages.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "sim/setup.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

// The exact complaint text; RefusedWhileMoving expects it word for word both in the message log
// and in the captured log output.
static const char MECHANIC[] = "Settings not applied.  Mechanic can't keep up error.";

// Every test runs inside a temporary home from TempHomeTest and starts from the same setup, clock
// and message state.
class Setup : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // bike_setup(), the refusal memory, the game clock and the message log are reached through
        // free functions without an owner, so each test resets them before it builds its racer;
        // otherwise one test's edits or a refusal window from RefusedWhileMoving would carry into
        // the next.
        bike_setup_reset();
        setup_forget_refusals();
        game_clock_reset();
        message_log_clear();
        racer = Racer{};
        // The catalogue lookup is dereferenced unchecked, so every test here needs crf450(2013) to
        // be in the catalogue; the model is copied into the racer before its default setup is
        // built from it.
        racer.model = *find_bike_model("crf450(2013)");
        set_default_racer_setup(&racer);
    }

    // Counts every message written since message_log_clear() in SetUp by reading the log's write
    // index.
    int messages_shown() const { return message_log().write_index; }

    // Captures logged output so a test can check that the mechanic's complaint was logged as well
    // as shown.
    LogCapture log;
    Racer racer;
};

TEST_F(Setup, KeysInConfigOrderWithTheirRecords)
{
    ASSERT_EQ(bike_setup_key_count(), 53);
    const char *expected[][2] = {
        {"bike", "Bike"},
        {"name", "Name"},
        {"number", "Number"},
        {"rider_texture", "Riding Gear"},
        {"wheel_texture", "Wheel Graphics"},
        {"stability", "Stability"},
        {"restricted_lock", "Restricted Lock Angle"},
        {"arcade", "Arcade Physics"},
        {"lean_indicator", "Lean Indicator"},
        {"auto_clutch_rpms", "Auto Clutch RPMs"},
        {"rider_mass_distribution", "Rider Mass Distribution"},
    };
    // Config positions of the sampled keys, paired by index with expected: position 6 is
    // "stability" and 52, the last, is "rider_mass_distribution".
    const int positions[] = {0, 1, 2, 3, 6, 7, 22, 23, 32, 33, 52};
    for (int i = 0; i < (int)(sizeof positions / sizeof positions[0]); i++) {
        SetupKey k = bike_setup_key(positions[i]);
        SCOPED_TRACE(expected[i][0]);
        ASSERT_NE(k.key, nullptr);
        EXPECT_STREQ(k.key, expected[i][0]);
        // The label is taken from the number record if there is one, otherwise from the choice
        // record, and the text record is read only when both are null.
        const char *label = k.number ? k.number->label : k.choice ? k.choice->label : k.text->label;
        EXPECT_STREQ(label, expected[i][1]);
    }
    EXPECT_EQ(bike_setup_key(53).key, nullptr);

    // Every key is found by name, numbers start inside their limits.
    for (int i = 0; i < bike_setup_key_count(); i++) {
        // Each key looked up by its own name must give back the same record pointers, not just
        // equal values.
        SetupKey k = bike_setup_key(i), found;
        ASSERT_TRUE(find_bike_setup_key(k.key, &found)) << k.key;
        EXPECT_EQ(found.number, k.number);
        EXPECT_EQ(found.choice, k.choice);
        if (k.number) {
            EXPECT_GE(k.number->value, k.number->minimum) << k.key;
            EXPECT_LE(k.number->value, k.number->maximum) << k.key;
            EXPECT_GT(k.number->step, 0) << k.key;
        }
    }
    SetupKey none;
    // "Stability" is only the label; lookup is by key, and the key "stability" differs from it
    // only in case, so lookup is case-sensitive. A null name is refused.
    EXPECT_FALSE(find_bike_setup_key("Stability", &none));
    EXPECT_FALSE(find_bike_setup_key(nullptr, &none));

    const BikeSetup &s = bike_setup();
    EXPECT_STREQ(s.bike.text(), "450sxf(2013)");
    // The bike choice offers one entry per catalogue model, and each entry must resolve through
    // find_bike_model.
    EXPECT_EQ(s.bike.choices.size(), (size_t)BIKE_MODEL_COUNT);
    for (const std::string &name : s.bike.choices)
        EXPECT_NE(find_bike_model(name.c_str()), nullptr) << name;
    EXPECT_STREQ(s.stop_wheelies.text(), "No");
    EXPECT_STREQ(s.front_brake.text(), "Antilock");
    EXPECT_STREQ(s.reverse_steering.text(), "Yes");
    // Text records hold their value in a string and carry a length limit; the rider number allows
    // at most three characters.
    EXPECT_EQ(s.name.text, "Ned Holeshot");
    EXPECT_EQ(s.number.max_length, 3u);
    EXPECT_DOUBLE_EQ(s.max_steering_force.step, 5);
    EXPECT_DOUBLE_EQ(s.rider_mass_distribution.minimum, 0.33);
}

TEST_F(Setup, StabilityPreset)
{
    // One stability input with the eight settings it drives.
    struct Case {
        double stability;
        double roll_damping, roll_limit_angle, roll_limit_factor, direct_steering;
        double slow_damping_factor, land_damping_falloff, land_damping_factor, restricted_lock;
    };
    // Inputs outside 0 to 100 act as the nearer end (-10 as 0, 250 as 100), and NaN acts as 0. At
    // 90 the values lie between the presets, e.g. direct_steering 0.5 and roll_damping 77.5.
    const Case cases[] = {
        {0, 40, 90, 0, 1, 1, 0, 1, 45},
        // Halfway between the presets for 40 and 60.
        {50, 65, 42.5, 21, 1, 1.75, 0.25, 2, 7.5},
        {100, 80, 35, 32, 0, 2, 0.25, 2, 5},
        {90, 77.5, 35, 32, 0.5, 2, 0.25, 2, 5},
        {-10, 40, 90, 0, 1, 1, 0, 1, 45},
        {250, 80, 35, 32, 0, 2, 0.25, 2, 5},
        {NAN, 40, 90, 0, 1, 1, 0, 1, 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stability);
        // Cases run back to back with no reset, so the expected values must come from the preset
        // alone and not from whatever the previous case left behind.
        apply_stability_preset(c.stability);
        const BikeSetup &s = bike_setup();
        EXPECT_DOUBLE_EQ(s.roll_damping.value, c.roll_damping);
        EXPECT_DOUBLE_EQ(s.roll_limit_angle.value, c.roll_limit_angle);
        EXPECT_DOUBLE_EQ(s.roll_limit_factor.value, c.roll_limit_factor);
        EXPECT_DOUBLE_EQ(s.direct_steering.value, c.direct_steering);
        EXPECT_DOUBLE_EQ(s.slow_damping_factor.value, c.slow_damping_factor);
        EXPECT_DOUBLE_EQ(s.land_damping_falloff.value, c.land_damping_falloff);
        EXPECT_DOUBLE_EQ(s.land_damping_factor.value, c.land_damping_factor);
        EXPECT_DOUBLE_EQ(s.restricted_lock.value, c.restricted_lock);
        // These seven settings come out the same for every stability, including the clamped and
        // NaN inputs.
        EXPECT_DOUBLE_EQ(s.leveling.value, 20);
        EXPECT_DOUBLE_EQ(s.steering_damping.value, 45);
        EXPECT_DOUBLE_EQ(s.steering_strength.value, 75);
        EXPECT_DOUBLE_EQ(s.max_steering_force.value, 400);
        EXPECT_DOUBLE_EQ(s.slow_damping_speed.value, 40);
        EXPECT_DOUBLE_EQ(s.full_lock_speed.value, 10);
        EXPECT_DOUBLE_EQ(s.restricted_lock_speed.value, 50);
    }
}

// A deliberate guard of the data a new racer starts from (the catalogue's bike and
// the setup's defaults): every rider's bike changes with these, so a change must be
// a decision and change this list with it. How the values are applied and clamped
// is checked below.
TEST_F(Setup, DefaultsAtCreation)
{
    // Read straight after set_default_racer_setup in SetUp. final_ratio is 48/13, the crf450(2013)
    // sprockets the bike tool prints as 13/48; fork_spring_rate is halfway between its value at
    // adjustment 0 (376.303, as checked below) and 913.878.
    const RacerSetup &r = racer.setup;
    EXPECT_DOUBLE_EQ(r.final_ratio, 48.0 / 13);
    EXPECT_DOUBLE_EQ(r.fork_compression, 60);
    EXPECT_DOUBLE_EQ(r.shock_rebound, 650);
    EXPECT_DOUBLE_EQ(r.fork_oil_level, 0.41667);
    EXPECT_DOUBLE_EQ(r.fork_spring_rate, (376.303 + 913.878) / 2);
    EXPECT_DOUBLE_EQ(r.rider_zdamping, 0.5);
    EXPECT_DOUBLE_EQ(r.max_dab_speed, 30);
    EXPECT_DOUBLE_EQ(r.slow_damping_speed, 0);
    // Angles are stored in radians: 0.0872665 is 5 degrees and pi/4 is 45 degrees.
    EXPECT_NEAR(r.restricted_lock, 0.0872665, 1e-7);
    EXPECT_DOUBLE_EQ(r.roll_limit_angle, M_PI / 4);
    // The stop-wheelies choice is stored as its index (2) in a bit field at
    // SETUP_STOP_WHEELIES_SHIFT, alongside the single-bit flags.
    EXPECT_EQ(r.flags, (2 << SETUP_STOP_WHEELIES_SHIFT) | SETUP_FRONT_ANTILOCK | SETUP_AUTO_ALIGN);
    EXPECT_EQ(r.flags2, 0);
}

TEST_F(Setup, AppliedValuesAreConvertedAndClamped)
{
    // Editable reference to the same shared setup. The case pointers point into it, and
    // bike_setup_reset restores values in place, so each case changes exactly one setting from the
    // defaults.
    BikeSetup &s = bike_setup_edit();
    struct Case {
        NumberSetting *setting;
        double value;
        // Pointer to member, so that one loop can read whichever RacerSetup field a case converts
        // into.
        double RacerSetup::*field;
        double expected;
    };
    // Feet per second in one mph, so 20 mph is expected as about 29.33.
    const double mph = 1.4666667;
    // Degrees become radians and are then clamped: 90 gives pi/2, 400 stops at pi, and
    // restricted_lock 60 stops at pi/4. Dab speed is clamped after the mph conversion: 2 mph
    // (2.93) rises to 7 and 200 mph (293) falls to 100. NaN leveling becomes 0; shock_rebound -50
    // halves the default 650 to 325.
    const Case cases[] = {
        {&s.roll_limit_angle, 90, &RacerSetup::roll_limit_angle, M_PI / 2},
        {&s.roll_limit_angle, 400, &RacerSetup::roll_limit_angle, M_PI},
        {&s.restricted_lock, 60, &RacerSetup::restricted_lock, M_PI / 4},
        {&s.roll_limit_factor, 99, &RacerSetup::roll_limit_factor, 64},
        {&s.slow_damping_factor, 0, &RacerSetup::slow_damping_factor, 1},
        {&s.leveling, NAN, &RacerSetup::leveling, 0},
        {&s.max_dab_speed, 20, &RacerSetup::max_dab_speed, 20 * mph},
        {&s.max_dab_speed, 2, &RacerSetup::max_dab_speed, 7},
        {&s.max_dab_speed, 60, &RacerSetup::max_dab_speed, 60 * mph},
        {&s.max_dab_speed, 200, &RacerSetup::max_dab_speed, 100},
        {&s.brake_torque, 900, &RacerSetup::brake_torque, 500},
        {&s.fork_compression_adjustment, 0, &RacerSetup::fork_compression, 30},
        {&s.fork_compression_adjustment, 100, &RacerSetup::fork_compression, 120},
        {&s.fork_rebound_adjustment, 250, &RacerSetup::fork_rebound, 64},
        {&s.shock_rebound_adjustment, -50, &RacerSetup::shock_rebound, 325},
        {&s.shock_compression_adjustment, 75, &RacerSetup::shock_compression, 800 * M_SQRT2},
        {&s.fork_spring_rate_adjustment, 0, &RacerSetup::fork_spring_rate, 376.303},
        {&s.fork_oil_level_adjustment, 100, &RacerSetup::fork_oil_level, 0.25},
        {&s.shock_spring_rate_adjustment, 150, &RacerSetup::shock_spring_rate, 5174.16},
        {&s.shock_preload_adjustment, 50, &RacerSetup::shock_preload, 0.01375},
        {&s.rider_yspring, 30, &RacerSetup::rider_yspring, 0.3},
        {&s.rider_zdamping, 130, &RacerSetup::rider_zdamping, 1},
        {&s.rider_mass_distribution, 0.9, &RacerSetup::rider_mass_distribution, 0.5},
        {&s.rider_mass_distribution, 0.4, &RacerSetup::rider_mass_distribution, 0.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting->label) + " " + std::to_string(c.value));
        bike_setup_reset();
        c.setting->value = c.value;
        // The true argument allows arcade physics; apply_setup with the setup unchanged by a
        // refusal must succeed.
        ASSERT_TRUE(apply_setup(&racer, true));
        // Tolerance grows with the expected size, e.g. about 5.2e-6 for 5174.16.
        EXPECT_NEAR(racer.setup.*c.field, c.expected, 1e-9 * (1 + fabs(c.expected)));
    }
}

TEST_F(Setup, SprocketsAndFinalRatio)
{
    struct Case {
        int stock;
        double adjustment;
        int teeth;
    };
    // The adjustment is limited to 2 teeth either way (13+5 gives 15, 13-9 gives 11), and no
    // sprocket goes below 3 (4-2 and 2+0 give 3). Fractions round down (0.5 gives 13, -0.5 gives
    // 12), and NaN gives stock minus 2.
    const Case cases[] = {
        {13, 0, 13},   {13, 2, 15},    {13, -2, 11}, {13, 5, 15}, {13, -9, 11},
        {13, 0.5, 13}, {13, -0.5, 12}, {4, -2, 3},   {2, 0, 3},   {13, NAN, 11},
    };
    for (const Case &c : cases)
        EXPECT_EQ(adjusted_sprocket(c.stock, c.adjustment), c.teeth)
            << c.stock << " " << c.adjustment;

    BikeSetup &s = bike_setup_edit();
    s.front_sprocket_adjustment.value = 1;
    s.rear_sprocket_adjustment.value = -2;
    ASSERT_TRUE(apply_setup(&racer, true));
    // Front 13+1 = 14 and rear 48-2 = 46, so the final ratio is 46/14.
    EXPECT_DOUBLE_EQ(racer.setup.final_ratio, 46.0 / 14);
}

TEST_F(Setup, FlagsFromTheChoices)
{
    BikeSetup &s = bike_setup_edit();
    s.stop_wheelies.selected = 1; // "Yes"
    s.front_brake.selected = 0;
    s.rear_brake.selected = 1;
    s.auto_shift.selected = 1;
    s.auto_dab.selected = 0;
    s.auto_align.selected = 0;
    s.arcade.selected = 1;
    ASSERT_TRUE(apply_setup(&racer, true));
    // "Yes" for stop wheelies sets both the wheelie torque cut and the stoppie front release; rear
    // antilock and auto shift come from their choices, while auto dab, auto align and front
    // antilock stay clear.
    EXPECT_EQ(racer.setup.flags, SETUP_CUT_TORQUE_IN_WHEELIE | SETUP_RELEASE_FRONT_IN_STOPPIE |
                                     SETUP_REAR_ANTILOCK | SETUP_AUTO_SHIFT);
    EXPECT_EQ(racer.setup.flags2, SETUP_ARCADE);
    // A game mode without arcade physics keeps it off whatever the setting.
    ASSERT_TRUE(apply_setup(&racer, false));
    EXPECT_EQ(racer.setup.flags2, 0);
    s.stop_wheelies.selected = 2; // "Front Only"
    // apply_setup_flags rewrites the flags only; with "Front Only", the stoppie release is the
    // only bit left inside mask 6.
    apply_setup_flags(&racer, true);
    EXPECT_EQ(racer.setup.flags & 6, SETUP_RELEASE_FRONT_IN_STOPPIE);
}

// The mechanic works on a bike at rest; asking twice within 10 s while it moves
// earns the complaint, and a refused setup changes nothing.
TEST_F(Setup, RefusedWhileMoving)
{
    BikeSetup &s = bike_setup_edit();
    s.brake_torque.value = 100;
    // Kept so the test can show that a refused setup leaves the racer's values untouched.
    RacerSetup before = racer.setup;

    // The first refusal is silent; only a second refusal within 10 s brings the complaint.
    EXPECT_FALSE(apply_setup_at_speed(&racer, 5, true));
    EXPECT_EQ(messages_shown(), 0);
    EXPECT_DOUBLE_EQ(racer.setup.brake_torque, before.brake_torque);

    // 9.5 s later, 0.2 is still above the rest limit, so this second refusal shows the complaint.
    game_clock_advance(9.5);
    EXPECT_FALSE(apply_setup_at_speed(&racer, 0.2, true));
    EXPECT_EQ(messages_shown(), 1);
    EXPECT_STREQ(message_log().lines[0], MECHANIC);
    EXPECT_TRUE(log.contains(MECHANIC));

    // Each refusal restarts the 10 s.
    game_clock_advance(9.5);
    EXPECT_FALSE(apply_setup_at_speed(&racer, 0.2, true));
    EXPECT_EQ(messages_shown(), 2);
    // 10.5 s after the previous refusal the window has passed, so this refusal is silent again.
    game_clock_advance(10.5);
    EXPECT_FALSE(apply_setup_at_speed(&racer, 0.2, true));
    EXPECT_EQ(messages_shown(), 2);

    // At rest (and at exactly the limit) it is applied without a word.
    EXPECT_TRUE(apply_setup_at_speed(&racer, 0.125, true));
    // 0.125 counts as at rest, and the value edited before the refusals now reaches the racer.
    EXPECT_DOUBLE_EQ(racer.setup.brake_torque, 100);
    EXPECT_TRUE(apply_setup(&racer, true));
    EXPECT_EQ(messages_shown(), 2);
    // A speed that is not a number is not "at rest".
    EXPECT_FALSE(apply_setup_at_speed(&racer, NAN, true));
}

TEST_F(Setup, GearSelection)
{
    // The shift request, whether the racer is crashed, and the gear expected afterwards.
    struct Step {
        int request, crashed, gear;
    };
    // A five-speed: the top gear holds, requests act on change only.
    const Step steps[] = {
        {1, 0, 1},  {1, 0, 1}, {0, 0, 1},  {1, 0, 2}, {0, 0, 2},  {1, 0, 3},  {0, 0, 3},  {1, 0, 4},
        {0, 0, 4},  {1, 0, 4}, {-1, 1, 4}, {0, 0, 4}, {-1, 0, 3}, {-1, 0, 3}, {2, 0, 3},  {0, 0, 3},
        {-1, 0, 2}, {0, 0, 2}, {-1, 0, 1}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 0},  {-1, 0, 0},
    };
    int n = 0;
    for (const Step &s : steps) {
        // Any nonzero countdown marks the racer as crashed for that request.
        racer.crash_countdown = s.crashed ? 300 : 0;
        request_shift(&racer, s.request);
        EXPECT_EQ(racer.gear, s.gear) << "step " << n;
        n++;
    }
    // A six-speed reaches its sixth gear.
    racer.model = *find_bike_model("125sx");
    racer.gear = 4;
    // Clearing the last request makes the following 1 a change, so it shifts from index 4 to 5,
    // the sixth gear.
    racer.last_shift_request = 0;
    request_shift(&racer, 1);
    EXPECT_EQ(racer.gear, 5);
}
