// The key help and the results screen: when each shows and which keys close it.
// Both are drawn after the HUD; the menus are drawn over them.
#include "app/help_screens.h"

#include "app/menus.h"
#include "app/views.h"
#include "core/constants.h"
#include "core/game_clock.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "render/hud_text.h"
#include "track/track.h"

enum {
    KEY_F1 = VRAK_KEY_BASE + 0x3B,
};

// How long the first start's key help stays, and how long the results screen
// ignores keys (a rider still pressing the throttle over the line must see it).
static const double FIRST_HELP_SECONDS = 10;
static const double FINISH_HOLD_SECONDS = 1.5;

static struct {
    bool help_open;          // F1 opened it
    double first_help_until; // the first start's key help, by the game clock
    bool finish_closed;      // this race's results screen was closed
    double finish_since;     // when it was first drawn, by the game clock; < 0 not yet
} screens = {false, 0, false, -1};

std::vector<KeyHelpRow> key_help_fixed_keys()
{
    const Settings &s = settings();
    return {
        {"Next view", "Tab"},
        {"Track cameras (0: free)", "0-9"},
        {"Camera follows", "hold " + binding_text(s.dab_key)},
        {"Menu, back one menu", "Esc"},
        {"Pause", binding_text(s.pause_key)},
        {"This help", "F1"},
        {"Full screen or window", "Alt+Enter"},
    };
}

std::vector<KeyHelpRow> key_help_rows()
{
    std::vector<KeyHelpRow> rows;
    rows.push_back({"Controls", ""});
    for (int i = 0; i < settings_binding_count(); i++) {
        const KeyBinding *b = settings_binding(i);
        rows.push_back({b->label, binding_text(*b)});
    }
    rows.push_back({"Fixed keys", ""});
    for (const KeyHelpRow &r : key_help_fixed_keys())
        rows.push_back(r);
    return rows;
}

void key_help_first_start()
{
    Settings &s = settings_edit();
    if (s.key_help_shown)
        return;
    s.key_help_shown = 1;
    screens.first_help_until = game_clock() + FIRST_HELP_SECONDS;
}

bool key_help_showing()
{
    return screens.help_open || game_clock() < screens.first_help_until;
}

void key_help_draw()
{
    std::string title = std::string("Keys (") + settings().key_layout.text() + " layout)";
    draw_key_help(title.c_str(), key_help_rows(),
                  "F1 shows or hides this help - Customize Controls changes the keys");
}

void finish_screen_race_started()
{
    screens.finish_closed = false;
    screens.finish_since = -1;
}

static FinishScreen finish_screen()
{
    const char *name = track_long_name();
    return hud_finish_screen(race_state(), name);
}

bool finish_screen_showing()
{
    // A race someone rode from here; a race only watched keeps to the table.
    const RaceState &race = race_state();
    int slot = race.local_slot;
    bool ridden = slot >= 0 && slot < RACER_SLOTS && race.kind[slot] == LocalRider;
    return ridden && !screens.finish_closed && view().race && finish_screen().shown;
}

void finish_screen_draw(int followed_slot)
{
    FinishScreen screen = finish_screen();
    if (screens.finish_since < 0) {
        screens.finish_since = game_clock();
        // The log keeps what the screen said, for the player and for scripted runs.
        vrak_log("Results screen: %.300s\n", screen.title.c_str());
        for (const FinishRow &r : screen.rows)
            vrak_log("Results screen row: %s | %.7s | %.63s | %.60s | %s | %s | %s | %s\n",
                     r.position.c_str(), r.number.c_str(), r.name.c_str(), r.bike.c_str(),
                     r.laps.c_str(), r.total.c_str(), r.best.c_str(), r.gap.c_str());
    }
    draw_finish_screen(screen, followed_slot, "Press Enter to go on");
}

bool help_screens_key(const VrakEvent &ev)
{
    if (ev.code == KEY_F1) {
        if (ev.pressed) {
            screens.help_open = !key_help_showing();
            screens.first_help_until = 0;
        }
        return true;
    }
    if (!ev.pressed || ev.code < VRAK_KEY_BASE)
        return false;
    // The first start's help goes at the first key, which still works the menu.
    screens.first_help_until = 0;
    if (menu_current() == MENU_NONE && finish_screen_showing() && screens.finish_since >= 0 &&
        game_clock() - screens.finish_since >= FINISH_HOLD_SECONDS) {
        screens.finish_closed = true;
        return true;
    }
    return false;
}
