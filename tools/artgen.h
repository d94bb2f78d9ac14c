// The art generator: the game's fonts, HUD images, title image and colour swatches,
// drawn from the description data/art/art.desc (see there for the keywords).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

struct Swatch {
    std::string name;
    int rgb[3];
};

struct ArtDesc {
    std::string font, condensed, licence;
    int screen_width = 1024, screen_band = 64, screen_pad = 2;
    int digit_width = 512, digit_band = 64;
    std::string title, subtitle;
    int tach_top = 16, tach_red = 13;
    std::vector<Swatch> swatches;
};

// False with a message on standard error when the file cannot be read or a line is
// not understood.
bool read_art_desc(const std::string &path, ArtDesc *desc);

// RGBA images, rows top to bottom.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A font sheet in the marker-pixel format the game reads: one glyph per character,
// packed into bands of band pixels. digits places the ink of digit glyphs filling
// the band instead of on a text baseline.
bool make_font_sheet(FT_Face face, const char *characters, int width, int band, int pad,
                     bool digits, RgbaImage *out);

// The cairo drawings; text in them uses the face given.
RgbaImage draw_tach(FT_Face face, int top, int red);
RgbaImage draw_shifter(FT_Face face);
RgbaImage draw_pitboard();
RgbaImage draw_title(FT_Face face, const std::string &title, const std::string &subtitle);
RgbaImage draw_swatch(const int rgb[3]);

// The program's icon, size pixels square, and the same picture as an SVG file
// (false when cairo was built without its SVG surface or the file cannot be written).
RgbaImage draw_icon(int size);
bool icon_svg_supported();
bool write_icon_svg(const std::string &path);
