#include <cstdint>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/game_clock.h"
#include "core/grow_array.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/random.h"

namespace
{

TEST(GameMessage, RingKeepsShortenedLinesAndWraps)
{
    message_log_clear();
    game_clock_reset();
    message_log_set_max_visible(5);

    std::string long_line(128, 'a');
    game_message(long_line.c_str());
    EXPECT_EQ(strlen(message_log().lines[0]), 127u);

    for (int i = 1; i < 1000; i++)
        game_message(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(message_log().write_index, 0);
    game_message("the 1001st");
    EXPECT_STREQ(message_log().lines[0], "the 1001st");
    EXPECT_STREQ(message_log().lines[1], "line 1");
    EXPECT_EQ(message_log().write_index, 1);
    EXPECT_EQ(message_log().visible, 5);
}

TEST(GameMessage, LinesExpireOneAtATime)
{
    message_log_clear();
    game_clock_reset();
    message_log_set_max_visible(5);
    game_message("one");
    game_message("two\n");
    EXPECT_EQ(message_log().visible, 2);
    EXPECT_STREQ(message_log().lines[1], "two\n");

    message_log_expire(1.5); // before the 2 s expiry
    EXPECT_EQ(message_log().visible, 2);
    message_log_expire(2.5); // one goes, the next waits 5 s more
    EXPECT_EQ(message_log().visible, 1);
    message_log_expire(7.0);
    EXPECT_EQ(message_log().visible, 1);
    message_log_expire(7.6);
    EXPECT_EQ(message_log().visible, 0);
}

TEST(InternString, EqualTextsShareOneCopy)
{
    char buf[] = "fernbottom";
    const char *a = intern_string(buf);
    buf[0] = 'F';
    const char *b = intern_string("fernbottom");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "fernbottom");
    EXPECT_NE(intern_string(buf), a);
}

TEST(Random, IsTheStandardMersenneTwister)
{
    // The 10000th draw after the standard seed 5489 is a published check value.
    random_seed(5489);
    uint32_t v = 0;
    for (int i = 0; i < 10000; i++)
        v = random_u32();
    EXPECT_EQ(v, 4123659995u);
}

// The gate times and line points grow one at a time for a whole race: every item
// stays, in order, the memory held is never more than twice what is used, and a
// finished array (a line kept for the rest of the session) holds no spare room.
TEST(GrowArray, KeepsEveryItemAndFinishesWithoutSpareRoom)
{
    GrowArray<int> a;
    for (int i = 0; i < 1000; i++) {
        a.push(i * 3);
        ASSERT_EQ(a.size(), (size_t)i + 1);
        ASSERT_LE(a.items.capacity(), std::max<size_t>(16, 2 * a.size()));
    }
    a.finish();
    ASSERT_EQ(a.size(), 1000u);
    EXPECT_EQ(a.items.capacity(), a.size());
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(a[i], i * 3) << i;
}

} // namespace
