// The font records, shared by the files of the text module.
#pragma once

#include <cstdint>
#include <vector>

#include "render/text.h"

struct Font {
    unsigned tid;                // the screen font's texture; 0 for the digit fonts
    std::vector<uint8_t> pixels; // RGBA base level, kept for the digit fonts only
    int width, height;
    FontGlyphs glyphs;
};

Font &font_record(FontId font);
// Cuts the glyphs of an RGBA image for the characters given.
void cut_glyphs(const uint8_t *pixels, int width, int height, const char *characters,
                FontGlyphs *glyphs);
