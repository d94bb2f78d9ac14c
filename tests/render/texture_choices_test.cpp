// The graphics choice lists built from the data names, and the animation clock.
#include <gtest/gtest.h>

#include "render/texture_cache.h"
#include "tests/support/temp_home.h"

class TextureChoices : public TempHomeTest
{
};

TEST_F(TextureChoices, ListsFollowTheDataNames)
{
    // Of these files, the expectations below keep only the red, scrambled blue and gear/green
    // pictures. The _norm and _spec maps, the text file, the other prefix and the name with a
    // leading x all stay out of the list.
    for (const char *name :
         {"rider_body-red.png", "rider_body-blue.png.scram", "rider_body-red_norm.png",
          "rider_body-x_spec.png.scram", "gear/rider_body-green.png", "rider_body-notes.txt",
          "wheels-gold.png", "xrider_body-odd.png"})
        ASSERT_TRUE(write_bytes(data + name, "x"));
    std::vector<std::string> paths, labels;
    list_texture_choices("rider_body-", &paths, &labels);
    // Paths follow the empty default in sorted order, with the scramble suffix dropped. Each label
    // is the part after the prefix, without its extension.
    EXPECT_EQ(paths, (std::vector<std::string>{"", "@gear/rider_body-green.png",
                                               "@rider_body-blue.png", "@rider_body-red.png"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"default", "green", "blue", "red"}));
    // With no match both lists hold only the default, so each call replaces what the vectors held.
    list_texture_choices("helmet-", &paths, &labels);
    EXPECT_EQ(paths, (std::vector<std::string>{""}));
    EXPECT_EQ(labels, (std::vector<std::string>{"default"}));
}

TEST(Animation, StepsOfTheSequence)
{
    // Three entries of 10 ticks each.
    struct Case {
        int tick, start;
        bool looping;
        int step;
    };
    // With 10 ticks per entry the step is (tick - start) / 10. Without looping it stops at the
    // last entry, so tick 500 gives 2. With looping it wraps modulo 3: tick 45 gives 4 % 3 = 1,
    // and tick 35 from 20 gives 15 / 10 = 1. A tick before the start gives 0.
    const Case cases[] = {
        {0, 0, false, 0},  {9, 0, false, 0},   {10, 0, false, 1},
        {29, 0, false, 2}, {500, 0, false, 2}, {30, 0, true, 0},
        {45, 0, true, 1},  {5, 20, false, 0},  {35, 20, true, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(animation_step(c.tick, c.start, 10, 3, c.looping), c.step)
            << "tick " << c.tick << " from " << c.start;
}
