// Hostile demos, kept as regression inputs under tests/fuzz/regressions/demo/ (made
// on the fuzz harness's small track "t", played here on the packed default track):
// frame numbers at the limits of 32 bits and a track outside the data folders; and
// a bike flung beyond what the physics can integrate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/replay.h"
#include "sim/racer.h"
#include "tests/race/packed_track.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

namespace
{

class HostileDemo : public PackedTrackTest
{
  protected:
    // The regression demo with its track line pointed at the packed track.
    std::string install(const char *name)
    {
        std::string bytes =
            read_file(std::string(RUTTMOOR_SOURCE_DIR) + "/tests/fuzz/regressions/demo/" + name);
        EXPECT_FALSE(bytes.empty()) << name;
        size_t line2 = bytes.find('\n') + 1;
        size_t end2 = bytes.find('\n', line2);
        if (bytes.compare(line2, end2 - line2, "t") == 0)
            bytes.replace(line2, end2 - line2, "fernbottom");
        EXPECT_TRUE(write_bytes(data + "demos/" + name + ".qkdemo", bytes));
        return std::string("@demos/") + name + ".qkdemo";
    }
    // Plays it for a second of race time; false when it does not open.
    bool play(const char *name)
    {
        const char *track = nullptr;
        if (!open_demo_file(install(name).c_str(), &track))
            return false;
        int lineup[RACER_SLOTS] = {};
        EXPECT_TRUE(new_race(
            {.track = PACKED_TRACK, .lineup = lineup, .laps = 1, .skill = 1, .play_demo = true}));
        for (int i = 0; i < 128; i++)
            game_step();
        return true;
    }
};

} // namespace

TEST_F(HostileDemo, FrameNumbersOutsideADayOfRacingAreRefusedOnRead)
{
    LogCapture log;
    // A block stamped 2^31 - 1: the race clock is never set to it.
    ASSERT_TRUE(play("block_frame_int_max"));
    EXPECT_TRUE(log.contains("Demo block at frame 2147483647: end of demo"));
    EXPECT_GE(race_state().frame, 0);
    EXPECT_LE(race_state().frame, REPLAY_FRAME_MAX);

    // An entry stamped 2^31 - 1 never reaches the history; the others do.
    ASSERT_TRUE(play("entry_frame_int_max"));
    int with_states = 0;
    for (int s = 0; s < RACER_SLOTS; s++) {
        int32_t newest = history_newest_frame(s);
        EXPECT_LE(newest, REPLAY_FRAME_MAX) << "slot " << s;
        with_states += newest >= 0;
    }
    EXPECT_GT(with_states, 0);

    // A start frame of -2^31 in the header: the demo is not played.
    log.clear();
    EXPECT_FALSE(play("start_frame_int_min"));
    EXPECT_TRUE(log.contains("Demo header numbers out of range (0 3 -2147483648)"));
    EXPECT_TRUE(log.contains("Bad demo header"));
}

TEST_F(HostileDemo, ATrackOutsideTheDataFoldersIsRefused)
{
    LogCapture log;
    EXPECT_FALSE(play("track_parent_dir"));
    EXPECT_TRUE(log.contains("Demo track '../t' refused"));
}

TEST_F(HostileDemo, ABikeFlungOutOfThePhysicsRangeStopsTheRaceNotTheGame)
{
    int lineup[RACER_SLOTS] = {LINEUP_AUTO_PILOT, LINEUP_AUTO_PILOT};
    ASSERT_TRUE(new_race({.track = PACKED_TRACK, .lineup = lineup, .laps = 1, .skill = 1}));
    for (int i = 0; i < 10; i++)
        game_step();
    const RaceState &race = race_state();
    ASSERT_NE(race.racers[1], nullptr);
    message_log_clear();
    dBodySetLinearVel(race.racers[1]->bodies[BODY_FRAME], NAN, 0, 1e30);
    int32_t frame = race.frame;
    game_step();
    game_step();
    EXPECT_TRUE(race.stopped);
    EXPECT_EQ(race.frame, frame);
    bool told = false;
    for (const auto &line : message_log().lines)
        told = told || strstr(line, "The physics went out of range: the race was stopped");
    EXPECT_TRUE(told);

    // The next race runs again.
    ASSERT_TRUE(new_race({.track = PACKED_TRACK, .lineup = lineup, .laps = 1, .skill = 1}));
    EXPECT_FALSE(race.stopped);
    game_step();
    EXPECT_EQ(race.frame, 1);
}
