// The results screen and the key help: a dark backdrop over the whole window and
// large text on a text grid sized for the rows, so the table reads from a sofa.
#include "render/hud_screens.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "render/hud_text.h"
#include "render/text.h"

// The results table needs about this many text lines of width for its eight
// columns; the grid has that, or more lines when there are more rows, so the text
// is as large as the window allows (half again the size of the HUD's table).
static const float FINISH_WIDTH = 37;
enum { HELP_LINES = 30 };

static void backdrop(int lines)
{
    fill_rect(0.02f, 0.03f, 0.06f, 0.88f, 0, (float)-lines, text_grid_width(lines), 1);
}

void draw_finish_screen(const FinishScreen &screen, int followed_slot, const char *footer)
{
    float aspect = text_grid_width(1);
    int lines = (int)std::ceil(FINISH_WIDTH / (aspect > 0.1f ? aspect : 1.0f));
    lines = std::clamp(std::max(lines, (int)screen.rows.size() + 7), 8, 200);
    text_grid(lines);
    float width = text_grid_width(lines);
    backdrop(lines);
    // Columns as fractions of the width: where each value starts (left-aligned
    // texts) or ends (right-aligned numbers).
    struct Column {
        const char *heading;
        float at;
        bool right;
    };
    static const Column columns[8] = {
        {"Pos", 0.05f, true},       {"No.", 0.11f, true},  {"Rider", 0.14f, false},
        {"Bike", 0.37f, false},     {"Laps", 0.59f, true}, {"Time", 0.71f, true},
        {"Best Lap", 0.835f, true}, {"Gap", 0.985f, true},
    };
    draw_text_centred_shadowed(1, 0.85f, 0.3f, 1, 0, width, "Final Results");
    text_move(0, -1);
    glPushMatrix();
    glScalef(0.6f, 0.6f, 1);
    draw_text_centred(0.8f, 0.8f, 0.8f, 1, 0, width / 0.6f, screen.title.c_str());
    glPopMatrix();
    text_move(0, -1.5f);
    for (const Column &c : columns) {
        glPushMatrix();
        glScalef(0.6f, 0.6f, 1);
        if (c.right)
            draw_text_right(0.75f, 0.75f, 0.75f, 1, c.at * width / 0.6f, c.heading);
        else {
            text_move(c.at * width / 0.6f, 0);
            draw_text_grey(c.heading);
        }
        glPopMatrix();
    }
    for (size_t k = 0; k < screen.rows.size(); k++) {
        const FinishRow &row = screen.rows[k];
        text_move(0, -1);
        if (k % 2 == 0)
            fill_rect(1, 1, 1, 0.08f, 0.02f * width, -0.1f, 0.99f * width, 0.95f);
        float c = row.slot == followed_slot ? 1.0f : 0.8f;
        float b = row.slot == followed_slot ? 0.4f : 0.8f;
        const std::string *values[8] = {&row.position, &row.number, &row.name, &row.bike,
                                        &row.laps,     &row.total,  &row.best, &row.gap};
        for (int i = 0; i < 8; i++) {
            if (columns[i].right) {
                draw_text_right(c, c, b, 1, columns[i].at * width, values[i]->c_str());
            } else {
                // Names and bikes are cut short before the next column.
                std::string text = *values[i];
                float room = (columns[i + 1].at - columns[i].at - 0.03f) * width;
                while (text.size() > 1 && text_width(text.c_str()) > room)
                    text.pop_back();
                text_move(columns[i].at * width, 0);
                draw_text_shadowed(c, c, b, 1, text.c_str());
                text_move(-columns[i].at * width, 0);
            }
        }
    }
    text_grid_pop();
    if (footer && *footer) {
        text_grid(lines * 2);
        text_move(0, (float)-(lines * 2 - 2));
        draw_text_centred(0.75f, 0.75f, 0.75f, 1, 0, text_grid_width(lines * 2), footer);
        text_grid_pop();
    }
}

void draw_key_help(const char *title, const std::vector<KeyHelpRow> &rows, const char *footer)
{
    text_grid(HELP_LINES);
    float width = text_grid_width(HELP_LINES);
    backdrop(HELP_LINES);
    draw_text_centred_shadowed(1, 0.85f, 0.3f, 1, 0, width, title);
    // Two columns, each an action on the left and its key on the right.
    size_t half = (rows.size() + 1) / 2;
    float column_width = width / 2;
    for (size_t k = 0; k < rows.size(); k++) {
        float x = k < half ? 0 : column_width;
        float y = -2.0f - (float)(k < half ? k : k - half);
        const KeyHelpRow &row = rows[k];
        glPushMatrix();
        glTranslatef(x + 0.05f * column_width, y, 0);
        if (row.key.empty()) {
            draw_text_shadowed(1, 0.85f, 0.3f, 1, row.action.c_str());
        } else {
            draw_text_shadowed(0.85f, 0.85f, 0.85f, 1, row.action.c_str());
            draw_text_right(1, 1, 1, 1, 0.9f * column_width, row.key.c_str());
        }
        glPopMatrix();
    }
    text_move(0, (float)-(HELP_LINES - 2));
    draw_text_centred(0.75f, 0.75f, 0.75f, 1, 0, width, footer ? footer : "");
    text_grid_pop();
}
