// Loading the fonts: glyphs cut out of an RGBA image by marker pixels.
//
// The font image format. The top-left pixel's colour (all four bytes) is the
// marker colour.
//   - Bands (rows of glyphs): the first starts at row 0; each ends at the next row
//     below its top whose column-0 pixel is the marker (or at the image bottom),
//     and the next band starts at that row.
//   - Glyphs within a band: the first starts at column 0; each ends at the next
//     column whose pixel in the band's top row is the marker (or at the right
//     edge), and the next glyph starts there.
//   - The characters of the font's list take the glyphs in reading order, band by
//     band; after the last band they start again at the first. Glyphs left over
//     once the list is used up are ignored.
// A glyph's box spans its columns and its band's rows; its advance is its width
// over its band's height in pixels, so a glyph drawn one line high keeps its
// shape. Marker pixels are made transparent white after cutting.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/budgets.h"
#include "core/image.h"
#include "core/messages.h"
#include "platform/vrak.h"
#include "render/font_local.h"
#include "render/texture_cache.h"

static Font fonts[FONT_COUNT];

Font &font_record(FontId font)
{
    return fonts[font];
}

const FontGlyphs &font_glyphs(FontId font)
{
    return fonts[font].glyphs;
}

unsigned font_texture(FontId font)
{
    return fonts[font].tid;
}

static void clear_glyphs(FontGlyphs *g)
{
    memset(g->box, 0, sizeof g->box);
    for (float &a : g->advance)
        a = 2.0f / 3.0f;
}

struct Band {
    int top, bottom;
    std::vector<int> edges; // glyph starts, then the end of the last glyph
};

static bool is_marker(const uint8_t *pixels, int width, int x, int y, const uint8_t *marker)
{
    return memcmp(pixels + ((size_t)y * width + x) * 4, marker, 4) == 0;
}

static std::vector<Band> find_bands(const uint8_t *pixels, int width, int height)
{
    const uint8_t *marker = pixels;
    std::vector<Band> bands;
    for (int top = 0; top < height;) {
        int bottom = top + 1;
        while (bottom < height && !is_marker(pixels, width, 0, bottom, marker))
            bottom++;
        Band band{top, bottom, {0}};
        for (int x = 1; x < width; x++)
            if (is_marker(pixels, width, x, top, marker))
                band.edges.push_back(x);
        band.edges.push_back(width);
        bands.push_back(std::move(band));
        top = bottom;
    }
    return bands;
}

void cut_glyphs(const uint8_t *pixels, int width, int height, const char *characters, FontGlyphs *g)
{
    clear_glyphs(g);
    std::vector<Band> bands = find_bands(pixels, width, height);
    size_t band = 0, glyph = 0;
    for (const unsigned char *c = (const unsigned char *)characters; *c; c++) {
        if (glyph + 1 >= bands[band].edges.size()) {
            band = (band + 1) % bands.size();
            glyph = 0;
        }
        const Band &b = bands[band];
        int left = b.edges[glyph], right = b.edges[glyph + 1];
        g->box[*c][0] = (float)left / width;
        g->box[*c][1] = (float)b.top / height;
        g->box[*c][2] = (float)right / width;
        g->box[*c][3] = (float)b.bottom / height;
        g->advance[*c] = (float)(right - left) / (b.bottom - b.top);
        glyph++;
    }
    g->advance[(unsigned char)' '] = g->advance[(unsigned char)'-'];
}

// Row 0 and every band's top row lose their markers; the top-left pixel, which
// defines the marker colour, goes last.
static void clear_markers(uint8_t *pixels, int width, int height)
{
    uint8_t marker[4];
    memcpy(marker, pixels, 4);
    static const uint8_t clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < height; y++) {
        if (y != 0 && !is_marker(pixels, width, 0, y, marker))
            continue;
        for (int x = 0; x < width; x++) {
            if ((x || y) && is_marker(pixels, width, x, y, marker))
                memcpy(pixels + ((size_t)y * width + x) * 4, clear, 4);
        }
    }
    memcpy(pixels, clear, 4);
}

bool load_font(FontId id, const char *image_name, const char *characters)
{
    Font &font = fonts[id];
    clear_glyphs(&font.glyphs);
    font.tid = 0;
    font.pixels.clear();
    font.width = font.height = 0;

    ImageChain image;
    if (!read_image_file(image_name, 4, &image, FONT_MAX_SIDE)) {
        if (image_size_refused())
            vrak_log("Font '%.512s' refused: %s\n", image_name, image_error_text());
        char message[600];
        snprintf(message, sizeof message, "Can't open font '%.512s'", image_name);
        game_message(message);
        return false;
    }
    int w = image.width, h = image.height;
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        const uint8_t *p = image.pixels.data() + i * image.channels;
        uint8_t *q = rgba.data() + i * 4;
        memcpy(q, p, 3);
        q[3] = image.channels == 4 ? p[3] : 255;
    }
    cut_glyphs(rgba.data(), w, h, characters, &font.glyphs);
    clear_markers(rgba.data(), w, h);

    image.channels = 4;
    image.pixels.swap(rgba);
    finish_chain(&image, false);
    if (id == FONT_SCREEN) {
        font.tid = upload_texture_mipmapped(image.pixels.data(), w, h, 4);
    } else {
        image.pixels.resize((size_t)w * h * 4);
        font.pixels.swap(image.pixels);
        font.width = w;
        font.height = h;
    }
    return true;
}

void load_fonts()
{
    static char printable[95];
    for (int c = 33; c <= 126; c++)
        printable[c - 33] = (char)c;
    load_font(FONT_SCREEN, "@font.png", printable);
    load_font(FONT_DIGITS, "@numbers.png", "0123456789");
    load_font(FONT_DIGITS_CONDENSED, "@numbers-condensed.png", "0123456789");
}
