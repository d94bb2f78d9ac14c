// What each menu holds and what its items do: the main menu, New Race, the chooser,
// Playback, Points Series and standings, Time Trial, the bike setup menus, the
// controls, the graphics and sound menus and the quit screen (Multiplayer and the
// chat screen are in app/menu_online.cpp). A page is built afresh whenever it is
// drawn or handles a key, so it always shows the settings as they are.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/help_screens.h"
#include "app/mainloop.h"
#include "app/menus.h"
#include "app/setup_text.h"
#include "core/bike_setup.h"
#include "core/constants.h"
#include "core/discovery.h"
#include "core/game_clock.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/client.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/series.h"
#include "render/gl_setup.h"
#include "render/render_values.h"
#include "render/texture_cache.h"
#include "sim/catalogue.h"
#include "sim/setup.h"
#include "track/track.h"

// Panel widths (lines) of the 32-line and 42-line panels.
static const float PANEL_32 = MENU_PANEL_32;
// Panels are 4/3 as wide, in lines, as they are tall: the 42-line panel is 56 lines wide and the
// 40-line one about 53.3.
static const float PANEL_42 = 42 * 4.0f / 3;
// The pages with two columns of labelled settings use more, smaller lines.
static const int WIDE_LINES = 40;
static const float PANEL_40 = WIDE_LINES * 4.0f / 3;
static const float ROW = MENU_ROW;
static const char NO_HUMAN_LINE[] = "No gate is set to Human: you will watch this race";

// State shared between calls. The chooser fields are filled by chooser_open and read by
// chooser_page, chooser_pick and chooser_cancel. series is set by open_series and read by
// standings_page, series_enter and series_reset.
static struct {
    // The chooser.
    const char *chooser_title;
    // The setting the chooser edits; when it is null the list shows "(none)" and nothing can be
    // picked.
    ChoiceSetting *chooser_choice;
    void (*chooser_done)(int);
    // The menu that was open when chooser_open ran; both Cancel and a pick go back to it.
    int chooser_return;
    int series; // the series whose standings menu 5 shows
} pages;

// ---------------------------------------------------------------------------
// Item makers

static MenuItem button(const char *text, void (*action)(int), int arg = 0)
{
    // Designated initialisers: any MenuItem field not named here keeps its default.
    return {.kind = ITEM_BUTTON, .text = text, .action = action, .arg = arg};
}

static MenuItem choice_item(ChoiceSetting *c, void (*action)(int) = nullptr,
                            const char *chooser = nullptr)
{
    return {.kind = ITEM_CHOICE, .choice = c, .action = action, .chooser = chooser};
}

static MenuItem number_item(NumberSetting *n, void (*action)(int) = nullptr)
{
    return {.kind = ITEM_NUMBER, .number = n, .action = action};
}

static MenuItem text_item(TextSetting *t)
{
    return {.kind = ITEM_TEXT, .edit = t};
}

static MenuItem binding_item(KeyBinding *b)
{
    return {.kind = ITEM_BINDING, .binding = b};
}

// Lays items [from, to) out one under the other.
static void column(MenuPage *p, size_t from, size_t to, float x, float top, float width)
{
    // Item i is placed ROW below item i-1. The size check lets a range reach past the end: it lays
    // out only the items that exist, so a list shorter than its columns is fine.
    for (size_t i = from; i < to && i < p->items.size(); i++) {
        p->items[i].x = x;
        p->items[i].top = top + ROW * (float)(i - from);
        p->items[i].width = width;
    }
}

static void label(MenuPage *p, const std::string &text, float x, float top, float grey = 0.9f,
                  bool centred = false)
{
    // The grey is used for all three colour channels, at full opacity.
    p->labels.push_back({text, x, top, grey, grey, grey, 1, false, centred, 0});
}

// Public wrappers, so that app/menu_online.cpp builds its items and labels with the same makers as
// these pages.
MenuItem menu_button(const char *text, void (*action)(int), int arg)
{
    return button(text, action, arg);
}

MenuItem menu_text_item(TextSetting *setting)
{
    return text_item(setting);
}

void menu_column(MenuPage *p, size_t from, size_t to, float x, float top, float width)
{
    column(p, from, to, x, top, width);
}

void menu_label(MenuPage *p, const std::string &text, float x, float top, float grey, bool centred)
{
    label(p, text, x, top, grey, centred);
}

// ---------------------------------------------------------------------------
// Actions

static void open_menu(int menu)
{
    // Resets the list page, so a list menu always opens at its first page.
    menu_open(menu);
    menu_set_list_page(0);
}

// A race on the chosen track at the chosen skill; the caller sets the rest.
static RaceConfig settings_race(const int *lineup)
{
    // The track, skill and roost limit come from the settings. Laps, duration and demo flags stay
    // at RaceConfig's defaults until the caller sets them.
    RaceConfig c;
    c.track = settings().track;
    c.lineup = lineup;
    c.skill = settings().skill.selected;
    c.roost_limit = startup_options().roost_limit;
    return c;
}

static void race_failed(int menu)
{
    // The text goes both to the message log and, with the menu reopened, to its reply line. %.200s
    // keeps a long track name within the 300-byte buffer.
    char text[300];
    snprintf(text, sizeof text, "Can't load the track '%.200s'", settings().track);
    game_message(text);
    menu_open(menu);
    menu_reply(text);
}

// New Race "Start": the grid from the gate choices, the race length and skill from
// the menu's settings; the grid then turns by --rotate-lineup for the next start.
static void start_new_race(int)
{
    // The menus close first. If the race fails to load, race_failed opens New Race again with the
    // reason.
    menu_close();
    Settings &s = settings_edit();
    // Static, so that the array c.lineup points to outlives this call.
    static int lineup[RACER_SLOTS];
    for (int i = 0; i < RACER_SLOTS; i++)
        lineup[i] = i < GATE_SLOTS ? s.slots[i].selected : 0;
    net_disconnect();
    vrak_log("New race on '%.200s': %d laps, %d minutes\n", s.track, (int)s.laps.value,
             (int)s.minutes.value);
    RaceConfig c = settings_race(lineup);
    c.laps = (int)s.laps.value;
    // Minutes become seconds, which are then divided by the tick length to give a count of frames.
    c.duration_frames = (int)(s.minutes.value * 60 / TICK);
    c.record_demo = s.record.selected != 0;
    if (!new_race(c)) {
        race_failed(MENU_NEW_RACE);
        return;
    }
    // Each gate i takes the choice that was at (i - r) modulo RACER_SLOTS. With r = 1, gate 1
    // takes gate 0's old choice. The double modulo keeps the index non-negative for a negative r.
    // This runs only after the race started, and r = 0 leaves the gates as they were.
    int r = startup_options().rotate_lineup;
    int rotated[GATE_SLOTS];
    for (int i = 0; i < GATE_SLOTS; i++)
        rotated[i] = lineup[((i - r) % RACER_SLOTS + RACER_SLOTS) % RACER_SLOTS];
    for (int i = 0; i < GATE_SLOTS; i++)
        s.slots[i].selected = rotated[i];
}

static void track_chosen(int)
{
    Settings &s = settings_edit();
    const std::vector<TrackEntry> &tracks = track_list();
    // An index outside the track list leaves s.track unchanged. The name is interned, so s.track
    // stays valid after the list is rebuilt.
    int i = s.track_choice.selected;
    if (i >= 0 && i < (int)tracks.size())
        s.track = intern_string(tracks[i].directory.c_str());
}

static void start_time_trial(int)
{
    menu_close();
    net_disconnect();
    RaceConfig c = settings_race(nullptr);
    // A time trial is run as a 1000-lap race with no lineup given.
    c.laps = 1000;
    if (!new_race(c))
        race_failed(MENU_TIME_TRIAL);
}

static void play_demo(int index)
{
    const std::vector<DemoEntry> &demos = demo_list();
    if (index < 0 || index >= (int)demos.size())
        return;
    // The "@" prefix is part of the name compared below with the default demo file.
    std::string name = "@" + demos[index].path;
    const char *track = nullptr;
    if (!open_demo_file(name.c_str(), &track)) {
        char text[600];
        snprintf(text, sizeof text, "Can't play the demo '%.500s'",
                 demos[index].display_name.c_str());
        game_message(text);
        menu_reply(text);
        return;
    }
    const Settings &s = settings();
    static int lineup[RACER_SLOTS];
    std::fill(lineup, lineup + RACER_SLOTS, 0);
    bool record = false;
    // Playback mode 1 adds a rider to the replay, placed at the lowest gate whose choice is 1. The
    // loop runs downwards so that the last match is the lowest. With no such gate, slot 0 is used.
    // Only in this mode can the race be recorded.
    if (s.playback_mode.selected == 1) {
        int slot = 0;
        for (int i = GATE_SLOTS - 1; i >= 0; i--)
            if (s.slots[i].selected == 1)
                slot = i;
        lineup[slot] = 1;
        record = s.record.selected != 0;
        // Recording into the file being played back is refused; the replay still starts.
        if (record && name == "@demos/default.qkdemo") {
            game_message("Can't record and play from same file - recording disabled");
            record = false;
        }
    }
    menu_close();
    net_disconnect();
    RaceConfig c = settings_race(lineup);
    c.laps = 10;
    c.record_demo = record;
    c.play_demo = true;
    if (!new_race(c)) {
        char text[600];
        snprintf(text, sizeof text, "Can't play the demo '%.500s'",
                 demos[index].display_name.c_str());
        game_message(text);
        menu_open(MENU_PLAYBACK);
        menu_reply(text);
        return;
    }
    // track_directory may give null; an empty name is logged then.
    const char *track_name = track_directory();
    vrak_log("Playing the demo '%.500s' on '%.200s'\n", name.c_str(), track_name ? track_name : "");
}

// The series code calls this through its hooks. track_chosen must run before settings_race, so
// that s.track names the event's track. The event's skill then replaces the menu's.
static void series_start_event(int track, const int *lineup, int minutes, int laps, int skill)
{
    Settings &s = settings_edit();
    s.track_choice.selected = track;
    track_chosen(0);
    net_disconnect();
    menu_close();
    RaceConfig c = settings_race(lineup);
    c.laps = laps;
    c.duration_frames = (int)(minutes * 60 / TICK);
    c.skill = skill;
    c.record_demo = s.record.selected != 0;
    if (!new_race(c))
        race_failed(MENU_STANDINGS);
}

static void open_series(int index)
{
    pages.series = index;
    open_menu(MENU_STANDINGS);
}

static void series_enter(int practice)
{
    // Static, so the pointer handed to series_set_hooks stays valid. It is set again on every
    // entry.
    static const SeriesHooks hooks = {.start_event = series_start_event};
    series_set_hooks(&hooks);
    const Series *s = series_at(pages.series);
    int lineup[RACER_SLOTS];
    // The lineup is asked for only to learn whether an event remains; enter_next_event builds its
    // own.
    if (!s || !series_next_event_lineup(s, lineup)) {
        menu_reply("Every event of this series has been run");
        return;
    }
    enter_next_event(pages.series, practice != 0);
}

static void series_reset(int)
{
    reset_points(pages.series);
}

static void page_step(int step)
{
    // The page may step past either end; list_items clamps it when the page is next built.
    menu_set_list_page(menu_list_page() + step);
}

static void chooser_pick(int index)
{
    ChoiceSetting *c = pages.chooser_choice;
    // The menu to return to is opened before the checks, so a bad index still leaves the chooser.
    // Only a valid pick sets the choice and calls the done action.
    menu_open(pages.chooser_return);
    if (!c || index < 0 || index >= (int)c->choices.size())
        return;
    c->selected = index;
    if (pages.chooser_done)
        pages.chooser_done(index);
}

static void chooser_cancel(int)
{
    menu_open(pages.chooser_return);
}

void chooser_open(const char *title, ChoiceSetting *choice, void (*done)(int))
{
    pages.chooser_title = title;
    pages.chooser_choice = choice;
    pages.chooser_done = done;
    // Read before MENU_CHOOSER opens; otherwise the chooser would return to itself.
    pages.chooser_return = menu_current();
    menu_open(MENU_CHOOSER);
    menu_set_list_page(0);
}

// A new bike has its own paint: its graphics list is built again and the first
// entry chosen.
static void bike_chosen(int)
{
    // The lists are rebuilt first, so that index 0 is the new bike's first paint.
    build_graphics_choice_lists();
    bike_setup_edit().bike_texture.selected = 0;
}

static bool arcade_allowed()
{
    return !net_connected();
}

// The rider's setup changed in a menu: the racer this machine drives takes it.
static void change_local_setup(RiderSetupPart part)
{
    const RaceState &race = race_state();
    int slot = race.local_slot;
    // The settings always change. A racer takes them only when the local slot holds a LocalRider.
    // Arcade is allowed only when offline.
    if (slot >= 0 && slot < RACER_SLOTS && race.kind[slot] == LocalRider)
        race_change_setup(slot, part, arcade_allowed());
}

static void setup_changed(int)
{
    change_local_setup(RIDER_SETUP_ALL);
}

static void stability_changed(int)
{
    // The stability preset is applied only when the whole part of the value changes. Stepping 2.3
    // to 2.4 leaves the preset as it is, while 2.9 to 3.0 applies preset 3. The first call always
    // applies it for values of 0 or more.
    static double last_whole = -1;
    double whole = std::floor(bike_setup().stability.value);
    if (whole != last_whole) {
        last_whole = whole;
        apply_stability_preset(bike_setup().stability.value);
    }
    change_local_setup(RIDER_SETUP_ASSISTS);
}

static void assists_changed(int)
{
    change_local_setup(RIDER_SETUP_ASSISTS);
}

static void flags_changed(int)
{
    change_local_setup(RIDER_SETUP_FLAGS);
}

static void graphics_changed(int)
{
    // The order matters: the render flags come first, then the values derived from them, then the
    // roost limit.
    update_render_flags();
    derive_render_values();
    derive_roost_limit();
}

static void use_preset(int preset)
{
    apply_graphics_preset((GraphicsPreset)preset);
    graphics_changed(0);
}

static void switch_video_mode(int)
{
    GameWindow *w = menu_window();
    Settings &s = settings_edit();
    if (!w)
        return;
    // The same rule as Alt+Enter: choice 1 is a window at xres by yres. A choice above 1 is parsed
    // as "WxH". Choice 0, or text that does not parse, passes 0 by 0 for full screen.
    if (s.video_mode.selected == 1) {
        vrak_set_display(w, s.xres, s.yres, false);
        return;
    }
    int width = 0, height = 0;
    if (s.video_mode.selected > 1)
        sscanf(s.video_mode.text(), "%dx%d", &width, &height);
    vrak_set_display(w, width, height, true);
}

// ---------------------------------------------------------------------------
// Pages

static void main_page(MenuPage *p)
{
    static const struct {
        const char *text;
        int menu;
    } entries[] = {
        {"New Race", MENU_NEW_RACE},
        {"Playback Race", MENU_PLAYBACK},
        {"Points Series", MENU_SERIES},
        {"Time Trial", MENU_TIME_TRIAL},
        {"Multiplayer", MENU_MULTIPLAYER},
        {"Bike Setup", MENU_BIKE_SETUP},
        {"Graphics/Sound Setup", MENU_GRAPHICS},
        {"Customize Controls", MENU_CONTROLS},
        {"Quit", MENU_QUIT},
    };
    for (const auto &e : entries) {
        p->items.push_back(button(e.text, open_menu, e.menu));
        p->items.back().centred = true;
    }
    // An 18-wide column centred on the 32-line panel.
    column(p, 0, p->items.size(), PANEL_32 / 2 - 9, 8, 18);
    // The notice is fully shown while game_clock() is 9 or less. At 9.5 it is half faded, and from
    // 10 on it is gone.
    float fade = (float)std::clamp(10 - game_clock(), 0.0, 1.0);
    if (fade > 0) {
        // On lines 37 and 38 of a 40-line grid over the whole window.
        p->labels.push_back({"Although this software depicts real objects and places, it is not", 0,
                             37, 0.9f, 0.9f, 0.9f, fade, false, true, 40});
        p->labels.push_back({"endorsed by or affiliated with any of the subjects depicted.", 0, 38,
                             0.9f, 0.9f, 0.9f, fade, false, true, 40});
    }
}

static void new_race_page(MenuPage *p)
{
    Settings &s = settings_edit();
    p->title = "New Race";
    p->lines = 42;
    p->items.push_back(button("Back to Main Menu", open_menu, MENU_MAIN));
    p->items.push_back(button("Start", start_new_race));
    p->items.push_back(choice_item(&s.track_choice, track_chosen, "Choose Track"));
    p->items.push_back(choice_item(&s.record));
    p->items.push_back(choice_item(&s.skill));
    p->items.push_back(number_item(&s.minutes));
    p->items.push_back(number_item(&s.laps));
    // A gate whose choice is 1 means a human rides; without one, the warning below is shown.
    bool human = false;
    for (const ChoiceSetting &gate : s.slots)
        human = human || gate.selected == 1;
    if (human) {
        column(p, 0, 7, 3, 2.5f, PANEL_42 - 6);
    } else {
        // Start would run a race of computer riders only: said where Start is read.
        column(p, 0, 1, 3, 2.5f, PANEL_42 - 6);
        // The warning takes the row under Back, and Start and the rest move down by a row.
        p->labels.push_back({NO_HUMAN_LINE, 3, 2.5f + ROW, 1, 0.85f, 0.3f, 1, false, false, 0});
        column(p, 1, 7, 3, 3.5f + ROW, PANEL_42 - 6);
    }
    // The gate items start at index 7: twenty go in the left column, and the rest from index 27 go
    // in the right.
    for (int i = 0; i < GATE_SLOTS; i++)
        p->items.push_back(choice_item(&s.slots[i]));
    float half = (PANEL_42 - 8) / 2;
    column(p, 7, 27, 3, 13, half);
    column(p, 27, 47, 5 + half, 13, half);
}

// A list of 20 entries a page with "Prev Page" first and "Next Page" last; the
// entries sit in two columns of ten. Entries past the end are shown but unusable.
static void list_items(MenuPage *p, int count, const std::vector<std::string> &names,
                       void (*pick)(int), float top)
{
    // The page count rounds up: 45 entries at 20 a page make 3 pages, and an empty list still has
    // 1.
    int pages_total = std::max(1, (count + CHOOSER_PAGE - 1) / CHOOSER_PAGE);
    // A list that has shrunk would otherwise show an empty page; the clamped page is stored back.
    int page = std::min(menu_list_page(), pages_total - 1);
    menu_set_list_page(page);
    size_t first = p->items.size();
    MenuItem prev = button("Prev Page", page_step, -1);
    prev.enabled = page > 0;
    p->items.push_back(prev);
    for (int i = 0; i < CHOOSER_PAGE; i++) {
        // pick gets the entry's index in the whole list, not in the page.
        int index = page * CHOOSER_PAGE + i;
        MenuItem m = button(index < count ? names[index].c_str() : "", pick, index);
        m.enabled = index < count;
        p->items.push_back(m);
    }
    MenuItem next = button("Next Page", page_step, 1);
    next.enabled = page < pages_total - 1;
    p->items.push_back(next);
    float half = (PANEL_32 - 7) / 2;
    // Prev Page comes first, then entries 1–10 in the left column and 11–20 in the right, with
    // Next Page 11 rows down. The offsets from first leave the page's own items above alone.
    column(p, first, first + 1, 3, top, half);
    column(p, first + 1, first + 11, 3, top + ROW, half);
    column(p, first + 11, first + 21, 4 + half, top + ROW, half);
    column(p, first + 21, first + 22, 3, top + ROW * 11, half);
    if (count == 0)
        label(p, "(none)", PANEL_32 / 2, top + ROW * 3, 0.75f, true);
}

static void chooser_page(MenuPage *p)
{
    ChoiceSetting *c = pages.chooser_choice;
    p->title = pages.chooser_title ? pages.chooser_title : "";
    p->items.push_back(button("Cancel", chooser_cancel));
    column(p, 0, 1, 3, 2.5f, 12);
    std::vector<std::string> none;
    // An empty vector stands in when there is no setting, so names is never read for a null
    // choice.
    list_items(p, c ? (int)c->choices.size() : 0, c ? c->choices : none, chooser_pick, 2.5f + ROW);
}

static void playback_page(MenuPage *p)
{
    Settings &s = settings_edit();
    p->title = "Playback Race";
    p->items.push_back(button("Back to Main Menu", open_menu, MENU_MAIN));
    p->items.push_back(choice_item(&s.playback_mode));
    column(p, 0, 2, 3, 2.5f, PANEL_32 - 6);
    std::vector<std::string> names;
    for (const DemoEntry &d : demo_list())
        names.push_back(d.display_name);
    list_items(p, (int)names.size(), names, play_demo, 2.5f + 2 * ROW);
}

static void series_page(MenuPage *p)
{
    p->title = "Points Series";
    p->items.push_back(button("Back to Main Menu", open_menu, MENU_MAIN));
    column(p, 0, 1, 3, 2.5f, PANEL_32 - 6);
    std::vector<std::string> names;
    // At most SERIES_MENU_COUNT series are listed, however many exist.
    int count = std::min(series_count(), (int)SERIES_MENU_COUNT);
    for (int i = 0; i < count; i++)
        names.push_back(series_at(i)->title);
    list_items(p, count, names, open_series, 2.5f + ROW);
}

static void standings_page(MenuPage *p)
{
    const Series *s = series_at(pages.series);
    p->title = s ? s->title : "Points Series";
    p->items.push_back(button("Back to Points Series List", open_menu, MENU_SERIES));
    p->items.push_back(button("Enter Next Event", series_enter, 0));
    p->items.push_back(button("Practice Next Event", series_enter, 1));
    p->items.push_back(button("Reset Points", series_reset));
    column(p, 0, 4, 3, 2.5f, 16);
    if (!s)
        return;
    label(p, standings_heading(s), 21, 2.5f);
    // The table: the player and the opponents by total, with each round's cell.
    int rounds = std::min(series_round_count(s), 6);
    float top = 2.5f + 5 * ROW;
    label(p, "No.", 3, top, 0.75f);
    label(p, "Pts", 6.5f, top, 0.75f);
    for (int r = 0; r < rounds; r++)
        label(p, standings_round_label(r), 10 + 5.2f * r, top, 0.75f);
    std::vector<int> entrants;
    // Entrants 0 to opponents inclusive. The one at index opponents is the player, shown brighter
    // and with "*" after the number.
    for (int e = 0; e <= s->opponents && e < RACER_SLOTS; e++)
        entrants.push_back(e);
    // stable_sort keeps the lower index first on equal totals. Only the first 16 rows are shown.
    std::stable_sort(entrants.begin(), entrants.end(),
                     [s](int a, int b) { return series_total(s, a) > series_total(s, b); });
    int row = 1;
    for (int e : entrants) {
        if (row > 16)
            break;
        float y = top + row++;
        float grey = e == s->opponents ? 1 : 0.8f;
        char number[16], total[16];
        snprintf(number, sizeof number, "%d", s->numbers[e]);
        snprintf(total, sizeof total, "%d", series_total(s, e));
        label(p, e == s->opponents ? std::string(number) + "*" : number, 3, y, grey);
        label(p, total, 6.5f, y, grey);
        for (int r = 0; r < rounds; r++)
            label(p, standings_cell(s, r, e), 10 + 5.2f * r, y, grey);
    }
}

static void time_trial_page(MenuPage *p)
{
    Settings &s = settings_edit();
    p->title = "Time Trial";
    p->items.push_back(button("Back to Main Menu", open_menu, MENU_MAIN));
    p->items.push_back(button("Start", start_time_trial));
    p->items.push_back(choice_item(&s.track_choice, track_chosen, "Choose Track"));
    p->items.push_back(number_item(&s.ghost_fade_distance));
    p->items.push_back(choice_item(&s.time_trial_abort));
    column(p, 0, p->items.size(), 3, 2.5f, PANEL_32 - 6);
}

static void bike_setup_page(MenuPage *p)
{
    BikeSetup &b = bike_setup_edit();
    p->title = "Bike Setup";
    p->lines = WIDE_LINES;
    p->items.push_back(button("Back to Main Menu", open_menu, MENU_MAIN));
    p->items.push_back(button("Suspension and Gearing", open_menu, MENU_SUSPENSION));
    p->items.push_back(button("Advanced Stability Setup", open_menu, MENU_STABILITY));
    p->items.push_back(choice_item(&b.bike, bike_chosen, "Choose Bike"));
    p->items.push_back(text_item(&b.name));
    p->items.push_back(text_item(&b.number));
    p->items.push_back(choice_item(&b.rider_texture, nullptr, "Choose Riding Gear"));
    p->items.push_back(choice_item(&b.head_texture, nullptr, "Choose Helmet"));
    p->items.push_back(choice_item(&b.bike_texture, nullptr, "Choose Bike Graphics"));
    p->items.push_back(choice_item(&b.wheel_texture, nullptr, "Choose Wheel Graphics"));
    p->items.push_back(number_item(&b.stability, stability_changed));
    // These change the whole setup, while the stability item, at index 10, changes only the
    // assists.
    NumberSetting *numbers[] = {&b.auto_clutch_rpms, &b.brake_torque, &b.rear_brake_torque,
                                &b.max_dab_speed};
    for (NumberSetting *n : numbers)
        p->items.push_back(number_item(n, setup_changed));
    ChoiceSetting *applied[] = {&b.arcade,     &b.front_brake, &b.rear_brake, &b.stop_wheelies,
                                &b.auto_shift, &b.auto_dab,    &b.auto_align};
    for (ChoiceSetting *c : applied)
        p->items.push_back(choice_item(c, flags_changed));
    // These have no action; apply_rider_controls reads sticky_dab and reverse_steering on every
    // tick.
    p->items.push_back(choice_item(&b.sticky_dab));
    p->items.push_back(choice_item(&b.reverse_steering));
    p->items.push_back(choice_item(&b.lean_indicator));
    float half = (PANEL_40 - 5) / 2;
    // 25 items: indices 0–12 on the left, ending with brake torque, and 13–24 on the right.
    column(p, 0, 13, 2, 2.5f, half);
    column(p, 13, 25, 3 + half, 2.5f, half);
}

static void suspension_page(MenuPage *p)
{
    BikeSetup &b = bike_setup_edit();
    p->title = "Suspension and Gearing";
    p->items.push_back(button("Back to Bike Setup Menu", open_menu, MENU_BIKE_SETUP));
    NumberSetting *numbers[] = {
        &b.fork_compression_adjustment,
        &b.fork_rebound_adjustment,
        &b.fork_spring_rate_adjustment,
        &b.fork_preload_adjustment,
        &b.fork_oil_level_adjustment,
        &b.shock_compression_adjustment,
        &b.shock_rebound_adjustment,
        &b.shock_spring_rate_adjustment,
        &b.shock_preload_adjustment,
        &b.front_sprocket_adjustment,
        &b.rear_sprocket_adjustment,
        &b.rider_yspring,
        &b.rider_ydamping,
        &b.rider_zspring,
        &b.rider_zdamping,
        &b.rider_mass_distribution,
    };
    // A physical value is noted beside an item only when the bike's model is found and
    // setup_physical_text gives a text.
    const BikeModel *model = choose_bike_model(b.bike.text());
    for (NumberSetting *n : numbers) {
        p->items.push_back(number_item(n, setup_changed));
        char text[64];
        if (model && setup_physical_text(model, n, text, sizeof text))
            p->items.back().note = text;
    }
    column(p, 0, p->items.size(), 2, 2.5f, PANEL_32 - 13);
}

static void stability_page(MenuPage *p)
{
    BikeSetup &b = bike_setup_edit();
    p->title = "Advanced Stability Setup";
    p->items.push_back(button("Back to Bike Setup Menu", open_menu, MENU_BIKE_SETUP));
    NumberSetting *numbers[] = {
        &b.leveling,
        &b.roll_damping,
        &b.roll_limit_angle,
        &b.roll_limit_factor,
        &b.steering_damping,
        &b.steering_strength,
        &b.max_steering_force,
        &b.direct_steering,
        &b.slow_damping_speed,
        &b.slow_damping_factor,
        &b.land_damping_falloff,
        &b.land_damping_factor,
        &b.full_lock_speed,
        &b.restricted_lock_speed,
        &b.restricted_lock,
    };
    for (NumberSetting *n : numbers)
        p->items.push_back(number_item(n, assists_changed));
    column(p, 0, p->items.size(), 3, 2.5f, PANEL_32 - 6);
}

static void key_layout_chosen(int)
{
    // resolve_bindings fills in only key codes that are still 0 and axes not yet open, from the
    // names the layout set.
    settings_use_key_layout(settings().key_layout.selected);
    resolve_bindings(menu_window());
}

static void controls_page(MenuPage *p)
{
    p->title = "Customize Controls";
    p->items.push_back(button("Back to Main Menu", open_menu, MENU_MAIN));
    column(p, 0, 1, 2, 2.5f, 18);
    for (int i = 0; i < settings_binding_count(); i++)
        p->items.push_back(binding_item(settings_binding(i)));
    float half = (PANEL_32 - 5) / 2;
    size_t bindings_end = p->items.size();
    // Bindings 1–10 on the left and the rest on the right, both starting half a row lower than
    // Back.
    column(p, 1, 11, 2, 2.5f + ROW * 1.5f, half);
    column(p, 11, bindings_end, 3 + half, 2.5f + ROW * 1.5f, half);
    // Beyond the bindings: whether pads rumble on a crash and a hard landing.
    p->items.push_back(choice_item(&settings_edit().pad_rumble));
    // Pad rumble goes at the top of the right column, level with Back.
    column(p, bindings_end, bindings_end + 1, 3 + half, 2.5f, half);
    // A layout sets every binding at once; the rows can then be changed one by one.
    size_t layout = p->items.size();
    p->items.push_back(choice_item(&settings_edit().key_layout, key_layout_chosen));
    // The layout choice sits below the left column of bindings.
    column(p, layout, layout + 1, 2, 2.5f + ROW * 11.5f, half);
    label(p, "Enter (or a pad's A) on a row, then press a key or button or move an axis;", 2,
          2.5f + ROW * 13, 0.75f);
    label(p, "Esc keeps the old binding.", 2, 3.5f + ROW * 13, 0.75f);
    // The keys no binding changes.
    std::vector<KeyHelpRow> fixed = key_help_fixed_keys();
    // The fixed-key table starts below the two lines of instructions.
    float top = 5 + ROW * 13;
    for (size_t k = 0; k < fixed.size(); k++) {
        label(p, fixed[k].key, 2, top + (float)k, 0.9f);
        label(p, fixed[k].action, 12, top + (float)k, 0.75f);
    }
}

static void graphics_page(MenuPage *p)
{
    Settings &s = settings_edit();
    p->title = "Graphics/Sound Setup";
    p->lines = WIDE_LINES;
    p->items.push_back(button("Back to Main Menu", open_menu, MENU_MAIN));
    p->items.push_back(button("Advanced Graphics Setup", open_menu, MENU_ADVANCED_GRAPHICS));
    p->items.push_back(button("Use Compatibility Settings", use_preset, PRESET_COMPATIBILITY));
    p->items.push_back(button("Use High FPS Settings", use_preset, PRESET_HIGH_FPS));
    p->items.push_back(button("Use Normal Settings", use_preset, PRESET_NORMAL));
    p->items.push_back(button("Use High Detail Settings", use_preset, PRESET_HIGH_DETAIL));
    p->items.push_back(choice_item(&s.video_mode));
    p->items.push_back(button("Switch To Selected Mode Now", switch_video_mode));
    p->items.push_back(choice_item(&s.hide_rider));
    p->items.push_back(choice_item(&s.rigid_camera));
    NumberSetting *numbers[] = {&s.fov,
                                &s.first_person_height,
                                &s.first_person_angle,
                                &s.third_person_height,
                                &s.third_person_distance,
                                &s.volume,
                                &s.comp_volume};
    for (NumberSetting *n : numbers)
        p->items.push_back(number_item(n));
    float half = (PANEL_40 - 5) / 2;
    // Back and Advanced come first, then the preset caption on row 2, then items 2–9 below it. The
    // seven numbers, items 10–16, fill the right column.
    column(p, 0, 2, 2, 2.5f, half);
    label(p, graphics_preset_caption(), 2, 2.5f + 2 * ROW);
    column(p, 2, 10, 2, 2.5f + 3 * ROW, half);
    column(p, 10, 17, 3 + half, 2.5f, half);
    float top = 2.5f + 12 * ROW;
    p->labels.push_back({"Some settings will not take effect until next restart", 2, top, 1, 0.2f,
                         0.2f, 1, false, false, 0});
    label(p, "Driver info:", 2, top + 1.25f, 0.75f);
    label(p, gl_vendor_text(), 2, top + 2.25f, 0.75f);
    label(p, gl_renderer_text(), 2, top + 3.25f, 0.75f);
    label(p, gl_version_text(), 2, top + 4.25f, 0.75f);
}

static void advanced_graphics_page(MenuPage *p)
{
    Settings &s = settings_edit();
    p->title = "Advanced Graphics Setup";
    p->items.push_back(button("Back to Graphics/Sound Menu", open_menu, MENU_GRAPHICS));
    p->items.push_back(number_item(&s.ground_detail, graphics_changed));
    p->items.push_back(number_item(&s.ground_texture_detail, graphics_changed));
    p->items.push_back(choice_item(&s.ground_texture_dim, graphics_changed));
    p->items.push_back(choice_item(&s.ground_mipmaps, graphics_changed));
    p->items.push_back(choice_item(&s.texture_compress, graphics_changed));
    p->items.push_back(choice_item(&s.render_texture, graphics_changed));
    // Render method 2 needs framebuffer objects; other methods always show Available. Note style 1
    // is used for available and 2 for not.
    bool method_ok = s.render_texture.selected != 2 || render_flags().fbo_available;
    p->items.back().note = method_ok ? "Available" : "Not Available";
    p->items.back().note_style = method_ok ? 1 : 2;
    p->items.push_back(choice_item(&s.use_shader, graphics_changed));
    // Shader choice 0 is always available; any other needs a shader-capable driver.
    bool shaders_ok = s.use_shader.selected == 0 || render_flags().shader_capable;
    p->items.back().note = shaders_ok ? "Available" : "Not Available";
    p->items.back().note_style = shaders_ok ? 1 : 2;
    p->items.push_back(number_item(&s.model_detail, graphics_changed));
    p->items.push_back(number_item(&s.model_texture_detail, graphics_changed));
    p->items.push_back(number_item(&s.roost_density, graphics_changed));
    p->items.push_back(choice_item(&s.lens_flare, graphics_changed));
    p->items.push_back(choice_item(&s.reflections, graphics_changed));
    column(p, 0, p->items.size(), 2, 2.5f, PANEL_32 - 12);
}

static void quit_page(MenuPage *p)
{
    label(p, "Ruttmoor", PANEL_32 / 2, 12, 1, true);
    label(p, "Press any key to exit or ESC to keep playing", PANEL_32 / 2, 14, 0.9f, true);
}

void build_menu_page(int menu, MenuPage *p)
{
    *p = MenuPage{};
    p->lines = 32;
    switch (menu) {
    case MENU_MAIN:
        main_page(p);
        break;
    case MENU_NEW_RACE:
        new_race_page(p);
        break;
    case MENU_CHOOSER:
        chooser_page(p);
        break;
    case MENU_PLAYBACK:
        playback_page(p);
        break;
    case MENU_SERIES:
        series_page(p);
        break;
    case MENU_STANDINGS:
        standings_page(p);
        break;
    case MENU_TIME_TRIAL:
        time_trial_page(p);
        break;
    case MENU_BIKE_SETUP:
        bike_setup_page(p);
        break;
    case MENU_SUSPENSION:
        suspension_page(p);
        break;
    case MENU_STABILITY:
        stability_page(p);
        break;
    case MENU_CONTROLS:
        controls_page(p);
        break;
    case MENU_GRAPHICS:
        graphics_page(p);
        break;
    case MENU_ADVANCED_GRAPHICS:
        advanced_graphics_page(p);
        break;
    case MENU_MULTIPLAYER:
        menu_online_page(p);
        break;
    case MENU_CHAT:
        menu_chat_page(p);
        break;
    case MENU_QUIT:
        quit_page(p);
        break;
    // A menu with no page here gets the empty 32-line page.
    default:
        break;
    }
}

bool menu_page_key(int menu, int selected, int code)
{
    // On the Bike Setup page "*" on item 10, the stability number, opens the advanced stability
    // menu. Every other key goes to the online pages, which report whether they used it.
    if (menu == MENU_BIKE_SETUP && selected == 10 && code == '*') {
        menu_open(MENU_STABILITY);
        return true;
    }
    return menu_online_key(menu, selected, code);
}
