// The server's points series: its two files are read back by the game's own series
// reader, which must find the entrants, their places and the points the server
// counted.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/datafile.h"
#include "core/discovery.h"
#include "race/series.h"
#include "server/standings.h"
#include "tests/support/temp_home.h"

TEST(Standings, BikeNumbersAreThePlainDecimalsASeriesTakes)
{
    struct {
        const char *plate;
        int number;
    } cases[] = {{"7", 7},   {"0", 0},   {"1000000", 1000000}, {"1000001", -1},
                 {"07", -1}, {"-3", -1}, {" 7", -1},           {"7a", -1},
                 {"", -1},   {"+7", -1}, {"12345678", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(standings_number(c.plate), c.number) << c.plate;
    EXPECT_EQ(standings_number(nullptr), -1);
}

class StandingsFiles : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(copy_packed_game_data());
        data_reset();
        discover_tracks_and_demos();
    }
};

// Two races: the first has a plate that is no number, one written "030" and a
// second bike carrying number 7; the second misses entrant 5 and brings 44. Each
// race is its own round, so the series points are the places' points.
TEST_F(StandingsFiles, TheGameReadsThePlacesAndPointsBack)
{
    ServerSeries series;
    EXPECT_EQ(standings_add_race(&series, "millbrook", 0, 2, {"7", "12", "x7", "7", "030", "5"}),
              2);
    EXPECT_EQ(standings_add_race(&series, "fernbottom", 3, 1, {"12", "44", "7"}), 0);
    ASSERT_EQ(series.numbers, (std::vector<int>{7, 12, 5, 44}));
    EXPECT_EQ(standings_positions_text(series), "1 2 3 5 5 \n3 1 5 2 5 \n");

    ASSERT_TRUE(write_bytes(home + "online.series", standings_series_text(series)));
    ASSERT_TRUE(write_bytes(home + "online.series_standings", standings_positions_text(series)));
    Series read;
    ASSERT_TRUE(series_read_file("online.series", &read)) << standings_series_text(series);
    EXPECT_EQ(read.title, "Online Series");
    ASSERT_EQ(read.opponents, 4);
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.completed, 2);
    EXPECT_EQ(read.events[1].minutes, 3);
    EXPECT_EQ(read.events[1].laps, 1);
    // Race 1: 7 25, 12 22, 5 20, and 44 with the player column last (16 each, 44
    // ahead on the tie); race 2: 12 25, 44 22, 7 20, 5 and the player last.
    const int points[] = {45, 47, 38, 40};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(series_total(&read, k), points[k]) << series.numbers[k];
        EXPECT_EQ(standings_points(series, k), points[k]) << series.numbers[k];
    }

    // A server started again carries on from the files.
    ServerSeries again;
    ASSERT_TRUE(standings_from_series(read, &again));
    EXPECT_EQ(again.numbers, series.numbers);
    ASSERT_EQ(again.events.size(), 2u);
    EXPECT_EQ(again.events[1].track, "fernbottom");
    EXPECT_EQ(again.events[0].place, series.events[0].place);
    EXPECT_EQ(again.events[1].place, series.events[1].place);
    EXPECT_EQ(standings_series_text(again), standings_series_text(series));
}

// The series holds 159 numbered entrants (with the game's player, the 160 a race
// has): a 160th number is passed over, not written into a file the game refuses.
TEST(Standings, EntrantsBeyondTheRaceSlotsArePassedOver)
{
    ServerSeries series;
    std::vector<std::string> plates;
    for (int i = 0; i < 170; i++)
        plates.push_back(std::to_string(i + 1));
    EXPECT_EQ(standings_add_race(&series, "millbrook", 0, 1, plates), 11);
    EXPECT_EQ(series.numbers.size(), 159u);
}
