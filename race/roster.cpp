// The roster is built once from a few rules rather than typed out: four groups of
// twenty numbers, each riding a set of four bikes five apiece, with the textures
// cycling through their alternatives so neighbours on the grid look different.
#include "race/roster.h"

#include <cstdio>
#include <cstring>

static RosterEntry roster[ROSTER_SIZE];
static bool built;

// Ten sets of riding gear, each with its helmet; the first is the default red and white.
enum { GEAR_SETS = 10 };
static const char *const rider_bodies[GEAR_SETS] = {
    "",
    "@rider_body-blue.png",
    "@rider_body-green.png",
    "@rider_body-orange.png",
    "@rider_body-black.png",
    "@rider_body-purple.png",
    "@rider_body-yellow.png",
    "@rider_body-white.png",
    "@rider_body-teal.png",
    "@rider_body-navy.png",
};
static const char *const rider_heads[GEAR_SETS] = {
    "",
    "@rider_head-blue.png",
    "@rider_head-green.png",
    "@rider_head-orange.png",
    "@rider_head-black.png",
    "@rider_head-purple.png",
    "@rider_head-yellow.png",
    "@rider_head-pink.png",
    "@rider_head-teal.png",
    "@rider_head-navy.png",
};
static const char *const wheels[4] = {"", "@wheels-gold.png", "@wheels-blue.png",
                                      "@wheels-silver.png"};

// Each roster bike's liveries besides the maker's: "@<bike>-<colour>.png".
static const char *bike_texture_name(const char *bike, int n)
{
    static const char *const liveries[][3] = {
        {"kx125", "black", "purple"}, {"yz125", "black", "teal"},    {"cr125", "black", "white"},
        {"rm125", "black", "navy"},   {"crf250", "black", "white"},  {"kx250f", "black", "lime"},
        {"rmz250", "black", "pink"},  {"yz250f", "black", "silver"},
    };
    static char names[ROSTER_SIZE][48];
    static int used;
    if (n == 0)
        return "";
    for (const auto &l : liveries) {
        if (strcmp(l[0], bike) != 0)
            continue;
        char *out = names[used++ % ROSTER_SIZE];
        snprintf(out, 48, "@%s-%s.png", bike, l[n]);
        return out;
    }
    return "";
}

static void build_roster()
{
    static const char *const small[4] = {"kx125", "yz125", "cr125", "rm125"};
    static const char *const fours[4] = {"crf250", "kx250f", "rmz250", "yz250f"};
    static const char *const fours_tolvo[4] = {"crf250", "kx250f", "yz250f", "rmz250"};
    for (int i = 0; i < ROSTER_SIZE; i++) {
        RosterEntry &e = roster[i];
        int number = 20 + i, group = i / 20, k = i % 20;
        snprintf(e.number, sizeof e.number, "%d", number);
        // Riders ten apart share their gear but ride another bike or livery.
        e.rider_texture = rider_bodies[i % GEAR_SETS];
        e.head_texture = rider_heads[i % GEAR_SETS];
        e.wheel_texture = wheels[(i / 3) % 4];
        switch (group) {
        case 0:
            e.personality = "dorran";
            e.bike = small[k / 5];
            break;
        case 1:
        case 2:
            e.personality = group == 1 ? "brask" : "dorran";
            e.bike = k == 19 ? "yz250f_se(2006)" : fours[k / 5];
            break;
        default:
            e.personality = "tolvo";
            e.bike = fours_tolvo[k / 5];
            break;
        }
        e.bike_texture = bike_texture_name(e.bike, (i / GEAR_SETS + k) % 3);
        // The two special editions share their gear; the second rides the black livery.
        if (group == 2 && k == 19)
            e.bike_texture = "@yz250f-black.png";
    }
    built = true;
}

const RosterEntry &roster_entry(int i)
{
    if (!built)
        build_roster();
    if (i < 0)
        i = 0;
    if (i >= ROSTER_SIZE)
        i = ROSTER_SIZE - 1;
    return roster[i];
}

const char *current_bike_name(const char *bike)
{
    static const char *const map[4][2] = {{"crf250", "crf250(2008)"},
                                          {"kx250f", "kx250f(2008)"},
                                          {"rmz250", "rmz250(2008)"},
                                          {"yz250f", "yz250f(2008)"}};
    for (const auto &m : map)
        if (strcmp(bike, m[0]) == 0)
            return m[1];
    return bike;
}
