// Font sheets: glyphs rasterised with FreeType and packed into bands, with the
// marker pixels that tell the game where each glyph and band starts (see
// render/font.cpp for the format). Ink is white; coverage goes into alpha.
#include <algorithm>
#include <cstring>

#include "tools/artgen.h"

static const uint8_t MARKER[4] = {255, 0, 255, 255};
static const uint8_t PAPER[4] = {255, 255, 255, 0};

struct GlyphCell {
    int width;  // pixels the glyph takes in its band, padding included
    int origin; // pen position from the cell's left edge
    int extra;  // slack handed to this glyph so its band ends at the edge
};

// The size at which the font's whole line (or, for digits, the digits' ink) fits
// the band with a small margin.
static void choose_size(FT_Face face, int band, bool digits, int *baseline)
{
    for (int size = band; size > 4; size--) {
        FT_Set_Pixel_Sizes(face, 0, size);
        int top = 0, bottom = 0;
        if (digits) {
            for (char c = '0'; c <= '9'; c++) {
                FT_Load_Char(face, c, FT_LOAD_RENDER);
                top = std::max(top, face->glyph->bitmap_top);
                bottom = std::max(bottom, (int)face->glyph->bitmap.rows - face->glyph->bitmap_top);
            }
            if (top + bottom <= band - 8) {
                *baseline = (band - (top + bottom)) / 2 + top;
                return;
            }
        } else {
            top = (int)(face->size->metrics.ascender >> 6);
            bottom = (int)(-face->size->metrics.descender >> 6);
            if (top + bottom <= band - 3) {
                *baseline = 2 + top;
                return;
            }
        }
    }
    *baseline = band / 2;
}

static void put(RgbaImage *image, int x, int y, const uint8_t rgba[4])
{
    if (x >= 0 && y >= 0 && x < image->width && y < image->height)
        memcpy(&image->pixels[((size_t)y * image->width + x) * 4], rgba, 4);
}

bool make_font_sheet(FT_Face face, const char *characters, int width, int band, int pad,
                     bool digits, RgbaImage *out)
{
    int baseline;
    choose_size(face, band, digits, &baseline);
    size_t count = strlen(characters);
    std::vector<GlyphCell> cells(count);
    for (size_t i = 0; i < count; i++) {
        FT_Load_Char(face, (unsigned char)characters[i], FT_LOAD_RENDER);
        FT_GlyphSlot g = face->glyph;
        int advance = (int)((g->advance.x + 32) >> 6);
        int ink_left = std::min(0, g->bitmap_left);
        int ink_right = std::max(advance, g->bitmap_left + (int)g->bitmap.width);
        cells[i] = {ink_right - ink_left + 2 * pad, pad - ink_left, 0};
        if (cells[i].width >= width)
            return false;
    }
    // Bands fill greedily; a full band's slack is shared out among its glyphs, so
    // its last glyph ends at the right edge and the spacing stays even.
    std::vector<size_t> band_starts = {0};
    for (size_t i = 0, used = 0; i < count; i++) {
        if (used + cells[i].width > (size_t)width) {
            size_t first = band_starts.back(), n = i - first;
            int slack = width - (int)used;
            for (size_t k = 0; k < n; k++)
                cells[first + k].extra = (int)(slack * (k + 1) / n - slack * k / n);
            band_starts.push_back(i);
            used = 0;
        }
        used += cells[i].width;
    }
    int bands = (int)band_starts.size();
    int height = 1;
    while (height < bands * band)
        height <<= 1;
    out->width = width;
    out->height = height;
    out->pixels.assign((size_t)width * height * 4, 0);
    for (size_t i = 0; i < out->pixels.size(); i += 4)
        memcpy(&out->pixels[i], PAPER, 4);

    int x = 0, top = 0;
    for (size_t i = 0, b = 0; i < count; i++) {
        if (b + 1 < band_starts.size() && i == band_starts[b + 1]) {
            b++;
            x = 0;
            top = (int)b * band;
        }
        const GlyphCell &cell = cells[i];
        put(out, x, top, MARKER);
        FT_Load_Char(face, (unsigned char)characters[i], FT_LOAD_RENDER);
        FT_GlyphSlot g = face->glyph;
        int pen = x + cell.extra / 2 + cell.origin;
        for (unsigned row = 0; row < g->bitmap.rows; row++) {
            for (unsigned col = 0; col < g->bitmap.width; col++) {
                uint8_t coverage = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (!coverage)
                    continue;
                const uint8_t ink[4] = {255, 255, 255, coverage};
                int px = pen + g->bitmap_left + (int)col;
                int py = top + baseline - g->bitmap_top + (int)row;
                // Ink stays inside its own cell and off the band's marker row.
                if (px > x && px < x + cell.width + cell.extra && py > top && py < top + band)
                    put(out, px, py, ink);
            }
        }
        x += cell.width + cell.extra;
    }
    // The last band usually ends early: a marker closes its last glyph, and the
    // glyph it opens gets no character. A marker row closes the last band.
    if (x < width)
        put(out, x, top, MARKER);
    if (bands * band < height)
        put(out, 0, bands * band, MARKER);
    return true;
}
