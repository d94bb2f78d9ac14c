// The race's observer tables: every table hears an event in the order the tables
// were added, members left null do nothing, and a table that finds every place
// taken is refused with a reason that names its consumer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/race_local.h"
#include "race/race_observer.h"

namespace
{

std::string heard;

void first_heard()
{
    heard += "first ";
}

void second_heard()
{
    heard += "second ";
}

TEST(RaceObservers, EveryTableHearsInTheOrderAddedAndNullMembersDoNothing)
{
    const RaceObserver first = {.name = "first", .race_started = first_heard};
    const RaceObserver silent = {.name = "silent"};
    const RaceObserver second = {.name = "second", .race_started = second_heard};
    ASSERT_TRUE(race_add_observer(&first));
    ASSERT_TRUE(race_add_observer(&silent));
    ASSERT_TRUE(race_add_observer(&second));
    // Added again, a table keeps its place and hears once.
    ASSERT_TRUE(race_add_observer(&first));
    heard.clear();
    race_tell(&RaceObserver::race_started);
    race_tell(&RaceObserver::track_loaded);
    race_tell(&RaceObserver::racer_created, 3, (const Racer *)nullptr);
    EXPECT_EQ(heard, "first second ");

    race_remove_observer(&first);
    heard.clear();
    race_tell(&RaceObserver::race_started);
    EXPECT_EQ(heard, "second ");
    race_remove_observer(&silent);
    race_remove_observer(&second);
}

TEST(RaceObservers, ATableWithoutRoomIsRefusedByItsConsumersName)
{
    int count, before;
    race_observers(&before);
    count = before;
    ASSERT_LT(count, (int)RACE_OBSERVERS);
    EXPECT_STREQ(race_observer_failure(), "");

    std::vector<std::string> names;
    for (int i = 0; i <= RACE_OBSERVERS; i++)
        names.push_back("consumer " + std::to_string(i));
    std::vector<RaceObserver> tables(names.size());
    for (size_t i = 0; i < names.size(); i++)
        tables[i].name = names[i].c_str();
    int fitted = 0;
    while (fitted < (int)tables.size() && race_add_observer(&tables[(size_t)fitted]))
        fitted++;
    ASSERT_EQ(fitted, RACE_OBSERVERS - count);

    const RaceObserver &refused = tables[(size_t)fitted];
    std::string why = race_observer_failure();
    EXPECT_NE(why.find("consumer " + std::to_string(fitted)), std::string::npos) << why;
    EXPECT_NE(why.find(std::to_string(RACE_OBSERVERS)), std::string::npos) << why;
    // A table already in the list is still replaced when the list is full.
    EXPECT_TRUE(race_add_observer(&tables[0]));
    // A table taken out makes room for the refused one.
    race_remove_observer(&tables[0]);
    EXPECT_TRUE(race_add_observer(&refused));
    const RaceObserver unnamed = {};
    EXPECT_FALSE(race_add_observer(&unnamed));
    EXPECT_NE(std::string(race_observer_failure()).find("unnamed"), std::string::npos);

    for (const RaceObserver &t : tables)
        race_remove_observer(&t);
    race_observers(&count);
    EXPECT_EQ(count, before);
}

} // namespace
