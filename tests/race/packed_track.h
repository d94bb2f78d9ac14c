// A fixture for race tests on the packed default track: a private home with the
// game data and the physics world. What a test's races leave behind is freed when it
// ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/settings.h"
#include "race/demo.h"
#include "race/race.h"
#include "sim/world.h"
#include "tests/support/temp_home.h"
#include "track/track.h"

// The packed default track, as the tests' races name it.
constexpr const char *PACKED_TRACK = "fernbottom";

class PackedTrackTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(copy_packed_game_data());
        data_reset();
        ASSERT_TRUE(create_physics_world());
        race_clear_slots();
    }
    void TearDown() override
    {
        stop_demo_files();
        free_racers();
        free_track();
        race_set_track_loaded(false);
        destroy_physics_world();
        TempHomeTest::TearDown();
    }
};
