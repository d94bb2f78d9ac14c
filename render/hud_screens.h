// Full-window text screens drawn over the scene: the results screen when a race is
// over, in large text, and the key help. What they say is worked out elsewhere
// (render/hud_text.h, the main loop's key help); these only lay it out.
#pragma once

#include <string>
#include <vector>

struct FinishScreen;

// The results screen, the followed racer's row in white; footer is the line at the
// bottom (how to go on).
void draw_finish_screen(const FinishScreen &screen, int followed_slot, const char *footer);

// A key help row: what a key does and its name. A row with an empty key is a
// heading.
struct KeyHelpRow {
    std::string action, key;
};
// The key help: a title, the rows in two columns, a footer.
void draw_key_help(const char *title, const std::vector<KeyHelpRow> &rows, const char *footer);
