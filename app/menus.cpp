// The front-end menus: one open menu (or none) with one selected item. Each key
// press, click or drag goes to the open menu's page as it stands at that moment
// (built by app/menu_pages.cpp); the item kinds react to it here: buttons run
// their action, choices step and wrap, numbers step and clamp and follow the
// pointer along their bar, text items edit with a cursor, binding rows start the
// capture. Drawing lays the page on a 4:3 panel of text lines centred in the window
// and remembers each item's rectangle in pixels for the pointer.
#include "app/menus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/mainloop.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "render/text.h"
#include "version.h"

// How far beyond either end of a number's bar a click or drag still counts (pixels).
static const float BAR_SLACK_PIXELS = 15;
// A box's frame, and the distance between item rows, in text lines.
static const float FRAME = 0.125f;

struct PixelRect {
    float x0, y0, x1, y1;
    float bar_x0, bar_x1; // a number item's bar
};

static struct {
    int current = MENU_NONE;
    int selected;
    bool changed;
    int list_page;
    size_t cursor; // text cursor of the selected text item
    int cursor_item;
    std::string reply;
    // Where the last drawn page put its items, for the pointer.
    int drawn_menu = MENU_NONE;
    std::vector<PixelRect> rects;
} menus;

int menu_current()
{
    return menus.current;
}

void menu_open(int index)
{
    if (index != menus.current)
        menus.reply.clear();
    menus.current = index;
    menus.selected = 0;
    menus.cursor_item = -1;
    menus.rects.clear();
    menus.drawn_menu = MENU_NONE;
}

void menu_close()
{
    binding_capture_cancel();
    menu_open(MENU_NONE);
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

int menu_list_page()
{
    return menus.list_page;
}

void menu_set_list_page(int page)
{
    menus.list_page = std::max(page, 0);
}

void menu_reply(const char *text)
{
    menus.reply = text ? text : "";
}

const std::string &menu_reply_text()
{
    return menus.reply;
}

std::string binding_text(const KeyBinding &b)
{
    if (binding_capture_target() == &b)
        return "<<PRESS A KEY>>";
    if (b.key_name)
        return b.key_name;
    if (b.axis_name)
        return std::string(b.axis_name) + (b.axis_high >= 0 ? " (Positive)" : " (Negative)");
    return "None";
}

int menu_pad_code(int code)
{
    const char *role = vrak_pad_button_role(code);
    if (!role)
        return code;
    static const struct {
        const char *role;
        int code;
    } roles[] = {
        {"dpup", KEY_UP}, {"dpdown", KEY_DOWN}, {"dpleft", KEY_LEFT}, {"dpright", KEY_RIGHT},
        {"a", KEY_ENTER}, {"b", MENU_BACK},     {"start", ESC_KEY},
    };
    for (const auto &r : roles)
        if (strcmp(role, r.role) == 0)
            return r.code;
    return code;
}

// ---------------------------------------------------------------------------
// Items

static bool is_activate(int code)
{
    return code == KEY_ENTER || code == KEY_PAD_ENTER || code == CHAR_SPACE;
}

// The setting values a change goes through: numbers to the step grid, clamped.
static void set_number(NumberSetting *n, double value)
{
    value = std::clamp(value, n->minimum, n->maximum);
    if (!std::isfinite(value))
        value = n->minimum;
    n->value = value;
}

static void step_choice(ChoiceSetting *c, int step)
{
    int count = (int)c->choices.size();
    if (count == 0)
        return;
    c->selected = ((c->selected + step) % count + count) % count;
}

// Printable 8-bit text: the platform hands typed text over as UTF-8 bytes, so only
// the printable ASCII characters are whole characters on their own.
static bool typeable(int code)
{
    return code >= 32 && code < 127;
}

static void after_change(const MenuItem &item)
{
    if (item.action)
        item.action(item.arg);
}

// Keys for a text item; true when the key was taken.
static bool text_key(MenuItem &item, int code)
{
    std::string &t = item.edit->text;
    if (menus.cursor_item != menus.selected) {
        menus.cursor_item = menus.selected;
        menus.cursor = t.size();
    }
    menus.cursor = std::min(menus.cursor, t.size());
    if (code == KEY_LEFT) {
        if (menus.cursor > 0)
            menus.cursor--;
    } else if (code == KEY_RIGHT) {
        if (menus.cursor < t.size())
            menus.cursor++;
    } else if (code == KEY_HOME) {
        menus.cursor = 0;
    } else if (code == KEY_END) {
        menus.cursor = t.size();
    } else if (code == CHAR_BACKSPACE) {
        if (menus.cursor > 0) {
            t.erase(menus.cursor - 1, 1);
            menus.cursor--;
            after_change(item);
        }
    } else if (code == CHAR_DELETE) {
        if (menus.cursor < t.size()) {
            t.erase(menus.cursor, 1);
            after_change(item);
        }
    } else if (typeable(code)) {
        if (t.size() < item.edit->max_length) {
            t.insert(menus.cursor, 1, (char)code);
            menus.cursor++;
            after_change(item);
        }
    } else {
        return false;
    }
    return true;
}

static void activate(MenuItem &item)
{
    switch (item.kind) {
    case ITEM_BUTTON:
        if (item.action)
            item.action(item.arg);
        break;
    case ITEM_CHOICE:
        if (item.chooser) {
            chooser_open(item.chooser, item.choice, item.action);
        } else {
            step_choice(item.choice, 1);
            after_change(item);
        }
        break;
    case ITEM_BINDING:
        binding_capture_start(menu_window(), item.binding);
        break;
    default:
        break;
    }
}

// Up and down skip the entries that cannot be used.
static void move_selection(const MenuPage &page, int step)
{
    int n = (int)page.items.size();
    for (int i = menus.selected + step; i >= 0 && i < n; i += step) {
        if (page.items[i].enabled) {
            menus.selected = i;
            return;
        }
    }
}

static void item_key(MenuItem &item, int code)
{
    if (item.kind == ITEM_TEXT && text_key(item, code))
        return;
    switch (code) {
    case KEY_LEFT:
    case KEY_RIGHT: {
        int step = code == KEY_RIGHT ? 1 : -1;
        if (item.kind == ITEM_CHOICE) {
            step_choice(item.choice, step);
            after_change(item);
        } else if (item.kind == ITEM_NUMBER) {
            set_number(item.number, item.number->value + step * item.number->step);
            after_change(item);
        }
        return;
    }
    default:
        if (is_activate(code) && item.kind != ITEM_NUMBER && item.kind != ITEM_TEXT)
            activate(item);
        return;
    }
}

// A number set from the pointer: the nearest whole step along the bar, accepted a
// little beyond either end of it.
static bool number_from_pointer(MenuItem &item, const PixelRect &r, int x)
{
    if (r.bar_x1 <= r.bar_x0 || x < r.bar_x0 - BAR_SLACK_PIXELS || x > r.bar_x1 + BAR_SLACK_PIXELS)
        return false;
    NumberSetting *n = item.number;
    double span = n->maximum - n->minimum;
    double steps = std::round((x - r.bar_x0) / (r.bar_x1 - r.bar_x0) * span / n->step);
    set_number(n, n->minimum + n->step * steps);
    after_change(item);
    return true;
}

static bool pointer_inside(const PixelRect &r, int x, int y)
{
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

int menu_item_at(int x, int y)
{
    if (menus.drawn_menu != menus.current)
        return -1;
    MenuPage page;
    build_menu_page(menus.current, &page);
    for (size_t i = 0; i < menus.rects.size() && i < page.items.size(); i++)
        if (page.items[i].enabled && pointer_inside(menus.rects[i], x, y))
            return (int)i;
    return -1;
}

// A click (or a drag) of the left button at the pointer.
static void pointer_key(MenuPage &page, bool drag)
{
    int x = input_state().cursor_x, y = input_state().cursor_y;
    if (menus.drawn_menu != menus.current || menus.selected >= (int)page.items.size() ||
        menus.selected >= (int)menus.rects.size())
        return;
    MenuItem &item = page.items[menus.selected];
    const PixelRect &r = menus.rects[menus.selected];
    if (item.kind == ITEM_NUMBER) {
        bool in_row = y >= r.y0 && y < r.y1;
        if (in_row)
            number_from_pointer(item, r, x);
        return;
    }
    if (!drag && pointer_inside(r, x, y) && item.enabled)
        activate(item);
}

static void back_key(MenuPage &page)
{
    // The first item of every sub-menu leads back; elsewhere "back" leaves the menus.
    if (menus.current != MENU_MAIN && menus.current != MENU_QUIT && menus.current != MENU_CHAT &&
        !page.items.empty() && page.items[0].kind == ITEM_BUTTON && page.items[0].action) {
        MenuItem back = page.items[0];
        back.action(back.arg);
        return;
    }
    menu_close();
}

void menu_key(int code)
{
    // A key that just switched menus must not act on the new one as well.
    if (menus.changed || menus.current == MENU_NONE)
        return;
    int before = menus.current;
    MenuPage page;
    build_menu_page(menus.current, &page);
    if (menus.current == MENU_QUIT) {
        // "esc" never gets here: the main loop closes the menu with it.
        if (code == MENU_BACK)
            menu_close();
        else if (code != ESC_KEY && code != MENU_DRAG)
            main_loop_request_quit();
        return;
    }
    if (page.items.empty()) {
        if (code == MENU_BACK)
            menu_close();
        return;
    }
    menus.selected = std::clamp(menus.selected, 0, (int)page.items.size() - 1);
    MenuItem &item = page.items[menus.selected];
    if (code == MENU_BACK) {
        back_key(page);
    } else if (code == MENU_DRAG || code == VRAK_MOUSE_LEFT) {
        pointer_key(page, code == MENU_DRAG);
    } else if (menu_page_key(menus.current, menus.selected, code)) {
        // taken by the page
    } else if (item.kind == ITEM_TEXT && text_key(item, code)) {
        // taken by the edit line
    } else if (code == KEY_UP) {
        move_selection(page, -1);
    } else if (code == KEY_DOWN) {
        move_selection(page, 1);
    } else {
        item_key(item, code);
    }
    if (menus.current != before)
        menus.changed = true;
}

// ---------------------------------------------------------------------------
// Drawing

// The panel: `lines` text lines high, 4:3, centred in the window. Everything is
// drawn in a text grid of n lines where the panel's top-left corner is at (ox, -oy).
struct PanelFrame {
    int grid_lines;
    float ox, oy;
    float pixels_per_unit;
};

static PanelFrame panel_frame(int lines, int width, int height)
{
    PanelFrame f{};
    float aspect = height > 0 ? (float)width / height : 4.0f / 3;
    if (aspect >= 4.0f / 3) {
        f.grid_lines = lines;
        f.ox = (lines * aspect - lines * 4.0f / 3) / 2;
        f.oy = 0;
    } else {
        // A tall window: more lines fill its height, the panel sits in the middle.
        f.grid_lines = (int)std::ceil(lines * 4.0f / 3 / aspect);
        f.ox = 0;
        f.oy = (f.grid_lines - lines) / 2.0f;
    }
    f.pixels_per_unit = height > 0 ? (float)height / f.grid_lines : 1;
    return f;
}

static void text_at(float x, float top, float r, float g, float b, float a, const char *text)
{
    text_move(x, -top);
    draw_text_plain(r, g, b, a, text);
    text_move(-x, top);
}

// A box one line high with its frame; top measured downwards.
static void box(float r, float g, float b, float a, float x0, float top, float x1)
{
    fill_rect(r, g, b, a, x0 - FRAME, -top - FRAME, x1 + FRAME, 1 - top + FRAME);
    fill_rect(r, g, b, a, x0, -top, x1, 1 - top);
}

static std::string item_value(const MenuItem &item, int index)
{
    char buf[64];
    switch (item.kind) {
    case ITEM_CHOICE:
        return item.choice->text();
    case ITEM_NUMBER:
        snprintf(buf, sizeof buf, "%.2f", item.number->value);
        return buf;
    case ITEM_TEXT: {
        std::string t = item.edit->text;
        if (index == menus.selected) {
            size_t at = menus.cursor_item == index ? std::min(menus.cursor, t.size()) : t.size();
            t.insert(at, 1, '_');
        }
        return t;
    }
    case ITEM_BINDING:
        return binding_text(*item.binding);
    default:
        return "";
    }
}

static const char *item_label(const MenuItem &item)
{
    switch (item.kind) {
    case ITEM_CHOICE:
        return item.choice->label;
    case ITEM_NUMBER:
        return item.number->label;
    case ITEM_TEXT:
        return item.edit->label;
    case ITEM_BINDING:
        return item.binding->label;
    default:
        return item.text.c_str();
    }
}

// Draws one item and returns its rectangle in pixels.
static PixelRect draw_item(const MenuItem &item, int index, const PanelFrame &f)
{
    bool selected = index == menus.selected;
    float x0 = item.x, x1 = item.x + item.width, top = item.top;
    if (!item.enabled)
        box(0.3f, 0.3f, 0.3f, 0.25f, x0, top, x1);
    else if (selected)
        box(0.9f, 0.9f, 0.9f, 0.8f, x0, top, x1);
    else
        box(0.5f, 0.5f, 0.5f, 0.25f, x0, top, x1);
    float c = selected ? 0 : 0.9f, a = selected ? 1 : 0.8f;
    const char *label = item_label(item);
    PixelRect r{};
    if (item.kind == ITEM_BUTTON) {
        if (item.centred) {
            text_move(0, -top);
            draw_text_centred(c, c, c, a, x0, x1, label);
            text_move(0, top);
        } else
            text_at(x0 + 0.25f, top, c, c, c, a, label);
    } else {
        text_at(x0 + 0.25f, top, c, c, c, a, label);
        std::string value = item_value(item, index);
        float split = x0 + item.width * 0.55f;
        if (item.kind == ITEM_NUMBER) {
            // The bar fills the middle of the item, the value sits at its right.
            const NumberSetting *n = item.number;
            float bar0 = split, bar1 = x1 - 4.5f;
            double span = n->maximum - n->minimum;
            float fill = span > 0 ? (float)((n->value - n->minimum) / span) : 0;
            fill = std::clamp(fill, 0.0f, 1.0f);
            fill_rect(0, 0, 0, 0.35f, bar0, -top + 0.2f, bar1, 1 - top - 0.2f);
            fill_rect(c, c, c, a, bar0, -top + 0.2f, bar0 + (bar1 - bar0) * fill, 1 - top - 0.2f);
            text_at(bar1 + 0.25f, top, c, c, c, a, value.c_str());
            r.bar_x0 = (f.ox + bar0) * f.pixels_per_unit;
            r.bar_x1 = (f.ox + bar1) * f.pixels_per_unit;
        } else {
            text_at(split, top, c, c, c, a, value.c_str());
        }
    }
    if (!item.note.empty()) {
        float nx = x1 + 0.5f;
        if (item.note_style == 1) {
            box(0, 1, 0, 0.5f, nx, top, nx + text_width(item.note.c_str()) + 0.5f);
            text_at(nx + 0.25f, top, 0.9f, 0.9f, 0.9f, 1, item.note.c_str());
        } else if (item.note_style == 2) {
            box(1, 0, 0, 0.5f, nx, top, nx + text_width(item.note.c_str()) + 0.5f);
            text_at(nx + 0.25f, top, 0, 0, 0, 1, item.note.c_str());
        } else {
            text_at(nx, top, 0.9f, 0.9f, 0.9f, 0.8f, item.note.c_str());
        }
    }
    r.x0 = (f.ox + x0 - FRAME) * f.pixels_per_unit;
    r.x1 = (f.ox + x1 + FRAME) * f.pixels_per_unit;
    r.y0 = (f.oy + top - FRAME) * f.pixels_per_unit;
    r.y1 = (f.oy + top + 1 + FRAME) * f.pixels_per_unit;
    return r;
}

static void draw_label(const MenuLabel &l)
{
    float w = text_width(l.text.c_str());
    float x = l.centred ? l.x - w / 2 : l.x;
    if (l.boxed)
        box(0, 0, 0, 0.25f, x - 0.25f, l.top, x + w + 0.25f);
    text_at(x, l.top, l.r, l.g, l.b, l.a, l.text.c_str());
}

static void draw_grid_label(const MenuLabel &l)
{
    text_grid(l.grid);
    MenuLabel centred = l;
    if (l.centred)
        centred.x = text_grid_width(l.grid) / 2;
    draw_label(centred);
    text_grid_pop();
}

void draw_menus()
{
    if (menus.current == MENU_NONE)
        return;
    const LoopState &loop = main_loop_state();
    int width = loop.frame_width, height = loop.frame_height;
    if (width <= 0 || height <= 0)
        return;
    MenuPage page;
    build_menu_page(menus.current, &page);
    if (!page.items.empty())
        menus.selected = std::clamp(menus.selected, 0, (int)page.items.size() - 1);

    // The backdrop over the whole window.
    text_grid(1);
    fill_rect(0.2f, 0.2f, 0.2f, 0.5f, 0, 0, text_grid_width(1), 1);
    if (menus.current == MENU_CHAT)
        fill_rect(0, 0, 0, 0.75f, 0, 0, text_grid_width(1), 1);
    text_grid_pop();

    PanelFrame f = panel_frame(page.lines, width, height);
    text_grid(f.grid_lines);
    text_move(f.ox, -f.oy);
    if (!page.title.empty())
        draw_label({page.title, page.lines * 2.0f / 3, 0.5f, 0.9f, 0.9f, 0.9f, 1, true, true, 0});
    for (const MenuLabel &l : page.labels)
        if (!l.grid)
            draw_label(l);
    menus.rects.clear();
    for (size_t i = 0; i < page.items.size(); i++)
        menus.rects.push_back(draw_item(page.items[i], (int)i, f));
    menus.drawn_menu = menus.current;
    if (!menus.reply.empty())
        draw_label({menus.reply, page.lines * 2.0f / 3, page.lines - 2.5f, 1, 0.35f, 0.35f, 1, true,
                    true, 0});
    text_grid_pop();
    for (const MenuLabel &l : page.labels)
        if (l.grid)
            draw_grid_label(l);

    // The version label, small, in the bottom right corner: 1/16 of the half
    // window's height per line.
    text_grid(32);
    text_move(0, -31);
    draw_text_right(0.75f, 0.75f, 0.75f, 1, text_grid_width(32) - 0.25f, RUTTMOOR_VERSION_LABEL);
    text_grid_pop();
}
