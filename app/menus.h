// The front-end menus: which menu is open, its selected item, the key handler, the
// drawing with the pointer's hover, click and drag, and the interactive capture of a
// control binding. The menus' pages (what each holds and what its items do) are in
// app/menu_pages.cpp; the item kinds, navigation and drawing in app/menus.cpp.
#pragma once

#include <string>
#include <vector>

#include "platform/vrak.h"

struct ChoiceSetting;
struct GameWindow;
struct KeyBinding;
struct NumberSetting;
struct TextSetting;

enum {
    MENU_NONE = -1,
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_CHOOSER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES = 4,
    MENU_STANDINGS = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_ADVANCED_GRAPHICS = 12,
    MENU_MULTIPLAYER = 13,
    MENU_CHAT = 16,
    MENU_QUIT = 18,
    MENU_DRAG = 16,   // code sent to the handler while the pointer drags
    ESC_KEY = 0x1001, // the "esc" key: key base + set-1 scan code 0x01
    // A pad's "back" button: goes back one menu.
    MENU_BACK = 0x1FFFF,
    CHOOSER_PAGE = 20, // entries per page of the chooser and the lists
};

// The keys the menus act on: key codes (key base + set-1 scan code) and typed
// characters.
enum {
    KEY_ENTER = VRAK_KEY_BASE + 0x1C,
    KEY_PAD_ENTER = VRAK_KEY_BASE + 0x11C,
    KEY_UP = VRAK_KEY_BASE + 0x148,
    KEY_DOWN = VRAK_KEY_BASE + 0x150,
    KEY_LEFT = VRAK_KEY_BASE + 0x14B,
    KEY_RIGHT = VRAK_KEY_BASE + 0x14D,
    KEY_HOME = VRAK_KEY_BASE + 0x147,
    KEY_END = VRAK_KEY_BASE + 0x14F,
    KEY_PAGE_UP = VRAK_KEY_BASE + 0x149,
    KEY_PAGE_DOWN = VRAK_KEY_BASE + 0x151,
    CHAR_BACKSPACE = 8,
    CHAR_DELETE = 127,
    CHAR_SPACE = 32,
};

// What an item is and what it edits.
enum MenuItemKind {
    ITEM_BUTTON,
    ITEM_CHOICE,
    ITEM_NUMBER,
    ITEM_TEXT,
    ITEM_BINDING,
};

struct MenuItem {
    MenuItemKind kind = ITEM_BUTTON;
    std::string text{}; // a button's text; the label of the others comes from the setting
    ChoiceSetting *choice = nullptr;
    NumberSetting *number = nullptr;
    TextSetting *edit = nullptr;
    KeyBinding *binding = nullptr;
    // A button's activation, or what follows a change of a setting; arg is the
    // page's own number for it (a list entry, a preset).
    void (*action)(int arg) = nullptr;
    int arg = 0;
    const char *chooser = nullptr;   // choice items that open the chooser: its title
    bool enabled = true;             // list entries past the end and unusable page buttons are not
    bool centred = false;            // text centred in the box
    float x = 0, top = 0, width = 0; // panel units: lines, top measured down from the panel's top
    std::string note{};              // drawn after the item (physical values, "Available")
    int note_style = 0;              // 0 plain, 1 "Available", 2 "Not Available"
};

// Decorations: titles, notices, table cells; never selected.
struct MenuLabel {
    std::string text;
    float x, top;
    float r, g, b, a;
    bool boxed;   // title style: a dark box behind it
    bool centred; // centred on x (on the window's middle for a grid label)
    int grid;     // 0: on the panel; else on a grid of that many lines over the window
};

struct MenuPage {
    std::string title;
    int lines; // panel height in text lines
    std::vector<MenuItem> items;
    std::vector<MenuLabel> labels;
};

int menu_current(); // MENU_NONE when no menu is open
// Opening or closing selects item 0.
void menu_open(int index);
void menu_close();
void menu_select(int item);
int menu_selected();
// A key press (or MENU_DRAG) for the open menu; ignored while the menu just changed.
void menu_key(int code);
void draw_menus();
// Set by the main loop when the open menu changed during this frame's events, so
// one key cannot act on two menus; cleared at the start of each frame's ticks.
bool menu_changed();
void menu_set_changed(bool changed);
// The item under the pointer (window pixels, from the top left), -1 for none.
int menu_item_at(int x, int y);
// The menu code of a pad's button: its d-pad moves like the arrow keys, "a" is
// "enter", "b" goes back a menu and "start" is "esc"; any other code is returned
// as it is.
int menu_pad_code(int code);
// Held directions (app/menu_hold.cpp): every key event passes through
// menu_hold_event (code as menu_pad_code gives it); menu_hold_tick, once a tick,
// repeats a held arrow or d-pad direction in an open menu and moves by the first
// pad's left stick, neither while a binding is being captured.
void menu_hold_event(int code, bool pressed);
void menu_hold_tick(GameWindow *window, bool capturing);
// Closes the stick's axes (before the window goes).
void menu_hold_close();
// The text the menus show for a binding: "<<PRESS A KEY>>" while it is captured,
// the key, the axis with its direction, or "None".
std::string binding_text(const KeyBinding &binding);
// A line shown at the foot of every menu until the next menu action (a race that
// could not start, a demo that could not be read).
void menu_reply(const char *text);
const std::string &menu_reply_text();

// The page of a menu as it stands now (app/menu_pages.cpp).
void build_menu_page(int menu, MenuPage *page);
// Keys a page handles before its items do (the chat line's history and scrolling,
// the server history, "*" on Stability); true when taken.
bool menu_page_key(int menu, int selected, int code);
// Item makers and layout for the page files: a button, a text item, items [from, to)
// laid out one under the other, and a label. Panel units: lines; a 32-line panel is
// MENU_PANEL_32 wide and its rows MENU_ROW apart.
constexpr float MENU_PANEL_32 = 32 * 4.0f / 3;
constexpr float MENU_ROW = 1.375f; // one line and three frames
MenuItem menu_button(const char *text, void (*action)(int), int arg = 0);
MenuItem menu_text_item(TextSetting *setting);
void menu_column(MenuPage *p, size_t from, size_t to, float x, float top, float width);
void menu_label(MenuPage *p, const std::string &text, float x, float top, float grey = 0.9f,
                bool centred = false);
// The Multiplayer menu and the chat screen (app/menu_online.cpp): their pages, and
// their keys as menu_page_key takes them.
void menu_online_page(MenuPage *page);
void menu_chat_page(MenuPage *page);
bool menu_online_key(int menu, int selected, int code);
// The chooser (menu 2): a choice's entries, 20 a page, opened from the item of the
// menu it returns to; done is told the chosen index (may be null).
void chooser_open(const char *title, ChoiceSetting *choice, void (*done)(int));
// List pages of the playback and series menus, and the chooser's page.
int menu_list_page();
void menu_set_list_page(int page);

// Interactive capture of a binding (app/menu_capture.cpp): started by the controls
// menu, it watches every axis of the plugged-in controllers; the main loop feeds it
// key presses and polls its axes every tick.
void binding_capture_start(GameWindow *window, KeyBinding *binding);
bool binding_capture_active();
const KeyBinding *binding_capture_target();
// A key press while capturing: "esc" cancels, a named key becomes the binding's key.
void binding_capture_key(GameWindow *window, int code);
// Binds the capture axis moved furthest once it passes half its travel; a pad
// pulled out during the capture ends it with a message.
void binding_capture_axes();
void binding_capture_cancel();
// The window the menus capture bindings on (set by the main loop).
void menu_set_window(GameWindow *window);
GameWindow *menu_window();
