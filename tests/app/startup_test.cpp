// Start-up stops before it opens a window when a consumer of the race's news finds
// no room for its observer table, and says whose table it was on standard error and
// in the log, as it tells every start-up problem.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "autopilot/pilot.h"
#include "race/race_observer.h"
#include "tests/support/temp_home.h"

namespace
{

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Refusal {
    int places_left; // for the game's own tables, which it adds in a fixed order
    const char *refused;
};

void PrintTo(const Refusal &r, std::ostream *out)
{
    *out << r.refused << " refused";
}

// The packed game data of the build, in a private home, and the race's observer
// list held by others but for a few places. One start a process: start-up is made
// to run once.
class Startup : public TempHomeTest, public testing::WithParamInterface<Refusal>
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
        unsetenv("VRAK_LOGFILE");
        // Should the start go on after all, it ends after a frame.
        setenv("VRAK_OPTIONS", "[frames:1]", 1);
        for (RaceObserver &o : others)
            o.name = "another consumer";
        int held = 0;
        while (held < RACE_OBSERVERS - GetParam().places_left &&
               race_add_observer(&others[(size_t)held]))
            held++;
    }
    void TearDown() override
    {
        pilot_uninstall();
        for (const RaceObserver &o : others)
            race_remove_observer(&o);
        TempHomeTest::TearDown();
    }

    std::vector<RaceObserver> others = std::vector<RaceObserver>(RACE_OBSERVERS);
};

TEST_P(Startup, AnObserverTableWithoutRoomStopsTheStartNamingItsConsumer)
{
    char program[] = "ruttmoor";
    char *argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    int status = game_main(1, argv);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    std::string why = std::string("race observer of ") + GetParam().refused;
    EXPECT_NE(err.find(why), std::string::npos) << err;
    std::string log = read_file(home + "lastlog.txt");
    EXPECT_NE(log.find(why), std::string::npos) << log;
    // Stopped before the window opened.
    EXPECT_EQ(log.find("GL_VERSION"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(EachConsumer, Startup,
                         testing::Values(Refusal{0, "auto pilot"}, Refusal{1, "render"},
                                         Refusal{2, "sound"}, Refusal{3, "main loop"}));

} // namespace
