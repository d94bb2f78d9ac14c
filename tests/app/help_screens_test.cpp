// The key help: it lists the bindings as they stand, whatever the table holds, with
// the keys no binding changes; F1 opens and closes it; the very first start shows it
// once, until a key (which still works the menus) or its time is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/help_screens.h"
#include "app/menus.h"
#include "core/game_clock.h"
#include "core/intern.h"
#include "core/settings.h"
#include "platform/vrak.h"

namespace
{

bool has_row(const std::vector<KeyHelpRow> &rows, const std::string &action, const std::string &key)
{
    return std::any_of(rows.begin(), rows.end(),
                       [&](const KeyHelpRow &r) { return r.action == action && r.key == key; });
}

VrakEvent key_event(int code, bool pressed)
{
    VrakEvent ev{};
    ev.code = code;
    ev.pressed = pressed;
    return ev;
}

const int F1 = VRAK_KEY_BASE + 0x3B, KEY_DOWN_ARROW = VRAK_KEY_BASE + 0x150;

} // namespace

TEST(KeyHelp, ListsEveryBindingAsItStandsAndTheFixedKeys)
{
    settings_reset();
    Settings &s = settings_edit();
    s.throttle_key.key_name = intern_string("w");
    s.dab_key.key_name = intern_string("left ctrl");
    s.lean_forward_key.key_name = nullptr; // a binding with nothing on it
    std::vector<KeyHelpRow> rows = key_help_rows();
    for (int i = 0; i < settings_binding_count(); i++) {
        const KeyBinding *b = settings_binding(i);
        EXPECT_TRUE(has_row(rows, b->label, binding_text(*b))) << b->label;
    }
    EXPECT_TRUE(has_row(rows, "Throttle", "w"));
    EXPECT_TRUE(has_row(rows, "Lean Forward", "None"));
    EXPECT_TRUE(has_row(rows, "Camera follows", "hold left ctrl"));
    for (const char *key : {"Tab", "0-9", "Esc", "F1", "pause"})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const KeyHelpRow &r) {
            return r.key == key;
        })) << key;
    EXPECT_EQ(rows.size(), settings_binding_count() + key_help_fixed_keys().size() + 2);
    settings_reset();
}

TEST(KeyHelp, ShownOnceOnTheVeryFirstStartAndByF1)
{
    settings_reset();
    game_clock_reset();
    key_help_first_start();
    EXPECT_TRUE(key_help_showing());
    EXPECT_EQ(settings().key_help_shown, 1);
    // Its time runs out by itself.
    game_clock_advance(11);
    EXPECT_FALSE(key_help_showing());

    // A key closes it early and goes on to the menus; F1 is the help's own.
    settings_edit().key_help_shown = 0;
    key_help_first_start();
    ASSERT_TRUE(key_help_showing());
    EXPECT_FALSE(help_screens_key(key_event(KEY_DOWN_ARROW, true)));
    EXPECT_FALSE(key_help_showing());
    EXPECT_TRUE(help_screens_key(key_event(F1, true)));
    EXPECT_TRUE(key_help_showing());
    EXPECT_TRUE(help_screens_key(key_event(F1, false)));
    EXPECT_FALSE(help_screens_key(key_event(KEY_DOWN_ARROW, true))); // F1's help stays
    EXPECT_TRUE(key_help_showing());
    EXPECT_TRUE(help_screens_key(key_event(F1, true)));
    EXPECT_FALSE(key_help_showing());

    // Shown before (the configuration says so): not again.
    key_help_first_start();
    EXPECT_FALSE(key_help_showing());
    settings_reset();
}
