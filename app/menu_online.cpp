// The Multiplayer menu and the chat screen: their pages and keys. What they ask of
// the network (connect, leave, restart, send a line) goes to the client
// (net/client.h), hosting a race to app/hosting.h; these pages only show their
// answers and, while a race runs on the server, its riders.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/hosting.h"
#include "app/menus.h"
#include "core/messages.h"
#include "core/settings.h"
#include "net/client.h"

static struct {
    TextSetting chat_input{"> ", 120, ""};
    std::vector<std::string> chat_history; // lines typed, oldest first
    int chat_back;                         // lines scrolled back
    int chat_history_at = -1;              // the history line shown, -1 = the new one
    int server_history_at = -1;            // likewise for the server's name
} online;

static void back_to_main(int)
{
    menu_open(MENU_MAIN);
    menu_set_list_page(0);
}

// Each button closes the menus once its request is under way, so the race and the
// messages show; a request refused at once keeps the menu open with the reason.
static void connect_pressed(int)
{
    if (net_connected()) {
        net_disconnect();
        menu_close();
        return;
    }
    if (net_connect(settings().server_name.text.c_str()))
        menu_close();
    else
        menu_reply(net_client_reply());
}

static void restart_pressed(int)
{
    if (net_request_restart()) {
        game_message("Requesting restart");
        menu_close();
    } else {
        menu_reply(net_client_reply());
    }
}

// The New Race menu's track and race length, on a server of this game's own.
static void host_pressed(int)
{
    const Settings &s = settings();
    std::string why;
    if (host_race_start(s.track, (int)s.laps.value, (int)s.minutes.value, &why))
        menu_close();
    else
        menu_reply(why.c_str());
}

// The riders of the server's race: one row each under the column heads.
static void rider_table(MenuPage *p, float top)
{
    std::vector<NetRiderRow> rows = net_rider_table();
    if (rows.empty())
        return;
    const float x[5] = {3, 7.5f, 13, 17, 27};
    const char *heads[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
    for (int i = 0; i < 5; i++)
        menu_label(p, heads[i], x[i], top);
    int shown = 0;
    for (const NetRiderRow &r : rows) {
        float y = top + 1.25f * (1 + shown);
        if (y > p->lines - 1.5f) {
            menu_label(p, "...", x[0], y, 0.75f);
            break;
        }
        float grey = r.own ? 1.0f : 0.75f;
        menu_label(p, std::to_string(r.slot), x[0], y, grey);
        menu_label(p, std::to_string(r.ping_ms), x[1], y, grey);
        menu_label(p, r.number.substr(0, 7), x[2], y, grey);
        menu_label(p, r.bike.substr(0, 16), x[3], y, grey);
        menu_label(p, r.name.substr(0, 24), x[4], y, grey);
        shown++;
    }
}

static void server_history_key(int step)
{
    Settings &s = settings_edit();
    int next = online.server_history_at + step;
    if (next < -1 || next >= SERVER_HISTORY)
        return;
    if (next >= 0 && s.server_name_hist[next].empty())
        return;
    online.server_history_at = next;
    if (next >= 0)
        s.server_name.text = s.server_name_hist[next];
}

void menu_online_page(MenuPage *p)
{
    Settings &s = settings_edit();
    p->title = "Multiplayer";
    p->items.push_back(menu_button("Back to Main Menu", back_to_main));
    p->items.push_back(menu_button(net_connected() ? "Disconnect" : "Connect", connect_pressed));
    p->items.push_back(menu_button("Request Restart", restart_pressed));
    p->items.push_back(menu_text_item(&s.server_name));
    p->items.push_back(menu_button("Host a Race", host_pressed));
    menu_column(p, 0, p->items.size(), 3, 2.5f, MENU_PANEL_32 - 6);
    float below = 2.5f + 6 * MENU_ROW;
    if (!net_connected()) {
        menu_label(p, "Not connected. Enter the server as host:port and press Connect,", 3, below,
                   0.75f);
        menu_label(p, "or Host a Race on this machine with the New Race track and laps.", 3,
                   below + 1, 0.75f);
    } else {
        rider_table(p, below);
    }
}

void menu_chat_page(MenuPage *p)
{
    p->lines = 53;
    const MessageLog &log = message_log();
    // The last 50 lines of the message log, scrolled back by the offset.
    int shown = 50;
    // Scrolled back, the bottom line is the marker's alone.
    int listed = online.chat_back > 0 ? shown - 1 : shown;
    for (int i = 0; i < listed; i++) {
        int age = shown - i + online.chat_back; // 1 = newest
        int index = ((log.write_index - age) % MESSAGE_LINES + MESSAGE_LINES) % MESSAGE_LINES;
        const char *line = log.lines[index];
        if (line[0])
            menu_label(p, line, 1, 1.0f + i, 0.75f);
    }
    if (online.chat_back > 0)
        menu_label(p, "^    ^    ^    ^    ^", 1, 1.0f + shown - 1, 0.75f);
    p->items.push_back(menu_text_item(&online.chat_input));
    menu_column(p, 0, 1, 1, 51.5f, 53 * 4.0f / 3 - 2);
}

bool menu_online_key(int menu, int selected, int code)
{
    bool page_key = code == KEY_PAGE_UP || code == KEY_PAGE_DOWN;
    if (menu == MENU_MULTIPLAYER && selected == 3 && page_key) {
        server_history_key(code == KEY_PAGE_UP ? 1 : -1);
        return true;
    }
    if (menu != MENU_CHAT)
        return false;
    if (page_key) {
        online.chat_back = std::clamp(online.chat_back + (code == KEY_PAGE_UP ? 1 : -1), 0, 950);
        return true;
    }
    if (code == KEY_UP || code == KEY_DOWN) {
        int n = (int)online.chat_history.size();
        int at = online.chat_history_at + (code == KEY_UP ? 1 : -1);
        if (at >= -1 && at < n) {
            online.chat_history_at = at;
            online.chat_input.text = at >= 0 ? online.chat_history[n - 1 - at] : "";
        }
        return true;
    }
    if (code == KEY_ENTER || code == KEY_PAD_ENTER) {
        std::string &line = online.chat_input.text;
        if (line.empty())
            return true;
        // A line refused (chat too soon) stays to be sent again.
        if (!console_line(line.c_str()))
            return true;
        online.chat_history.push_back(line.substr(0, 120));
        if (online.chat_history.size() > 100)
            online.chat_history.erase(online.chat_history.begin());
        online.chat_history_at = -1;
        line.clear();
        return true;
    }
    return false;
}
