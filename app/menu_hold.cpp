// Held directions in the menus. The window system's own key repeats are not passed
// on (a repeated key would toggle pause or a view), so the menus repeat a held
// arrow key or d-pad direction themselves, as a player expects when running down a
// long list or a number's bar; and the first pad's left stick moves through the
// menus like its d-pad, held or tapped.
#include <cstdlib>

#include "app/menus.h"
#include "core/constants.h"
#include "platform/vrak.h"

// The first repeat comes after this many ticks, the next ones this many apart.
static const int REPEAT_DELAY = TICK_RATE * 2 / 5;
static const int REPEAT_EVERY = TICK_RATE / 12;
// The stick counts as pushed beyond half way and as let go under a third (the gap
// keeps a stick resting near the edge from flickering).
static const int STICK_PUSHED = 16384;
static const int STICK_RELEASED = 10922;

static struct {
    int key;   // the held direction's menu key, 0 for none
    int ticks; // since it was pressed
    bool from_stick;
    VrakAxis *stick[2];
    int stick_generation = -1;
} hold;

static bool is_direction(int code)
{
    return code == KEY_UP || code == KEY_DOWN || code == KEY_LEFT || code == KEY_RIGHT;
}

void menu_hold_event(int code, bool pressed)
{
    if (!is_direction(code))
        return;
    if (pressed) {
        hold.key = code;
        hold.ticks = 0;
        hold.from_stick = false;
    } else if (code == hold.key && !hold.from_stick) {
        hold.key = 0;
    }
}

// The direction the stick points at, with the hysteresis of a held one.
static int stick_direction(GameWindow *window)
{
    int generation = vrak_device_generation();
    if (generation != hold.stick_generation) {
        // A pad plugged in since the last look: the axes can be opened now.
        hold.stick_generation = generation;
        const char *names[2] = {"joystick-a-x", "joystick-a-y"};
        for (int i = 0; i < 2; i++)
            if (!hold.stick[i] && window)
                hold.stick[i] = vrak_axis_open(window, names[i]);
    }
    int v[2] = {0, 0};
    for (int i = 0; i < 2; i++)
        if (hold.stick[i] && vrak_axis_connected(hold.stick[i]))
            v[i] = vrak_axis_read(hold.stick[i]);
    int along = std::abs(v[0]) > std::abs(v[1]) ? 0 : 1;
    int limit = hold.from_stick && hold.key ? STICK_RELEASED : STICK_PUSHED;
    if (std::abs(v[along]) < limit)
        return 0;
    if (along == 0)
        return v[0] < 0 ? KEY_LEFT : KEY_RIGHT;
    return v[1] < 0 ? KEY_UP : KEY_DOWN;
}

void menu_hold_tick(GameWindow *window, bool capturing)
{
    int stick = stick_direction(window);
    if (stick && (!hold.key || hold.from_stick) && stick != hold.key) {
        hold.key = stick;
        hold.ticks = 0;
        hold.from_stick = true;
        if (menu_current() != MENU_NONE && !capturing)
            menu_key(stick);
        return;
    }
    if (!stick && hold.from_stick)
        hold.key = 0;
    if (!hold.key || menu_current() == MENU_NONE || capturing)
        return;
    hold.ticks++;
    if (hold.ticks >= REPEAT_DELAY && (hold.ticks - REPEAT_DELAY) % REPEAT_EVERY == 0)
        menu_key(hold.key);
}

void menu_hold_close()
{
    for (VrakAxis *&axis : hold.stick) {
        if (axis)
            vrak_axis_close(axis);
        axis = nullptr;
    }
    hold.key = 0;
    hold.stick_generation = -1;
}
