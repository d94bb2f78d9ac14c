// The title screen: the title image on black, an optional progress message at the
// top left and the version label at the bottom right.
#include "app/title.h"

#include "platform/vrak.h"
#include "render/gl_setup.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "version.h"

void draw_title_screen(const char *message)
{
    clear_frame(0, 0, 0);

    // The image is 2:1: it fills the width of a window more than twice as wide as
    // high, otherwise the height, overflowing the sides. One unit is the height.
    text_grid(1);
    float aspect = text_grid_width(1);
    if (aspect > 2)
        draw_texture_rect(hud_texture(HUD_TITLE), 0, 0.5f - aspect / 4, aspect, 0.5f + aspect / 4,
                          false);
    else
        draw_texture_rect(hud_texture(HUD_TITLE), aspect / 2 - 1, 0, aspect / 2 + 1, 1, false);
    text_grid_pop();

    if (message && message[0]) {
        vrak_log("%s\n", message);
        text_grid(25);
        draw_text_plain(1, 1, 1, 1, message);
        text_grid_pop();
    }

    // One line is 1/32 of the window's height; the label sits on the last line.
    const int lines = 32;
    text_grid(lines);
    text_move(0, (float)(1 - lines));
    draw_text_right(0.75f, 0.75f, 0.75f, 1, text_grid_width(lines) - 0.25f, RUTTMOOR_VERSION_LABEL);
    text_grid_pop();
}
