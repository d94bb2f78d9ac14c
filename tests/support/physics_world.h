// The physics tests' fixture: a private home and game-data folder (TempHomeTest)
// with the physics world made for every test and its ODE message count starting
// from zero, racers made through it freed before the world goes, and the packed
// game data copied in for the tests that need the part shapes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/world.h"
#include "tests/support/temp_home.h"

class PhysicsWorldTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(create_physics_world());
        physics_reset_message_count();
    }
    void TearDown() override
    {
        for (Racer *r : made)
            destroy_racer(r);
        made.clear();
        destroy_physics_world();
        TempHomeTest::TearDown();
    }

    // A racer that is destroyed with the world; null when it cannot be made.
    Racer *make_racer(const char *bike = "crf450(2013)", int slot = 0, const char *plate = "1")
    {
        Racer *r = create_racer(bike, slot, plate, nullptr, nullptr, nullptr, nullptr);
        if (r)
            made.push_back(r);
        return r;
    }

    // The packed game data in the data folder: the part shapes that meet the ground
    // when a bike lies down and keep a fallen rider on it.
    void use_game_data() { ASSERT_TRUE(copy_packed_game_data()); }

    std::vector<Racer *> made;
};
