// artgen DESCRIPTION OUTDIR: draws the game's 2-D art into OUTDIR ("font.png",
// "numbers.png", "numbers-condensed.png", "font-licence.txt", "tach.png",
// "shifter.png", "pitboard.png", "title.png", "colors/<name>.png"). The same
// description and the same packages give the same files byte for byte.
// artgen --icon OUTDIR: the program's icon (see write_icons).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/image.h"
#include "tools/artgen.h"
#include "tools/desc_lines.h"

// Each line's first word picks what it sets, and only the values that key needs are read, so extra
// words after them are ignored. A key given twice keeps its last values, except "colour", which
// adds another swatch. Fields whose key never appears keep what *d already held. An unknown key or
// an unreadable value prints the file and line number and stops the reading with false.
bool read_art_desc(const std::string &path, ArtDesc *d)
{
    std::string text;
    if (!desc_load(path, &text)) {
        fprintf(stderr, "artgen: can't read %s\n", path.c_str());
        return false;
    }
    // Every '#' starts a comment here, so a title or subtitle is cut at its first '#'.
    return desc_each_line(text, DescComments::Hash, [&](int number, const std::string &line) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        bool ok = true;
        if (key == "font" || key == "condensed" || key == "licence") {
            std::string &target = key == "font"        ? d->font
                                  : key == "condensed" ? d->condensed
                                                       : d->licence;
            ok = bool(words >> target);
        } else if (key == "screen_font") {
            ok = bool(words >> d->screen_width >> d->screen_band >> d->screen_pad);
        } else if (key == "digit_font") {
            ok = bool(words >> d->digit_width >> d->digit_band);
        } else if (key == "title" || key == "subtitle") {
            std::string rest;
            // Title and subtitle take the rest of the line after leading blanks, spaces included;
            // they never fail, even when empty.
            std::getline(words >> std::ws, rest);
            (key == "title" ? d->title : d->subtitle) = rest;
        } else if (key == "tach") {
            ok = bool(words >> d->tach_top >> d->tach_red);
        } else if (key == "colour") {
            Swatch s;
            ok = bool(words >> s.name >> s.rgb[0] >> s.rgb[1] >> s.rgb[2]);
            d->swatches.push_back(s);
        } else {
            ok = false;
        }
        if (!ok) {
            fprintf(stderr, "artgen: %s:%d: can't read \"%s\"\n", path.c_str(), number,
                    line.c_str());
            return false;
        }
        return true;
    });
}

static bool save(const std::filesystem::path &path, const RgbaImage &image)
{
    // The image is written as four-channel RGBA PNG at the highest compression level; a failed
    // write is reported here so callers only need the result.
    if (write_png(path.string().c_str(), {.pixels = image.pixels.data(),
                                          .width = image.width,
                                          .height = image.height,
                                          .channels = 4,
                                          .compression = 9}))
        return true;
    fprintf(stderr, "artgen: can't write %s\n", path.string().c_str());
    return false;
}

static bool open_face(FT_Library library, const std::string &path, FT_Face *face)
{
    // Face 0 of the file is opened; a nonzero FreeType result is reported with the path.
    if (FT_New_Face(library, path.c_str(), 0, face) == 0)
        return true;
    fprintf(stderr, "artgen: can't open the font %s\n", path.c_str());
    return false;
}

// "artgen --icon OUTDIR": the program's icon as ruttmoor-SIZE.png for the sizes the
// desktop's icon theme asks for, and ruttmoor.svg when cairo can write SVG.
static int write_icons(const std::filesystem::path &out)
{
    std::error_code error;
    // The error is ignored: if the directory cannot be made, each save below fails and reports its
    // own path.
    std::filesystem::create_directories(out, error);
    bool ok = true;
    for (int size : {48, 64, 128, 256})
        ok = save(out / ("ruttmoor-" + std::to_string(size) + ".png"), draw_icon(size)) && ok;
    if (icon_svg_supported() && !write_icon_svg((out / "ruttmoor.svg").string())) {
        fprintf(stderr, "artgen: can't write %s\n", (out / "ruttmoor.svg").string().c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    // Checked before the usage test, so "--icon OUTDIR" needs no description file.
    if (argc == 3 && strcmp(argv[1], "--icon") == 0)
        return write_icons(argv[2]);
    if (argc != 3) {
        fprintf(stderr, "usage: artgen DESCRIPTION OUTDIR\n       artgen --icon OUTDIR\n");
        return 2;
    }
    ArtDesc desc;
    if (!read_art_desc(argv[1], &desc))
        return 1;
    std::filesystem::path out = argv[2];
    std::error_code error;
    // Making OUTDIR/colors makes OUTDIR too; a failure shows up later as failed saves.
    std::filesystem::create_directories(out / "colors", error);

    FT_Library library;
    FT_Face face, condensed;
    if (FT_Init_FreeType(&library) != 0 || !open_face(library, desc.font, &face) ||
        !open_face(library, desc.condensed, &condensed))
        return 1;

    // Characters 33 to 126 fill 94 bytes; the 95th stays zero from the initialiser and ends the
    // string. The space (32) gets no glyph.
    char printable[95] = {};
    for (int c = 33; c <= 126; c++)
        printable[c - 33] = (char)c;
    struct Sheet {
        const char *file;
        FT_Face face;
        const char *characters;
        int width, band, pad;
        bool digits;
    };
    // The digit sheets size their glyphs by the digits' ink; the screen font by the whole line of
    // the face.
    const Sheet sheets[] = {
        {"font.png", face, printable, desc.screen_width, desc.screen_band, desc.screen_pad, false},
        {"numbers.png", face, "0123456789", desc.digit_width, desc.digit_band, 2, true},
        {"numbers-condensed.png", condensed, "0123456789", desc.digit_width, desc.digit_band, 1,
         true},
    };
    bool ok = true;
    for (const Sheet &s : sheets) {
        RgbaImage image;
        // make_font_sheet fails when one glyph's cell is at least the sheet's width; that stops
        // the run at once with 1.
        if (!make_font_sheet(s.face, s.characters, s.width, s.band, s.pad, s.digits, &image)) {
            fprintf(stderr, "artgen: %s does not fit in %d pixels\n", s.file, s.width);
            return 1;
        }
        ok = save(out / s.file, image) && ok;
    }
    // The licence is copied over any earlier copy; a failed copy ends the run with 1, unlike a
    // failed image, which only sets the exit status.
    std::filesystem::copy_file(desc.licence, out / "font-licence.txt",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        fprintf(stderr, "artgen: can't copy the font licence %s\n", desc.licence.c_str());
        return 1;
    }
    ok = save(out / "tach.png", draw_tach(face, desc.tach_top, desc.tach_red)) && ok;
    ok = save(out / "shifter.png", draw_shifter(face)) && ok;
    ok = save(out / "pitboard.png", draw_pitboard()) && ok;
    ok = save(out / "title.png", draw_title(face, desc.title, desc.subtitle)) && ok;
    for (const Swatch &s : desc.swatches)
        ok = save(out / "colors" / (s.name + ".png"), draw_swatch(s.rgb)) && ok;
    FT_Done_Face(condensed);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}
