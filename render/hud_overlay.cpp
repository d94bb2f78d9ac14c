// The overlay text, on a 50-line text grid from the top left: the results table once
// someone has finished, then the counters asked for, the render statistics,
// "Dabbing!" and the message lines, each on the next free line.
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "render/hud.h"
#include "render/hud_text.h"
#include "render/render_stats.h"
#include "render/text.h"
#include "core/bike_setup.h"

enum { OVERLAY_LINES = 50 };

// The results table, in full-size text units from its top left (the margin applied).
static const float TABLE_WIDTH = 19;
static const float TABLE_MARGIN = 0.25f;
// Column edges of the half-size header, and where each row's values end.
static const float HEADER_COLUMNS[7] = {0, 4, 8, 12.5f, 23, 33, 38};
static const char *const HEADER_LABELS[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
static const float ROW_VALUE_ENDS[6] = {1.5f, 4, 6.25f, 11, 16.5f, 19};

static struct {
    double last_clock; // when the previous overlay was drawn, for the frame rate
} overlay;

// Draws the table from the line whose bottom is at y (grid units, y up) down, and
// returns the bottom of the first line below it.
static float draw_results_table(const ResultsTable &table, int followed_slot, float y)
{
    glPushMatrix();
    glTranslatef(TABLE_MARGIN, y - TABLE_MARGIN, 0);
    fill_rect(0, 0, 0, 0.25f, 0, -0.5f, TABLE_WIDTH, 1);
    draw_text_centred(1, 1, 1, 1, 0, TABLE_WIDTH,
                      table.final ? "Final Results" : "Unofficial Results");

    glPushMatrix();
    glTranslatef(0, -0.5f, 0);
    glScalef(0.5f, 0.5f, 1);
    for (int c = 0; c < 6; c++)
        draw_text_centred(1, 1, 1, 1, HEADER_COLUMNS[c], HEADER_COLUMNS[c + 1], HEADER_LABELS[c]);
    glPopMatrix();

    float row_y = -1.5f;
    for (size_t k = 0; k < table.rows.size(); k++, row_y -= 1) {
        const ResultRow &row = table.rows[k];
        glPushMatrix();
        glTranslatef(0, row_y, 0);
        if (k % 2 == 1)
            fill_rect(1, 1, 1, 0.25f, 0, 0, TABLE_WIDTH, 1);
        float c = row.slot == followed_slot ? 1.0f : 0.75f;
        const std::string *values[6] = {&row.position, &row.number,    &row.laps,
                                        &row.gap,      &row.best_time, &row.best_lap};
        for (int i = 0; i < 6; i++)
            draw_text_right(c, c, c, 1, ROW_VALUE_ENDS[i], values[i]->c_str());
        glPopMatrix();
    }
    if (!table.total.empty()) {
        glPushMatrix();
        glTranslatef(0, row_y, 0);
        draw_text_grey(table.total.c_str());
        glPopMatrix();
        row_y -= 1;
    }
    if (!table.penalties.empty()) {
        row_y -= 1.5f;
        for (const std::string &line : table.penalties) {
            glPushMatrix();
            glTranslatef(0, row_y, 0);
            glScalef(0.5f, 0.5f, 1);
            draw_text_shadowed(1, 0, 0, 1, line.c_str());
            glPopMatrix();
            row_y -= 0.5f;
        }
    }
    glPopMatrix();
    return y - TABLE_MARGIN + row_y;
}

static void text_line(int line, const std::string &text)
{
    if (line >= OVERLAY_LINES)
        return;
    glPushMatrix();
    glTranslatef(TABLE_MARGIN, (float)-line, 0);
    draw_text_shadowed(1, 1, 1, 1, text.c_str());
    glPopMatrix();
}

void draw_overlay_text(int followed_slot, const HudFrame &frame)
{
    double now = vrak_time_to_seconds(vrak_clock());
    double frame_seconds = overlay.last_clock > 0 ? now - overlay.last_clock : 0;
    overlay.last_clock = now;

    const RaceState &race = race_state();
    const Settings &s = settings();
    text_grid(OVERLAY_LINES);
    int line = 0;
    ResultsTable table = hud_results_table(race);
    if (table.shown)
        line = (int)std::ceil(-draw_results_table(table, followed_slot, 0)) + 1;
    if (s.draw_fps)
        text_line(line++, hud_fps_text(frame_seconds));
    if (s.draw_time)
        text_line(line++, hud_race_time_text(race));
    if (s.draw_ping && frame.online)
        text_line(line++, hud_ping_text(frame.ping_ms, frame.ping_offset_ms));
    if (render_stats_shown()) {
        static const int no_frames[8] = {};
        for (const std::string &l :
             hud_render_stats_lines(frame.frame_histogram ? frame.frame_histogram : no_frames,
                                    frame.shortest_advance, frame.longest_advance))
            text_line(line++, l);
    }
    if (strcmp(bike_setup().sticky_dab.text(), "Yes") == 0 && frame.dab_latched)
        text_line(line++, "Dabbing!");
    for (const std::string &l : hud_message_lines())
        text_line(line++, l);
    text_grid_pop();
}
