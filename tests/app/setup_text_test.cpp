// The suspension menu's figures: what a setup value means on the chosen bike.
#include <gtest/gtest.h>

#include "app/setup_text.h"
#include "core/bike_setup.h"
#include "sim/catalogue.h"

TEST(SetupText, SuspensionFiguresForTheMenu)
{
    // Reset first: each expected figure assumes the default adjustments, and a setup left by
    // another test would change them.
    bike_setup_reset();
    BikeSetup &s = bike_setup_edit();
    const BikeModel *m = find_bike_model("crf450(2013)");
    ASSERT_NE(m, nullptr);
    char text[32];
    // A true result means the adjustment has a physical figure, written into the buffer within the
    // size passed.
    ASSERT_TRUE(setup_physical_text(m, &s.fork_spring_rate_adjustment, text, sizeof text));
    EXPECT_STREQ(text, "0.480 kg/mm"); // (376.303 + 913.878) / 2 × 0.000744...
    ASSERT_TRUE(setup_physical_text(m, &s.fork_oil_level_adjustment, text, sizeof text));
    EXPECT_STREQ(text, "101.60 mm");
    ASSERT_TRUE(setup_physical_text(m, &s.shock_preload_adjustment, text, sizeof text));
    EXPECT_STREQ(text, "4.19 mm");
    EXPECT_NEAR(shock_spring_kg_per_mm(m, 1), 5174.16 * 0.001488163945, 1e-12);
    EXPECT_NEAR(fork_preload_mm(m, 1), 0.08333 * 304.8, 1e-9);
    // Brake torque has no figure for the menu, so the call returns false.
    EXPECT_FALSE(setup_physical_text(m, &s.brake_torque, text, sizeof text));

    // Sprockets show the teeth the adjustment gives.
    s.rear_sprocket_adjustment.value = -2;
    // The text follows the value just set, so -2 gives 46.00 teeth.
    ASSERT_TRUE(setup_physical_text(m, &s.rear_sprocket_adjustment, text, sizeof text));
    EXPECT_STREQ(text, "46.00 teeth");
}
