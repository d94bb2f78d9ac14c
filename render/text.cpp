// Drawing text: the escape codes, the glyph quads in batches, measuring, the text
// grid, filled rectangles, and software text into RGBA images (number plates).
//
// Escape sequences: byte 27, an optional "[", then any bytes up to and including
// the first one in "@" … "~". They draw nothing and take no width. In drawing,
// 27 "[" numbers ";" … "m" changes the flags: none or 0 the caller's colour, 1 bold
// on, 22 bold off, 30–37 a palette colour in the ordinary pass, 40–47 a palette
// colour in the shadow pass (so one string can colour its shadow on its own).
#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "render/font_local.h"
#include "render/render_stats.h"
#include "render/text.h"

// Sixteen colours in two rows of eight. Codes 30–37 and 40–47 pick from the 0.75 row. The bold bit
// (8) added to that index moves it to the full-intensity row, so "1;31" ends on index 9, pure red.
static const float palette[16][3] = {
    {0, 0, 0},     {0.75f, 0, 0},     {0, 0.75f, 0},     {0.75f, 0.75f, 0},
    {0, 0, 0.75f}, {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},     {1, 0, 0},         {0, 1, 0},         {1, 1, 0},
    {0, 0, 1},     {1, 0, 1},         {0, 1, 1},         {1, 1, 1},
};

// At 4 vertices a glyph, a full batch uses vertex indices 0…1023, which fit the GLushort index
// type.
enum { BATCH_GLYPHS = 256 };

// Skips an escape sequence starting at p (which is byte 27); returns where the
// text goes on, and the sequence's body (after "[", before the final byte) and
// final byte through the out parameters.
static const char *skip_escape(const char *p, const char **body, size_t *body_len, char *final)
{
    // Steps over the byte 27 itself.
    p++;
    if (*p == '[')
        p++;
    *body = p;
    // A sequence with no final byte runs to the terminating NUL, so it swallows the rest of the
    // text.
    while (*p && !(*p >= '@' && *p <= '~'))
        p++;
    *body_len = (size_t)(p - *body);
    *final = *p;
    // On a missing final byte this returns the NUL, so the caller's loop ends instead of reading
    // past it.
    return *p ? p + 1 : p;
}

static int apply_colour_codes(int flags, const char *body, size_t len)
{
    // Any byte other than a digit or ";" makes the whole sequence leave the flags as they were.
    for (size_t i = 0; i < len; i++)
        if (!isdigit((unsigned char)body[i]) && body[i] != ';')
            return flags;
    // bold is 8 or 0; adding it to a palette index picks the brighter row.
    int bold = flags & TEXT_BOLD;
    size_t i = 0;
    // At most 64 parameters are read; further ones are ignored.
    for (int count = 0; count < 64; count++) {
        int n = 0, digits = 0;
        for (; i < len && body[i] != ';'; i++, digits++)
            n = std::min(n * 10 + (body[i] - '0'), 1000);
        // An empty parameter counts as 0, so "[m" and the first field of "[;1m" reset to the
        // caller's colour.
        if (n == 0) {
            flags = TEXT_CALLER_COLOUR;
        } else if (n == 1) {
            flags |= TEXT_BOLD;
        } else if (n == 22) {
            flags &= ~TEXT_BOLD;
        } else if (n >= 30 && n <= 37 && !(flags & TEXT_SHADOW_PASS)) {
            // This assignment drops TEXT_CALLER_COLOUR. For "1;31" starting from 16: after 1 the
            // flags are 24, then 31 gives 1 + 8 = 9.
            flags = (n - 30) + bold;
        } else if (n >= 40 && n <= 47 && (flags & TEXT_SHADOW_PASS)) {
            flags = (n - 40) + bold;
        }
        // Kept in step so a later colour code keeps a bold set earlier in the same sequence.
        bold = flags & TEXT_BOLD;
        // The last parameter has no trailing ";".
        if (i >= len)
            break;
        i++; // the ";"
    }
    return flags;
}

static float tab_stop(float x, float space)
{
    float s = 8 * space;
    return s > 0 ? std::floor(x / s) * s + s : x;
}

// Walks a text: on_escape(body, length, final byte) for each escape sequence,
// on_char(byte) for every other byte.
template <typename Escape, typename Char>
static void walk_text(const char *text, Escape on_escape, Char on_char)
{
    // A null text walks nothing.
    for (const char *p = text; p && *p;) {
        if (*p == 27) {
            const char *body;
            size_t len;
            char final;
            p = skip_escape(p, &body, &len, &final);
            // body[-1] is "[" only when the bracket was present; otherwise it is the 27 itself.
            on_escape(body, len, final, body[-1] == '[');
            continue;
        }
        on_char((unsigned char)*p++);
    }
}

static void ignore_escape(const char *, size_t, char, bool) {}

// Measures only the last line, because "\r" and "\n" reset x, and escape sequences add nothing.
float text_width(const char *text)
{
    const FontGlyphs &g = font_glyphs(FONT_SCREEN);
    float x = 0;
    walk_text(text, ignore_escape, [&](unsigned char c) {
        if (c == '\r' || c == '\n')
            x = 0;
        else if (c == '\t')
            x = tab_stop(x, g.advance[(unsigned char)' ']);
        else
            x += g.advance[c];
    });
    return x;
}

struct GlyphBatch {
    // Per-vertex arrays for up to BATCH_GLYPHS glyphs. count is glyphs, not vertices.
    float positions[BATCH_GLYPHS * 4][2];
    float coords[BATCH_GLYPHS * 4][2];
    float colours[BATCH_GLYPHS * 4][4];
    GLushort indices[BATCH_GLYPHS * 6];
    int count;
};

// Needs the vertex, texture-coordinate and colour client arrays enabled, as draw_text does before
// walking.
static void flush(GlyphBatch *b)
{
    if (b->count == 0)
        return;
    glVertexPointer(2, GL_FLOAT, 0, b->positions);
    glTexCoordPointer(2, GL_FLOAT, 0, b->coords);
    glColorPointer(4, GL_FLOAT, 0, b->colours);
    glDrawElements(GL_TRIANGLES, b->count * 6, GL_UNSIGNED_SHORT, b->indices);
    b->count = 0;
}

// Corners: top-left 0, top-right 1, bottom-left 2, bottom-right 3; triangles
// (2, 1, 0) and (2, 3, 1), counter-clockwise, so face culling keeps them.
static void add_glyph(GlyphBatch *b, float x, float y, float w, const float box[4],
                      const float colour[4])
{
    // A full batch is drawn and emptied before the new glyph goes in, so any length of text fits.
    if (b->count == BATCH_GLYPHS)
        flush(b);
    // The index of this glyph's first vertex.
    int v = b->count * 4;
    // Each quad is one line high and as wide as the glyph's advance. The box's top edge goes on
    // the upper vertices, at y + 1.
    const float corners[4][4] = {
        {x, y + 1, box[0], box[1]},
        {x + w, y + 1, box[2], box[1]},
        {x, y, box[0], box[3]},
        {x + w, y, box[2], box[3]},
    };
    for (int i = 0; i < 4; i++) {
        b->positions[v + i][0] = corners[i][0];
        b->positions[v + i][1] = corners[i][1];
        b->coords[v + i][0] = corners[i][2];
        b->coords[v + i][1] = corners[i][3];
        memcpy(b->colours[v + i], colour, sizeof(float) * 4);
    }
    static const int order[6] = {2, 1, 0, 2, 3, 1};
    for (int i = 0; i < 6; i++)
        b->indices[b->count * 6 + i] = (GLushort)(v + order[i]);
    b->count++;
}

static void glyph_colour(int flags, const float caller[4], float out[4])
{
    if (flags & TEXT_CALLER_COLOUR) {
        // Bold brightens the caller's colour by 0.25 per channel, clamped, so 0.8 becomes 1.0.
        // Palette colours ignore the lift because bold already moved their index.
        float lift = (flags & TEXT_BOLD) ? 0.25f : 0;
        for (int c = 0; c < 3; c++)
            out[c] = std::min(caller[c] + lift, 1.0f);
    } else {
        memcpy(out, palette[flags & 15], sizeof(float) * 3);
    }
    // Alpha is always the caller's, even for palette colours.
    out[3] = caller[3];
}

// True only for ASCII whitespace. A text made only of escape sequences is not blank but still
// draws nothing.
static bool blank(const char *text)
{
    for (const char *p = text; *p; p++)
        if (!strchr(" \t\n\v\f\r", *p))
            return false;
    return true;
}

void draw_text(float r, float g, float b, float a, const char *text, int flags)
{
    unsigned tid = font_texture(FONT_SCREEN);
    // A font whose image failed to load has no texture, so its text is skipped.
    if (!text || blank(text) || !tid)
        return;
    const FontGlyphs &glyphs = font_glyphs(FONT_SCREEN);
    const float caller[4] = {r, g, b, a};

    // Every state change below is undone by the two pops at the end.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    render_bind_texture(tid);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    // Static so the large arrays stay off the stack; the count is reset at each call.
    static GlyphBatch batch;
    batch.count = 0;
    float x = 0, y = 0, colour[4];
    // The starting colour, used until the first colour escape.
    glyph_colour(flags, caller, colour);
    auto escape = [&](const char *body, size_t len, char final, bool bracket) {
        // Only sequences with "[" and final byte "m" change colour; all others are skipped
        // silently.
        if (final == 'm' && bracket) {
            flags = apply_colour_codes(flags, body, len);
            glyph_colour(flags, caller, colour);
        }
    };
    walk_text(text, escape, [&](unsigned char c) {
        // A space advances without adding a quad.
        if (c == ' ') {
            x += glyphs.advance[c];
        } else if (c == '\r') {
            x = 0;
        } else if (c == '\n') {
            // Lines go down by one unit, matching the text grid where line k spans −k to −k + 1.
            y -= 1;
            x = 0;
        } else if (c == '\t') {
            x = tab_stop(x, glyphs.advance[(unsigned char)' ']);
        } else {
            add_glyph(&batch, x, y, glyphs.advance[c], glyphs.box[c], colour);
            x += glyphs.advance[c];
        }
    });
    // Draws whatever is left after the last full batch.
    flush(&batch);
    render_bind_texture(0);
    glPopClientAttrib();
    glPopAttrib();
}

void draw_text_plain(float r, float g, float b, float a, const char *text)
{
    draw_text(r, g, b, a, text, TEXT_CALLER_COLOUR);
}

void draw_text_white(const char *text)
{
    draw_text_plain(1, 1, 1, 1, text);
}

// The black shadow pass, 1/16 line to the right and down.
static void draw_shadow(float alpha, const char *text)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    // In the shadow pass 40–47 apply and 30–37 are ignored, so the shadow stays black unless the
    // text gives it a colour.
    draw_text(0, 0, 0, alpha, text, TEXT_CALLER_COLOUR | TEXT_SHADOW_PASS);
    glPopMatrix();
}

void draw_text_shadowed(float r, float g, float b, float a, const char *text)
{
    // Drawn first so the text lies over its shadow.
    draw_shadow(a / 2, text);
    draw_text(r, g, b, a, text, TEXT_CALLER_COLOUR);
}

void draw_text_grey(const char *text)
{
    draw_shadow(0.5f, text);
    draw_text(0.75f, 0.75f, 0.75f, 1, text, TEXT_CALLER_COLOUR);
}

// Draws with the origin moved by dx along x.
static void shifted(float dx, float r, float g, float b, float a, const char *text, bool shadow)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(dx, 0, 0);
    if (shadow)
        draw_text_shadowed(r, g, b, a, text);
    else
        draw_text_plain(r, g, b, a, text);
    glPopMatrix();
}

void draw_text_centred(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    // x0 0, x1 10 and width 4 give a shift of 3. Only the last line's width counts.
    shifted(x0 + ((x1 - x0) - text_width(text)) / 2, r, g, b, a, text, false);
}

void draw_text_centred_shadowed(float r, float g, float b, float a, float x0, float x1,
                                const char *text)
{
    shifted(x0 + ((x1 - x0) - text_width(text)) / 2, r, g, b, a, text, true);
}

void draw_text_right(float r, float g, float b, float a, float x, const char *text)
{
    // Shadowed, unlike draw_text_centred.
    shifted(x - text_width(text), r, g, b, a, text, true);
}

float text_grid_width(int lines)
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // 8 lines in an 800 × 600 viewport give 10.67 units. A zero viewport height falls back to one
    // unit per line.
    return viewport[3] > 0 ? (float)lines * viewport[2] / viewport[3] : (float)lines;
}

void text_grid(int lines)
{
    float width = text_grid_width(lines);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With 8 lines, y runs from −7 at the bottom to 1 at the top.
    glOrtho(0, width, 1 - lines, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Pops projection then modelview; must pair with one text_grid call.
void text_grid_pop()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Moves are cumulative and push nothing; only a matrix pop, as in text_grid_pop, undoes them.
void text_move(float x, float y)
{
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(x, y, 0);
}

void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // With culling off, rectangles given in either corner order are drawn.
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    glPopAttrib();
}

void draw_texture_rect(unsigned tid, float x0, float y0, float x1, float y1, bool blended)
{
    if (!tid)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    if (blended) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glEnable(GL_TEXTURE_2D);
    render_bind_texture(tid);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // White with GL_MODULATE leaves the texture's colours unchanged.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // t is 1 at y0 and 0 at y1, so the texture's first row lands at y1.
    glTexCoord2f(0, 1);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y1);
    glEnd();
    render_bind_texture(0);
    glPopAttrib();
}

// ---------------------------------------------------------------------------
// Software text for number plates

static int nearest(double x)
{
    return (int)std::lround(x);
}

struct PixelBox {
    int x, y, w, h;
};

// Turns the 0…1 box into a pixel rectangle. Left 0.1 on a 100-pixel-wide image gives x 10. An
// undefined glyph's zero box gives width 0, so it draws nothing.
static PixelBox glyph_pixels(const Font &font, unsigned char c)
{
    const float *box = font.glyphs.box[c];
    int x = nearest(box[0] * font.width), y = nearest(box[1] * font.height);
    return {x, y, nearest(box[2] * font.width) - x, nearest(box[3] * font.height) - y};
}

// Width is the sum of the glyph widths, with no spacing; height is the tallest glyph.
static void measure(const Font &font, const char *text, int *w, int *h)
{
    *w = *h = 0;
    walk_text(text, ignore_escape, [&](unsigned char c) {
        PixelBox b = glyph_pixels(font, c);
        *w += b.w;
        *h = std::max(*h, b.h);
    });
}

void render_text_to_image(uint8_t *canvas, int width, int height, float r, float g, float b,
                          float a, const char *text)
{
    const Font *font = &font_record(FONT_DIGITS);
    // Without the digit font nothing is drawn, and the condensed font is not tried.
    if (font->pixels.empty())
        return;
    int tw, th;
    measure(*font, text, &tw, &th);
    const Font &condensed = font_record(FONT_DIGITS_CONDENSED);
    // Integer arithmetic: a 64-pixel canvas allows 72 pixels, so text 80 wide switches to the
    // condensed digits if they exist.
    if (tw > width * 9 / 8 && !condensed.pixels.empty()) {
        font = &condensed;
        measure(*font, text, &tw, &th);
    }
    // Negative when the text is larger than the canvas; the per-pixel checks below clip it.
    int x = width / 2 - tw / 2, y = height / 2 - th / 2;
    const float ink[3] = {r, g, b};
    walk_text(text, ignore_escape, [&](unsigned char c) {
        PixelBox box = glyph_pixels(*font, c);
        for (int j = 0; j < box.h; j++) {
            int sy = box.y + j, dy = y + j;
            // Rows outside the font image or the canvas are skipped.
            if (sy < 0 || sy >= font->height || dy < 0 || dy >= height)
                continue;
            for (int i = 0; i < box.w; i++) {
                int sx = box.x + i, dx = x + i;
                if (sx < 0 || sx >= font->width || dx < 0 || dx >= width)
                    continue;
                const uint8_t *src = font->pixels.data() + ((size_t)sy * font->width + sx) * 4;
                uint8_t *dst = canvas + ((size_t)dy * width + dx) * 4;
                // The font's alpha scaled by the caller's a.
                double alpha = src[3] / 255.0 * a;
                for (int k = 0; k < 3; k++) {
                    // Blends over the canvas with the font colour tinted by the ink. An alpha of
                    // 0.5 on a canvas value of 0.2 with white source and ink gives 0.6.
                    double v = dst[k] / 255.0 * (1 - alpha) + src[k] / 255.0 * ink[k] * alpha;
                    dst[k] = (uint8_t)nearest(std::clamp(v, 0.0, 1.0) * 255);
                }
                // The source alpha counts squared, so 0.5 over an opaque pixel gives 0.25 + 0.5 =
                // 0.75.
                double da = alpha * alpha + dst[3] / 255.0 * (1 - alpha);
                dst[3] = (uint8_t)nearest(std::clamp(da, 0.0, 1.0) * 255);
            }
        }
        // The next glyph starts right after this one's pixel width.
        x += box.w;
    });
}
