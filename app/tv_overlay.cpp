// The TV overlay over a track camera, on the 40-line text grid: the running order
// (the results once final) as a strip of cells scrolling leftwards along the top, one
// entry every two seconds, each with the position, the rider's number, the name and
// the gap to the leader; and at the right a lap box, green while laps remain, white
// on the last lap, chequered once the race is over.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/camera.h"
#include "core/constants.h"
#include "core/game_clock.h"
#include "net/client.h"
#include "race/race.h"
#include "render/text.h"
#include "sim/racer.h"
#include "track/gates.h"

static const int GRID = 40;
static const float CELL = 21.5f;

// The gap between two racers at the last gate both have passed, in seconds; below 0
// when there is none to show.
static double gap_seconds(const RaceState &race, const OrderEntry &leader, const OrderEntry &e)
{
    int32_t a, b;
    if (leader.gates_passed == e.gates_passed) {
        a = leader.time;
        b = e.time;
    } else {
        int g = std::min(leader.gates_passed, e.gates_passed) - 1;
        const Racer *rl =
            leader.slot >= 0 && leader.slot < RACER_SLOTS ? race.racers[leader.slot] : nullptr;
        const Racer *re = e.slot >= 0 && e.slot < RACER_SLOTS ? race.racers[e.slot] : nullptr;
        if (g < 0 || !rl || !re || g >= (int)rl->gates.times.size() ||
            g >= (int)re->gates.times.size())
            return -1;
        a = rl->gates.times[(size_t)g];
        b = re->gates.times[(size_t)g];
    }
    if (a < 1 || b < 1)
        return -1;
    return (b - a) * TICK;
}

static void text_in(float x, float y, float r, float g, float b, const char *text)
{
    text_move(x, y);
    draw_text_plain(r, g, b, 1, text);
    text_move(-x, -y);
}

static void draw_cell(const RaceState &race, const OrderEntry *list, int n, float x)
{
    const OrderEntry &e = list[n];
    const Racer *racer = e.slot >= 0 && e.slot < RACER_SLOTS ? race.racers[e.slot] : nullptr;
    fill_rect(0, 0, 0, 1, x, -1, x + CELL, 2);
    char text[32];
    snprintf(text, sizeof text, "%d", n + 1);
    draw_text_centred(1, 1, 1, 1, x, x + 3, text);
    fill_rect(1, 1, 1, 1, x + 3, 0, x + 6, 1);
    snprintf(text, sizeof text, "%3s", racer ? racer->plate : "");
    draw_text_centred(0, 0, 0, 1, x + 3, x + 6, text);
    fill_rect(1, 1, 1, 1, x + 6.5f, 0, x + 21.5f, 1);
    if (racer && racer->rider_name[0])
        text_in(x + 6.5f, 0, 0, 0, 0, racer->rider_name);
    if (n > 0) {
        double gap = gap_seconds(race, list[0], e);
        if (gap > 0) {
            snprintf(text, sizeof text, "%7.3f", gap);
            text_in(x + 6.5f, -1, 1, 1, 1, text);
        }
    }
}

static void draw_lap_box(const RaceState &race, const OrderEntry *list, int count, float right)
{
    const TimingTables &t = timing_tables();
    if (t.normal_lap_count <= 0 || count <= 0)
        return;
    int laps = laps_for_gates(list[0].gates_passed);
    float x0 = right - 5, x1 = right;
    if (laps >= race.total_laps) {
        // The race is over: a chequer of 4 x 2 squares, black at the top left.
        fill_rect(1, 1, 1, 1, x0, -1.25f, x1, -0.25f);
        for (int row = 0; row < 2; row++)
            for (int col = 0; col < 4; col++)
                if ((row + col) % 2 == 0)
                    fill_rect(0, 0, 0, 1, x0 + col * 1.25f, -0.25f - (row + 1) * 0.5f,
                              x0 + (col + 1) * 1.25f, -0.25f - row * 0.5f);
        return;
    }
    if (laps + 1 < race.total_laps)
        fill_rect(0, 1, 0, 1, x0, -1.25f, x1, -0.25f);
    else
        fill_rect(1, 1, 1, 1, x0, -1.25f, x1, -0.25f);
    char text[32];
    snprintf(text, sizeof text, "Lap %d", laps + 1);
    text_move(0, -1.25f);
    draw_text_centred(0, 0, 0, 1, x0, x1, text);
    text_move(0, 1.25f);
}

void draw_tv_overlay()
{
    const RaceState &race = race_state();
    const OrderEntry *source = race.results_final ? race.results : race.order;
    int source_count =
        std::min(race.results_final ? race.results_count : race.order_count, (int)RACER_SLOTS);
    // Warming up online, this machine's riders are not in the race.
    static OrderEntry list[RACER_SLOTS];
    int count = 0;
    bool warmup = net_connected() && net_warmup();
    for (int i = 0; i < source_count; i++) {
        int slot = source[i].slot;
        if (warmup && slot >= 0 && slot < RACER_SLOTS && race.kind[slot] == LocalRider)
            continue;
        list[count++] = source[i];
    }

    text_grid(GRID);
    float width = text_grid_width(GRID);
    if (count > 0) {
        double t = game_clock() * 0.5;
        float shift = (float)((std::floor(t) - t) * CELL);
        int entry = (int)((long long)std::floor(t) % (count + 1));
        text_move(shift, -0.25f);
        for (float x = 0; x + CELL <= width - shift; x += CELL) {
            if (entry < count)
                draw_cell(race, list, entry, x);
            entry = (entry + 1) % (count + 1);
        }
        text_move(-shift, 0.25f);
    }
    draw_lap_box(race, list, count, width);
    text_grid_pop();
}
