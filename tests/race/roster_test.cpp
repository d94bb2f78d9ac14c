// The computer riders' roster against the packed game data: every texture a roster
// rider names is one the data tools made, and a pack shows riders that look apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "core/datafile.h"
#include "race/roster.h"
#include "tests/support/temp_home.h"

namespace
{

class Roster : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(copy_packed_game_data());
    }
};

// A name that does not load falls back to the default red jersey and white helmet
// without a word, which is how every computer rider once came to look the same.
TEST_F(Roster, EveryTextureARiderNamesIsInTheGameData)
{
    for (int i = 0; i < ROSTER_SIZE; i++) {
        const RosterEntry &e = roster_entry(i);
        for (const char *name :
             {e.rider_texture, e.head_texture, e.bike_texture, e.wheel_texture}) {
            if (!*name)
                continue; // the bike's default
            DataFile *f = data_open(name, "rb");
            EXPECT_NE(f, nullptr) << "rider " << e.number << ": " << name;
            if (f)
                data_close(f);
        }
    }
}

TEST_F(Roster, NoTwoRidersLookAlike)
{
    std::set<std::pair<std::string, std::string>> gear;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> looks;
    for (int i = 0; i < ROSTER_SIZE; i++) {
        const RosterEntry &e = roster_entry(i);
        gear.insert({e.rider_texture, e.head_texture});
        looks.insert({e.rider_texture, e.head_texture, e.bike, e.bike_texture});
    }
    EXPECT_GE(gear.size(), 8u);
    // No two riders of the roster look alike: gear, bike and livery together.
    EXPECT_EQ(looks.size(), (size_t)ROSTER_SIZE);
}

} // namespace
