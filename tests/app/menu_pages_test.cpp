// The New Race page as a new player finds it: gate 1 is the player's, computer
// riders behind; with no gate set to Human the page says the race will be watched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/menus.h"
#include "core/settings.h"

TEST(NewRacePage, AGridToRideAndALineWhenNobodyRides)
{
    settings_reset();
    const Settings &s = settings();
    EXPECT_EQ(s.slots[0].selected, 1); // Human
    for (int i = 1; i < GATE_SLOTS; i++)
        EXPECT_EQ(s.slots[i].selected, i < DEFAULT_GRID ? 2 : 0) << "gate " << i + 1;

    struct Case {
        const char *what;
        int human_gate; // -1: none
        bool warned;
    } cases[] = {
        {"gate 1 human", 0, false},
        {"only the last gate human", GATE_SLOTS - 1, false},
        {"nobody rides", -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Settings &e = settings_edit();
        for (int i = 0; i < GATE_SLOTS; i++)
            e.slots[i].selected = i == c.human_gate ? 1 : 2;
        MenuPage page;
        build_menu_page(MENU_NEW_RACE, &page);
        bool warned = std::any_of(page.labels.begin(), page.labels.end(), [](const MenuLabel &l) {
            return l.text == "No gate is set to Human: you will watch this race";
        });
        EXPECT_EQ(warned, c.warned);
        // Start stays where the keys find it, below the line when there is one.
        ASSERT_GT(page.items.size(), 7u);
        EXPECT_EQ(page.items[1].text, "Start");
        for (size_t i = 1; i < 7; i++)
            EXPECT_LT(page.items[i].top + 1, page.items[7].top) << "item " << i;
    }
    settings_reset();
}
