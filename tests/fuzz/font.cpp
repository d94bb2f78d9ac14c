// The font loader: the input is the font image (any format the image readers
// know), cut into glyphs for the digits and for the printable characters.
#include <cstring>

#include "render/font_local.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("font.png", data, size);
    // The digit fonts stay in memory, so loading them makes no GL call.
    std::string path = fuzz_data_dir() + "font.png";
    if (load_font(FONT_DIGITS, path.c_str(), "0123456789")) {
        static char printable[95];
        for (int c = 33; c <= 126; c++)
            printable[c - 33] = (char)c;
        const Font &font = font_record(FONT_DIGITS);
        FontGlyphs glyphs;
        cut_glyphs(font.pixels.data(), font.width, font.height, printable, &glyphs);
        uint8_t canvas[32 * 16 * 4] = {};
        render_text_to_image(canvas, 32, 16, 1, 1, 1, 1, "0123456789");
    }
    return 0;
}
