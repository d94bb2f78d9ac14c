// Fonts and text: one bitmap screen font cut out of an image by marker pixels, two
// digit fonts rasterised in software into number plates, the colour escape codes,
// measuring, the text grid and filled rectangles. Text is drawn one line high at
// the current 2-D origin; widths are in line heights.
#pragma once

#include <cstdint>

enum FontId { FONT_SCREEN, FONT_DIGITS, FONT_DIGITS_CONDENSED, FONT_COUNT };

// Drawing flags: bits 0–3 a palette index, then these.
enum {
    TEXT_BOLD = 8,
    TEXT_CALLER_COLOUR = 16,
    TEXT_SHADOW_PASS = 32,
};

struct FontGlyphs {
    float box[256][4];  // left, top, right, bottom in 0..1 of the image; 0 when undefined
    float advance[256]; // width in line heights; 2/3 when undefined
};

// "@font.png" (the 94 characters "!" … "~"), "@numbers.png" and
// "@numbers-condensed.png" ("0123456789"). A font that cannot be read gives a
// message and stays empty: its text is invisible.
void load_fonts();
bool load_font(FontId font, const char *image_name, const char *characters);
const FontGlyphs &font_glyphs(FontId font);
unsigned font_texture(FontId font);

void draw_text(float r, float g, float b, float a, const char *text, int flags);
float text_width(const char *text);
void draw_text_plain(float r, float g, float b, float a, const char *text);
void draw_text_white(const char *text);
// A black shadow at half the alpha, 1/16 line right and down, then the text.
void draw_text_shadowed(float r, float g, float b, float a, const char *text);
void draw_text_grey(const char *text);
void draw_text_centred(float r, float g, float b, float a, float x0, float x1, const char *text);
void draw_text_centred_shadowed(float r, float g, float b, float a, float x0, float x1,
                                const char *text);
// Shadowed text ending at x.
void draw_text_right(float r, float g, float b, float a, float x, const char *text);

// The 2-D frame of an n-line screen: one unit per line, x to the right from the
// left edge, y up, the origin one line below the top edge (line k spans y −k to
// −k + 1). Pushes both matrices; text_grid_pop restores them.
void text_grid(int lines);
void text_grid_pop();
// Moves the origin of the current 2-D frame.
void text_move(float x, float y);
// An untextured, blended rectangle in the current 2-D frame.
void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);

// A textured rectangle in the current 2-D frame, the texture's top row at y1;
// blended or opaque.
void draw_texture_rect(unsigned tid, float x0, float y0, float x1, float y1, bool blended);
// Width of the current 2-D frame of an n-line text grid (n × aspect of the viewport).
float text_grid_width(int lines);

// Software text into an RGBA canvas with the digit fonts (the condensed one when
// the normal digits would be more than 1/8 too wide), centred.
void render_text_to_image(uint8_t *canvas, int width, int height, float r, float g, float b,
                          float a, const char *text);
