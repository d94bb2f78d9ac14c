// The front-end menus: the open menu and its selected item, the key handler, and the
// interactive capture of a control binding. Until text drawing exists the pages are
// not drawn; the main menu's "Quit" item and the quit screen, and "New Race" with
// its "Start", work by keys, so the program can be left and a race ridden.
#include "app/menus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/mainloop.h"
#include "core/common.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/client.h"
#include "race/race.h"
#include "platform/vrak.h"

enum {
    KEY_ENTER = VRAK_KEY_BASE + 0x1C,
    KEY_PAD_ENTER = VRAK_KEY_BASE + 0x11C,
    KEY_UP = VRAK_KEY_BASE + 0x148,
    KEY_DOWN = VRAK_KEY_BASE + 0x150,
    KEY_LEFT = VRAK_KEY_BASE + 0x14B,
    KEY_RIGHT = VRAK_KEY_BASE + 0x14D,
    MAIN_MENU_ITEMS = 9,
    MAIN_MENU_NEW_RACE = 0,
    MAIN_MENU_QUIT = 8,
    NEW_RACE_ITEMS = 47,
    NEW_RACE_BACK = 0,
    NEW_RACE_START = 1,
    NEW_RACE_RECORD = 3,
    NEW_RACE_SKILL = 4,
    NEW_RACE_MINUTES = 5,
    NEW_RACE_LAPS = 6,
    NEW_RACE_FIRST_GATE = 7,
};

struct CaptureAxis {
    const char *name; // interned
    VrakAxis *axis;
};

static struct {
    int current = MENU_NONE;
    int selected;
    bool changed;
    KeyBinding *capture; // binding being learnt, or null
    std::vector<CaptureAxis> capture_axes;
} menus;

int menu_current()
{
    return menus.current;
}

void menu_open(int index)
{
    menus.current = index;
    menus.selected = 0;
}

void menu_close()
{
    menus.current = MENU_NONE;
    menus.selected = 0;
}

void menu_select(int item)
{
    menus.selected = item;
}

int menu_selected()
{
    return menus.selected;
}

bool menu_changed()
{
    return menus.changed;
}

void menu_set_changed(bool changed)
{
    menus.changed = changed;
}

// New Race "Start": the grid from the gate choices, the race length and skill from
// the menu's settings; the grid then turns by --rotate-lineup for the next start.
static void start_new_race()
{
    menu_close();
    Settings &s = settings_edit();
    static int lineup[RACER_SLOTS];
    for (int i = 0; i < RACER_SLOTS; i++)
        lineup[i] = i < GATE_SLOTS ? s.slots[i].selected : 0;
    if (net_connected())
        net_disconnect();
    net_reset();
    new_race(lineup, false, s.record.selected != 0, (int)(s.minutes.value * 60 / TICK),
             (int)s.laps.value, s.skill.selected);
    int r = startup_options().rotate_lineup;
    for (int i = 0; i < GATE_SLOTS; i++) {
        int from = ((i - r) % RACER_SLOTS + RACER_SLOTS) % RACER_SLOTS;
        s.slots[i].selected = lineup[from];
    }
}

// Up and down move through a menu's items, Enter activates the selected one.
static bool move_selection(int code, int items)
{
    if (code == KEY_UP && menus.selected > 0)
        menus.selected--;
    else if (code == KEY_DOWN && menus.selected < items - 1)
        menus.selected++;
    else
        return false;
    return true;
}

static bool is_enter(int code)
{
    return code == KEY_ENTER || code == KEY_PAD_ENTER;
}

// A choice item: "right" and Enter select the next choice, "left" the previous one,
// both wrapping round.
static void change_choice(ChoiceSetting *c, int code)
{
    int n = (int)c->choices.size();
    if (n <= 0)
        return;
    if (code == KEY_RIGHT || is_enter(code))
        c->selected = (c->selected + 1) % n;
    else if (code == KEY_LEFT)
        c->selected = (c->selected + n - 1) % n;
}

// A number item: "left" and "right" move it by one step within its range.
static void change_number(NumberSetting *v, int code)
{
    int sign = code == KEY_RIGHT ? 1 : code == KEY_LEFT ? -1 : 0;
    v->value = std::clamp(v->value + sign * v->step, v->minimum, v->maximum);
}

// The New Race page's settings: record, skill, minutes, laps and the forty gates.
static void new_race_item_key(int item, int code)
{
    Settings &s = settings_edit();
    if (item == NEW_RACE_RECORD)
        change_choice(&s.record, code);
    else if (item == NEW_RACE_SKILL)
        change_choice(&s.skill, code);
    else if (item == NEW_RACE_MINUTES)
        change_number(&s.minutes, code);
    else if (item == NEW_RACE_LAPS)
        change_number(&s.laps, code);
    else if (item >= NEW_RACE_FIRST_GATE && item < NEW_RACE_FIRST_GATE + (int)GATE_SLOTS)
        change_choice(&s.slots[item - NEW_RACE_FIRST_GATE], code);
}

void menu_key(int code)
{
    // A key that just switched menus must not act on the new one as well.
    if (menus.changed)
        return;
    switch (menus.current) {
    case MENU_MAIN:
        if (move_selection(code, MAIN_MENU_ITEMS) || !is_enter(code))
            break;
        if (menus.selected == MAIN_MENU_QUIT || menus.selected == MAIN_MENU_NEW_RACE) {
            menu_open(menus.selected == MAIN_MENU_QUIT ? MENU_QUIT : MENU_NEW_RACE);
            menus.changed = true;
        }
        break;
    case MENU_NEW_RACE:
        if (move_selection(code, NEW_RACE_ITEMS))
            break;
        if (!is_enter(code) || menus.selected > NEW_RACE_START) {
            new_race_item_key(menus.selected, code);
            break;
        }
        if (menus.selected == NEW_RACE_BACK) {
            menu_open(MENU_MAIN);
            menus.changed = true;
        } else if (menus.selected == NEW_RACE_START) {
            start_new_race();
            menus.changed = true;
        }
        break;
    case MENU_QUIT:
        // "esc" never gets here: the main loop closes the menu with it.
        if (code != ESC_KEY && code != MENU_DRAG)
            main_loop_request_quit();
        break;
    default:
        break;
    }
}

// The menu pages are drawn with the text module, which does not exist yet.
void draw_menus() {}

// Item rectangles come with the drawing; until then nothing is under the pointer.
int menu_item_at(int x, int y)
{
    (void)x;
    (void)y;
    return -1;
}

static void close_capture_axes()
{
    for (const CaptureAxis &c : menus.capture_axes)
        if (c.axis)
            vrak_axis_close(c.axis);
    menus.capture_axes.clear();
}

static void end_capture()
{
    close_capture_axes();
    menus.capture = nullptr;
    if (startup_options().debug >= 1)
        vrak_log("Done watching pots\n");
}

void binding_capture_start(GameWindow *window, KeyBinding *binding)
{
    if (menus.capture)
        end_capture();
    bool debug = startup_options().debug >= 1;
    if (debug)
        vrak_log("Watching pots\n");
    for (const std::string &name : vrak_axis_names(window)) {
        VrakAxis *axis = vrak_axis_open(window, name.c_str());
        if (debug)
            vrak_log("\t%.200s %s\n", name.c_str(), axis ? "Ok" : "Failed");
        if (!axis)
            continue;
        // A stick held off-centre at the start would win at once: leave it out.
        if (std::abs(vrak_axis_read(axis)) > 16384) {
            vrak_axis_close(axis);
            if (debug)
                vrak_log("\t%.200s Ignored (not centered)\n", name.c_str());
            continue;
        }
        menus.capture_axes.push_back({intern_string(name.c_str()), axis});
    }
    menus.capture = binding;
}

bool binding_capture_active()
{
    return menus.capture != nullptr;
}

void binding_capture_cancel()
{
    if (menus.capture)
        end_capture();
}

void binding_capture_key(GameWindow *window, int code)
{
    if (!menus.capture)
        return;
    if (code == ESC_KEY) {
        end_capture();
        return;
    }
    // Characters have no name and cannot be bound; the capture goes on.
    char name[256];
    if (!vrak_key_name(window, code, name, sizeof name))
        return;
    KeyBinding *b = menus.capture;
    b->key_name = intern_string(name);
    b->key_code = code;
    b->axis_name = nullptr;
    if (b->axis) {
        vrak_axis_close(b->axis);
        b->axis = nullptr;
    }
    end_capture();
}

void binding_capture_axes()
{
    if (!menus.capture)
        return;
    int best = -1;
    double best_value = 0;
    for (int i = 0; i < (int)menus.capture_axes.size(); i++) {
        double v = vrak_axis_read(menus.capture_axes[i].axis) / 32768.0;
        if (best < 0 || std::fabs(v) > std::fabs(best_value)) {
            best = i;
            best_value = v;
        }
    }
    if (best < 0 || std::fabs(best_value) <= 0.5)
        return;
    KeyBinding *b = menus.capture;
    if (b->axis)
        vrak_axis_close(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = menus.capture_axes[best].name;
    b->axis = menus.capture_axes[best].axis;
    // The bound axis now belongs to the binding, not to the capture list.
    menus.capture_axes[best].axis = nullptr;
    // A dead zone of 1/16 of the travel around the centre, full on at 15/16.
    b->axis_low = best_value > 0 ? 0.0625f : -0.0625f;
    b->axis_high = best_value > 0 ? 0.9375f : -0.9375f;
    end_capture();
}
