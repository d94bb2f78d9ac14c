// The HUD images, the title image and the colour swatches, drawn with cairo so
// that every edge is antialiased. Text in them is set in the game's own font
// through cairo's FreeType face, with hinting off so the result does not depend on
// any font configuration of the machine.
#include <cairo-ft.h>
#include <cairo.h>
#if CAIRO_HAS_SVG_SURFACE
#include <cairo-svg.h>
#endif

#include <cmath>
#include <cstring>

#include "tools/artgen.h"

// Cairo's pixels are premultiplied BGRA words; the game's are straight RGBA bytes.
static RgbaImage to_rgba(cairo_surface_t *surface)
{
    cairo_surface_flush(surface);
    RgbaImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    image.pixels.resize((size_t)image.width * image.height * 4);
    for (int y = 0; y < image.height; y++) {
        const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
        for (int x = 0; x < image.width; x++) {
            uint32_t p = row[x];
            int a = p >> 24, rgb[3] = {(int)(p >> 16 & 255), (int)(p >> 8 & 255), (int)(p & 255)};
            uint8_t *q = &image.pixels[((size_t)y * image.width + x) * 4];
            for (int c = 0; c < 3; c++)
                q[c] = a ? (uint8_t)std::min(255, (rgb[c] * 255 + a / 2) / a) : 255;
            q[3] = (uint8_t)a;
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

static void use_face(cairo_t *cr, FT_Face face, double size)
{
    static cairo_font_face_t *cairo_face;
    static FT_Face for_face;
    if (for_face != face) {
        cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
        for_face = face;
    }
    cairo_set_font_face(cr, cairo_face);
    cairo_set_font_size(cr, size);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// A text path centred on (x, y) by its ink.
static void centred_text_path(cairo_t *cr, const char *text, double x, double y)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing);
    cairo_text_path(cr, text);
}

// Outlined text: a dark stroke under a light fill, readable on any background.
static void outlined_text(cairo_t *cr, const char *text, double x, double y, double line,
                          const double fill[3])
{
    cairo_new_path(cr);
    centred_text_path(cr, text, x, y);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, line);
    cairo_set_source_rgba(cr, 0.05, 0.05, 0.05, 0.9);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, fill[0], fill[1], fill[2]);
    cairo_fill(cr);
}

// ---------------------------------------------------------------------------
// Tachometer face: 0 at the lower left, the top of the scale at the lower right,
// the needle's angle clockwise from straight up being (rpm / top − 1/2) × 270°.
// The centre stays plain for the gear digit drawn over it.

RgbaImage draw_tach(FT_Face face, int top, int red)
{
    const int size = 512;
    const double c = size / 2.0, r = size / 2.0 - 4;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t *cr = cairo_create(s);

    cairo_pattern_t *bezel = cairo_pattern_create_linear(0, 0, 0, size);
    cairo_pattern_add_color_stop_rgb(bezel, 0, 0.75, 0.77, 0.8);
    cairo_pattern_add_color_stop_rgb(bezel, 1, 0.25, 0.26, 0.28);
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    cairo_set_source(cr, bezel);
    cairo_fill(cr);
    cairo_pattern_destroy(bezel);

    cairo_pattern_t *dial = cairo_pattern_create_radial(c, c * 0.8, 0, c, c, r);
    cairo_pattern_add_color_stop_rgb(dial, 0, 0.16, 0.17, 0.19);
    cairo_pattern_add_color_stop_rgb(dial, 1, 0.04, 0.04, 0.05);
    cairo_arc(cr, c, c, r * 0.93, 0, 2 * M_PI);
    cairo_set_source(cr, dial);
    cairo_fill(cr);
    cairo_pattern_destroy(dial);

    // Angle on the dial, in cairo's terms (0 = +x, clockwise, y down).
    auto angle = [&](double value) { return (value / top - 0.5) * 1.5 * M_PI - M_PI / 2; };

    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.08);
    cairo_set_line_width(cr, r * 0.09);
    cairo_arc(cr, c, c, r * 0.83, angle(red), angle(top));
    cairo_stroke(cr);

    for (int half = 0; half <= 2 * top; half++) {
        double a = angle(half / 2.0);
        bool major = half % 2 == 0;
        double inner = major ? r * 0.74 : r * 0.79, outer = r * 0.88;
        cairo_set_line_width(cr, major ? 7 : 3);
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.92);
        cairo_move_to(cr, c + inner * cos(a), c + inner * sin(a));
        cairo_line_to(cr, c + outer * cos(a), c + outer * sin(a));
        cairo_stroke(cr);
    }

    use_face(cr, face, r * 0.15);
    for (int value = 0; value <= top; value++) {
        double a = angle(value);
        char label[16];
        snprintf(label, sizeof label, "%d", value);
        cairo_new_path(cr);
        centred_text_path(cr, label, c + r * 0.6 * cos(a), c + r * 0.6 * sin(a));
        if (value >= red)
            cairo_set_source_rgb(cr, 1, 0.3, 0.25);
        else
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.92);
        cairo_fill(cr);
    }
    use_face(cr, face, r * 0.075);
    cairo_new_path(cr);
    centred_text_path(cr, "x1000 rpm", c, c + r * 0.62);
    cairo_set_source_rgb(cr, 0.7, 0.7, 0.68);
    cairo_fill(cr);

    // A ring round the centre, where the gear digit sits (a third of the radius).
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0.35, 0.36, 0.38);
    cairo_arc(cr, c, c, size / 6.0, 0, 2 * M_PI);
    cairo_stroke(cr);

    cairo_destroy(cr);
    return to_rgba(s);
}

// ---------------------------------------------------------------------------
// Gear digits: a 3 × 3 grid, gear g (0 = first) in column g mod 3 of row g / 3,
// counted from the top left; the digit shown is g + 1.

RgbaImage draw_shifter(FT_Face face)
{
    const int size = 512;
    const double cell = size / 3.0;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t *cr = cairo_create(s);
    use_face(cr, face, cell * 0.78);
    const double amber[3] = {1.0, 0.78, 0.2};
    for (int gear = 0; gear < 9; gear++) {
        char label[16];
        snprintf(label, sizeof label, "%d", gear + 1);
        outlined_text(cr, label, (gear % 3 + 0.5) * cell, (gear / 3 + 0.5) * cell, 10, amber);
    }
    cairo_destroy(cr);
    return to_rgba(s);
}

// ---------------------------------------------------------------------------
// Pit board: the board fills rows 3/16 … 7/8 of the image across its whole width;
// the HUD writes the race number, lap, position and times on its light part in
// black, right of a chequered strip.

RgbaImage draw_pitboard()
{
    const int size = 512;
    const double top = size * 0.1875, bottom = size * 0.875, inset = 10;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t *cr = cairo_create(s);

    auto rounded = [&](double x0, double y0, double x1, double y1, double radius) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
        cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 1.5 * M_PI);
        cairo_close_path(cr);
    };
    rounded(2, top + 2, size - 2, bottom - 2, 18);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.11);
    cairo_fill(cr);

    cairo_pattern_t *board = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(board, 0, 0.98, 0.97, 0.9);
    cairo_pattern_add_color_stop_rgb(board, 1, 0.86, 0.85, 0.78);
    rounded(inset, top + inset, size - inset, bottom - inset, 12);
    cairo_set_source(cr, board);
    cairo_fill(cr);
    cairo_pattern_destroy(board);

    // The chequered strip on the left third.
    const double strip = size * 0.3;
    const int rows = 8, columns = 4;
    double ch = (bottom - top - 2 * inset) / rows, cw = (strip - inset) / columns;
    for (int j = 0; j < rows; j++) {
        for (int i = 0; i < columns; i++) {
            if ((i + j) % 2)
                continue;
            cairo_rectangle(cr, inset + i * cw, top + inset + j * ch, cw, ch);
        }
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.11);
    cairo_fill(cr);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, strip + 2, top + inset);
    cairo_line_to(cr, strip + 2, bottom - inset);
    cairo_stroke(cr);

    cairo_destroy(cr);
    return to_rgba(s);
}

// ---------------------------------------------------------------------------
// Title image (2:1): dusk over a moor, a dirt track running to a jump, a rider in
// the air, and the name. The title view shows only the middle two thirds of the
// width on a 4:3 window, so everything that matters stays there.

// A deterministic pseudo-random sequence for the heather.
static double next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return (*state >> 8) / 16777216.0;
}

static void hill_path(cairo_t *cr, int width, int height, double base, double amplitude,
                      double phase, double wavelength)
{
    cairo_move_to(cr, 0, height);
    for (int x = 0; x <= width; x += 4) {
        double y = base - amplitude * (0.6 * sin(x / wavelength + phase) +
                                       0.4 * sin(x / (wavelength * 0.47) + phase * 2.3));
        cairo_line_to(cr, x, y);
    }
    cairo_line_to(cr, width, height);
    cairo_close_path(cr);
}

static void draw_rider(cairo_t *cr, double x, double y, double scale, double tilt)
{
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, tilt);
    cairo_scale(cr, scale, scale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
    // Wheels.
    cairo_set_line_width(cr, 7);
    cairo_arc(cr, -38, 18, 19, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 40, 18, 19, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 4);
    // Swingarm, fork and frame.
    cairo_move_to(cr, -38, 18);
    cairo_line_to(cr, -4, 10);
    cairo_move_to(cr, 40, 18);
    cairo_line_to(cr, 26, -20);
    cairo_stroke(cr);
    // Body work: tank and seat, front fender, rear fender.
    cairo_move_to(cr, -44, -6);
    cairo_line_to(cr, -8, -10);
    cairo_line_to(cr, 22, -22);
    cairo_line_to(cr, 30, -14);
    cairo_line_to(cr, 8, 8);
    cairo_line_to(cr, -14, 10);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, 24, -4);
    cairo_line_to(cr, 56, -8);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    // Handlebar.
    cairo_move_to(cr, 22, -22);
    cairo_line_to(cr, 18, -32);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    // Rider: leg, torso, arm, helmet.
    cairo_set_line_width(cr, 9);
    cairo_move_to(cr, -2, 4);
    cairo_line_to(cr, -10, -12);
    cairo_line_to(cr, -2, -30);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 11);
    cairo_move_to(cr, -10, -14);
    cairo_line_to(cr, 2, -44);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 7);
    cairo_move_to(cr, 0, -40);
    cairo_line_to(cr, 14, -30);
    cairo_line_to(cr, 18, -32);
    cairo_stroke(cr);
    cairo_arc(cr, 8, -54, 10, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_move_to(cr, 12, -60);
    cairo_line_to(cr, 26, -56);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The dusk sky of the title and the icon: deep blue at top, violet, then the glow of
// a low sun at bottom, over the current path.
static void fill_dusk_sky(cairo_t *cr, double top, double bottom)
{
    cairo_pattern_t *sky = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.08, 0.12, 0.28);
    cairo_pattern_add_color_stop_rgb(sky, 0.55, 0.42, 0.32, 0.46);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.98, 0.62, 0.33);
    cairo_set_source(cr, sky);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
}

// The low sun: a disc of light fading out from a bright core to the outer radius.
static void fill_sun_glow(cairo_t *cr, double x, double y, double core, double radius,
                          double middle)
{
    cairo_pattern_t *glow = cairo_pattern_create_radial(x, y, core, x, y, radius);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.95, 0.75, 1);
    cairo_pattern_add_color_stop_rgba(glow, middle, 1, 0.85, 0.5, 0.6);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.7, 0.4, 0);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

RgbaImage draw_title(FT_Face face, const std::string &title, const std::string &subtitle)
{
    const int width = 1024, height = 512;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t *cr = cairo_create(s);

    cairo_rectangle(cr, 0, 0, width, height);
    fill_dusk_sky(cr, 0, 330);
    fill_sun_glow(cr, 640, 300, 10, 160, 0.25);

    hill_path(cr, width, height, 318, 18, 0.7, 90);
    cairo_set_source_rgb(cr, 0.27, 0.22, 0.35);
    cairo_fill(cr);
    hill_path(cr, width, height, 352, 22, 2.1, 120);
    cairo_set_source_rgb(cr, 0.2, 0.22, 0.2);
    cairo_fill(cr);
    hill_path(cr, width, height, 400, 16, 4.0, 150);
    cairo_set_source_rgb(cr, 0.16, 0.2, 0.12);
    cairo_fill(cr);

    // Heather on the near slopes.
    uint32_t seed = 12345;
    for (int i = 0; i < 900; i++) {
        double x = next_random(&seed) * width, y = 395 + next_random(&seed) * 120;
        double shade = next_random(&seed);
        cairo_set_source_rgba(cr, 0.45 + 0.2 * shade, 0.25, 0.45 + 0.15 * shade, 0.55);
        cairo_arc(cr, x, y, 1.5 + 2.5 * next_random(&seed), 0, 2 * M_PI);
        cairo_fill(cr);
    }

    // The track: a ribbon from the lower left to the lip of a jump.
    cairo_move_to(cr, 120, 512);
    cairo_curve_to(cr, 260, 470, 300, 420, 430, 420);
    cairo_curve_to(cr, 470, 420, 490, 400, 520, 385);
    cairo_line_to(cr, 528, 400);
    cairo_curve_to(cr, 500, 440, 470, 470, 330, 512);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.42, 0.28, 0.16);
    cairo_fill(cr);
    cairo_move_to(cr, 640, 512);
    cairo_curve_to(cr, 660, 470, 690, 440, 760, 430);
    cairo_line_to(cr, 800, 440);
    cairo_curve_to(cr, 740, 460, 720, 490, 730, 512);
    cairo_close_path(cr);
    cairo_fill(cr);

    draw_rider(cr, 600, 300, 1.5, -0.18);

    use_face(cr, face, 88);
    const double white[3] = {0.98, 0.97, 0.92};
    outlined_text(cr, title.c_str(), width / 2.0, 118, 10, white);
    use_face(cr, face, 30);
    const double pale[3] = {0.95, 0.85, 0.65};
    outlined_text(cr, subtitle.c_str(), width / 2.0, 196, 5, pale);

    cairo_destroy(cr);
    return to_rgba(s);
}

RgbaImage draw_swatch(const int rgb[3])
{
    RgbaImage image;
    image.width = image.height = 8;
    for (int i = 0; i < 64; i++) {
        for (int c = 0; c < 3; c++)
            image.pixels.push_back((uint8_t)rgb[c]);
        image.pixels.push_back(255);
    }
    return image;
}

// ---------------------------------------------------------------------------
// The program's icon: the title's evening moor in a rounded square, a rider in the
// air above the lip of a jump. Drawn on a 256-unit square scaled to the size, so the
// PNGs and the SVG are the same picture.
static void icon_picture(cairo_t *cr, double size)
{
    cairo_scale(cr, size / 256, size / 256);
    const double r = 44, w = 256;
    cairo_new_path(cr);
    cairo_arc(cr, w - r - 8, r + 8, r, -M_PI / 2, 0);
    cairo_arc(cr, w - r - 8, w - r - 8, r, 0, M_PI / 2);
    cairo_arc(cr, r + 8, w - r - 8, r, M_PI / 2, M_PI);
    cairo_arc(cr, r + 8, r + 8, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_save(cr);
    cairo_clip_preserve(cr);

    fill_dusk_sky(cr, 8, 190);
    fill_sun_glow(cr, 176, 150, 6, 70, 0.3);

    // Two ridges, the far one lit by the low sun.
    cairo_move_to(cr, 0, 170);
    cairo_curve_to(cr, 60, 150, 110, 176, 170, 160);
    cairo_curve_to(cr, 210, 150, 240, 162, 256, 158);
    cairo_line_to(cr, 256, 256);
    cairo_line_to(cr, 0, 256);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.27, 0.22, 0.35);
    cairo_fill(cr);
    cairo_move_to(cr, 0, 196);
    cairo_curve_to(cr, 70, 180, 150, 204, 256, 186);
    cairo_line_to(cr, 256, 256);
    cairo_line_to(cr, 0, 256);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.16, 0.2, 0.12);
    cairo_fill(cr);

    // The jump's ramp of bare earth, rising to its lip on the left.
    cairo_move_to(cr, 0, 256);
    cairo_line_to(cr, 0, 206);
    cairo_curve_to(cr, 30, 196, 56, 180, 76, 168);
    cairo_line_to(cr, 84, 182);
    cairo_curve_to(cr, 70, 210, 60, 236, 66, 256);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.42, 0.28, 0.16);
    cairo_fill(cr);
    cairo_restore(cr);

    draw_rider(cr, 136, 104, 1.25, -0.22);

    // A thin light rim keeps the square apart from a dark desktop.
    cairo_new_path(cr);
    cairo_arc(cr, w - r - 8, r + 8, r, -M_PI / 2, 0);
    cairo_arc(cr, w - r - 8, w - r - 8, r, 0, M_PI / 2);
    cairo_arc(cr, r + 8, w - r - 8, r, M_PI / 2, M_PI);
    cairo_arc(cr, r + 8, r + 8, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgba(cr, 1, 0.9, 0.75, 0.5);
    cairo_stroke(cr);
}

RgbaImage draw_icon(int size)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t *cr = cairo_create(s);
    icon_picture(cr, size);
    cairo_destroy(cr);
    return to_rgba(s);
}

bool icon_svg_supported()
{
#if CAIRO_HAS_SVG_SURFACE
    return true;
#else
    return false;
#endif
}

bool write_icon_svg(const std::string &path)
{
#if CAIRO_HAS_SVG_SURFACE
    cairo_surface_t *s = cairo_svg_surface_create(path.c_str(), 256, 256);
    cairo_t *cr = cairo_create(s);
    icon_picture(cr, 256);
    cairo_destroy(cr);
    cairo_surface_finish(s);
    bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
#else
    (void)path;
    return false;
#endif
}
