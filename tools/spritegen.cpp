// spritegen DESCRIPTION OUTDIR: draws the track's flat pictures with cairo from the
// readable description data/art/sprites.desc: trees, bushes and crowds for the
// billboards, the flaggers with each of their flags, the lens-flare sprites and the
// roost particles. Every picture is straight RGBA with its cut-out in the alpha
// channel, standing on its bottom edge. The cut-outs (trees, bushes, crowds,
// flaggers) carry their own smaller levels, stacked under the picture as the game's
// loader reads hand-made levels ("[mip_custom]"); see cut_out_levels. Random choices
// come from a fixed-seed generator per picture, so the same description gives the
// same files.
//
// A line of the description: "sprite FILE WIDTH HEIGHT KIND key=value ...", "#"
// starts a comment. Kinds and their keys (colours as RRGGBB):
//   conifer, broadleaf, poplar, bush   seed, leaf, trunk
//   crowd                              seed, people (how many in the front row)
//   flagger                            pose (ready, raised, drop, walk, aside, idle,
//                                      wave, crossed), flag (green, white, yellow,
//                                      chequered), shirt
//   glow, ring, hexagon, star          (white on transparent; the track tints them)
//   roost, splash                      seed
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/image.h"
#include "tools/desc_lines.h"

namespace
{

struct Sprite {
    std::string file, kind;
    int width = 0, height = 0;
    std::map<std::string, std::string> keys;

    std::string get(const char *key, const char *fallback) const
    {
        auto it = keys.find(key);
        return it == keys.end() ? fallback : it->second;
    }
};

struct Rgb {
    double r, g, b;
};

Rgb colour(const std::string &hex)
{
    unsigned v = (unsigned)strtoul(hex.c_str(), nullptr, 16);
    return {(v >> 16 & 255) / 255.0, (v >> 8 & 255) / 255.0, (v & 255) / 255.0};
}

void set(cairo_t *cr, Rgb c, double shade = 1, double alpha = 1)
{
    cairo_set_source_rgba(cr, std::min(1.0, c.r * shade), std::min(1.0, c.g * shade),
                          std::min(1.0, c.b * shade), alpha);
}

// A small fixed generator: the same numbers on every machine.
struct Random {
    uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
    double range(double a, double b) { return a + (b - a) * next(); }
};

// ---------------------------------------------------------------------------
// Trees and bushes: drawn in a unit box 0..1 across, 0..1 up from the ground.

void trunk(cairo_t *cr, Rgb c, double x, double base, double top, double width)
{
    set(cr, c);
    cairo_move_to(cr, x - width, base);
    cairo_line_to(cr, x - width * 0.4, top);
    cairo_line_to(cr, x + width * 0.4, top);
    cairo_line_to(cr, x + width, base);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A clump of leaves: overlapping discs, darker underneath and lit from above left.
void leaf_clump(cairo_t *cr, Random &rnd, Rgb leaf, double cx, double cy, double rx, double ry,
                int discs)
{
    for (int pass = 0; pass < 2; pass++) {
        Random r = rnd;
        for (int i = 0; i < discs; i++) {
            double a = r.range(0, 2 * M_PI), d = std::sqrt(r.next());
            double x = cx + std::cos(a) * d * rx, y = cy + std::sin(a) * d * ry;
            double size = r.range(0.25, 0.45) * std::min(rx, ry) * 1.6;
            double shade = 0.7 + 0.5 * (cy - y + ry) / (2 * ry) - 0.15 * (x - cx) / rx;
            if (pass == 0) {
                set(cr, leaf, 0.55);
                cairo_arc(cr, x + size * 0.1, y + size * 0.12, size, 0, 2 * M_PI);
            } else {
                set(cr, leaf, shade);
                cairo_arc(cr, x - size * 0.08, y - size * 0.1, size * 0.85, 0, 2 * M_PI);
            }
            cairo_fill(cr);
        }
    }
    rnd.next();
}

void draw_conifer(cairo_t *cr, Random &rnd, Rgb leaf, Rgb bark)
{
    trunk(cr, bark, 0.5, 1.0, 0.75, 0.05);
    const int tiers = 6;
    for (int i = 0; i < tiers; i++) {
        double top = 0.02 + i * 0.13, bottom = top + 0.3 + i * 0.02;
        double half = 0.12 + 0.06 * i + rnd.range(-0.02, 0.02);
        if (bottom > 0.9)
            bottom = 0.9;
        // A ragged lower edge of drooping branch tips.
        set(cr, leaf, 0.6 + 0.07 * i);
        cairo_move_to(cr, 0.5, top);
        const int tips = 7;
        for (int k = 0; k <= tips; k++) {
            double x = 0.5 + half * (k / (double)tips * 2 - 1);
            double y = bottom - (k % 2) * 0.04 * rnd.range(0.5, 1.5);
            cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        // The lit left side.
        set(cr, leaf, 0.85 + 0.05 * i, 0.6);
        cairo_move_to(cr, 0.5, top);
        cairo_line_to(cr, 0.5 - half, bottom);
        cairo_line_to(cr, 0.5 - half * 0.2, bottom - 0.03);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

void draw_broadleaf(cairo_t *cr, Random &rnd, Rgb leaf, Rgb bark)
{
    trunk(cr, bark, 0.5, 1.0, 0.45, 0.06);
    set(cr, bark);
    cairo_set_line_width(cr, 0.03);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int side = -1; side <= 1; side += 2) {
        cairo_move_to(cr, 0.5, 0.6);
        cairo_line_to(cr, 0.5 + side * 0.22, 0.38);
        cairo_stroke(cr);
    }
    leaf_clump(cr, rnd, leaf, 0.5, 0.36, 0.4, 0.3, 26);
}

void draw_poplar(cairo_t *cr, Random &rnd, Rgb leaf, Rgb bark)
{
    trunk(cr, bark, 0.5, 1.0, 0.7, 0.05);
    leaf_clump(cr, rnd, leaf, 0.5, 0.42, 0.22, 0.38, 30);
}

void draw_bush(cairo_t *cr, Random &rnd, Rgb leaf)
{
    leaf_clump(cr, rnd, leaf, 0.5, 0.58, 0.4, 0.32, 22);
}

// ---------------------------------------------------------------------------
// People: drawn in pixels, standing on y = ground, h tall.

struct Person {
    Rgb skin, shirt, trousers, hair;
};

const Rgb SKINS[] = {{0.96, 0.80, 0.68},
                     {0.87, 0.68, 0.52},
                     {0.66, 0.47, 0.33},
                     {0.45, 0.31, 0.22},
                     {0.93, 0.76, 0.62}};
const Rgb SHIRTS[] = {{0.80, 0.12, 0.12}, {0.15, 0.35, 0.75}, {0.95, 0.95, 0.92},
                      {0.10, 0.10, 0.12}, {0.95, 0.75, 0.10}, {0.20, 0.55, 0.25},
                      {0.90, 0.45, 0.10}, {0.45, 0.20, 0.55}, {0.55, 0.55, 0.58}};
const Rgb TROUSERS[] = {
    {0.15, 0.20, 0.35}, {0.25, 0.25, 0.25}, {0.40, 0.35, 0.25}, {0.12, 0.12, 0.14}};
const Rgb HAIRS[] = {{0.15, 0.10, 0.07},
                     {0.45, 0.30, 0.15},
                     {0.80, 0.65, 0.35},
                     {0.25, 0.25, 0.25},
                     {0.60, 0.25, 0.10}};

void limb(cairo_t *cr, Rgb c, double x0, double y0, double x1, double y1, double width)
{
    set(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// One standing person; arms given as hand positions relative to the shoulders in
// units of the height (null: hanging down). Returns the right hand's position.
void person(cairo_t *cr, const Person &p, double x, double ground, double h, double stride,
            const double *left_hand, const double *right_hand, double *right_at = nullptr)
{
    double hip = ground - h * 0.47, shoulder = ground - h * 0.80, head = ground - h * 0.90;
    double leg = h * 0.11, arm = h * 0.075;
    limb(cr, p.trousers, x - h * 0.05, hip, x - h * 0.06 - stride * h, ground - leg * 0.3, leg);
    limb(cr, p.trousers, x + h * 0.05, hip, x + h * 0.06 + stride * h, ground - leg * 0.3, leg);
    // Torso.
    set(cr, p.shirt);
    cairo_move_to(cr, x - h * 0.12, shoulder);
    cairo_line_to(cr, x + h * 0.12, shoulder);
    cairo_line_to(cr, x + h * 0.10, hip + h * 0.02);
    cairo_line_to(cr, x - h * 0.10, hip + h * 0.02);
    cairo_close_path(cr);
    cairo_fill(cr);
    for (int side = -1; side <= 1; side += 2) {
        const double *hand = side < 0 ? left_hand : right_hand;
        double sx = x + side * h * 0.11, sy = shoulder + arm * 0.5;
        double hx = hand ? sx + hand[0] * h : sx + side * h * 0.03;
        double hy = hand ? sy + hand[1] * h : sy + h * 0.3;
        limb(cr, p.shirt, sx, sy, (sx + hx) / 2, (sy + hy) / 2, arm);
        limb(cr, p.skin, (sx + hx) / 2, (sy + hy) / 2, hx, hy, arm * 0.8);
        if (side > 0 && right_at) {
            right_at[0] = hx;
            right_at[1] = hy;
        }
    }
    set(cr, p.skin);
    cairo_arc(cr, x, head, h * 0.075, 0, 2 * M_PI);
    cairo_fill(cr);
    set(cr, p.hair);
    cairo_arc(cr, x, head - h * 0.02, h * 0.075, M_PI, 2 * M_PI);
    cairo_fill(cr);
}

void draw_crowd(cairo_t *cr, Random &rnd, int width, int height, int front)
{
    // Two rows: the back one smaller and higher, then the front one.
    for (int row = 0; row < 2; row++) {
        int count = row == 0 ? front + 1 : front;
        double h = height * (row == 0 ? 0.78 : 0.86), ground = height * (row == 0 ? 0.9 : 1.0);
        for (int i = 0; i < count; i++) {
            double x = width * (i + 0.5 + (row == 0 ? -0.5 : 0) + rnd.range(-0.2, 0.2)) / front;
            Person p = {SKINS[(int)rnd.range(0, 5)], SHIRTS[(int)rnd.range(0, 9)],
                        TROUSERS[(int)rnd.range(0, 4)], HAIRS[(int)rnd.range(0, 5)]};
            double ph = h * rnd.range(0.9, 1.05);
            double up[2] = {rnd.range(-0.08, 0.08), -0.28};
            double cheer = rnd.next();
            person(cr, p, x, ground, ph, 0.02, cheer < 0.2 ? up : nullptr,
                   cheer > 0.75 ? up : nullptr);
        }
    }
    // The course tape in front of them.
    for (int post = 0; post <= 4; post++) {
        double x = width * (0.02 + post * 0.24);
        limb(cr, {0.9, 0.9, 0.9}, x, height * 0.99, x, height * 0.62, width * 0.012);
    }
    for (int k = 0; k < 16; k++) {
        set(cr, k % 2 ? Rgb{0.95, 0.95, 0.95} : Rgb{0.85, 0.1, 0.1});
        cairo_rectangle(cr, width * k / 16.0, height * 0.64, width / 16.0 + 0.5, height * 0.035);
        cairo_fill(cr);
    }
}

// A flag on a pole from (x0, y0) to (x1, y1) (pixels), cloth size s, waving when
// wave is not 0.
void flag(cairo_t *cr, const std::string &kind, double x0, double y0, double x1, double y1,
          double s, double wave, double furled)
{
    limb(cr, {0.35, 0.3, 0.25}, x0, y0, x1, y1, s * 0.06);
    double dx = x1 - x0, dy = y1 - y0, l = std::sqrt(dx * dx + dy * dy);
    dx /= l, dy /= l;
    // The cloth hangs from the top of the pole, off to the side away from the body.
    double nx = dy < 0 ? 1 : -1;
    double w = s * (1 - 0.75 * furled), hgt = s * 0.7;
    auto path = [&]() {
        cairo_move_to(cr, x1, y1);
        cairo_curve_to(cr, x1 + nx * w * 0.33, y1 - wave * s * 0.15, x1 + nx * w * 0.66,
                       y1 + wave * s * 0.15, x1 + nx * w, y1 + wave * s * 0.05);
        cairo_line_to(cr, x1 + nx * w, y1 + hgt + wave * s * 0.05);
        cairo_curve_to(cr, x1 + nx * w * 0.66, y1 + hgt + wave * s * 0.15, x1 + nx * w * 0.33,
                       y1 + hgt - wave * s * 0.15, x1 - dx * hgt * 0, y1 + hgt);
        cairo_close_path(cr);
    };
    Rgb c = kind == "green"    ? Rgb{0.1, 0.65, 0.2}
            : kind == "yellow" ? Rgb{0.98, 0.85, 0.1}
                               : Rgb{0.97, 0.97, 0.97};
    path();
    set(cr, c);
    cairo_fill_preserve(cr);
    if (kind == "chequered") {
        cairo_save(cr);
        cairo_clip(cr);
        set(cr, {0.05, 0.05, 0.05});
        double cell = s / 6;
        for (int i = -1; i < 8; i++)
            for (int j = -1; j < 6; j++)
                if ((i + j) % 2 == 0) {
                    cairo_rectangle(cr, std::min(x1, x1 + nx * w) + i * cell,
                                    y1 - s * 0.2 + j * cell, cell, cell);
                }
        cairo_fill(cr);
        cairo_restore(cr);
        path();
    }
    set(cr, {0, 0, 0}, 1, 0.5);
    cairo_set_line_width(cr, s * 0.02);
    cairo_stroke(cr);
}

void draw_flagger(cairo_t *cr, int width, int height, const std::string &pose,
                  const std::string &kind, Rgb shirt)
{
    Person p = {SKINS[0], shirt, {0.15, 0.15, 0.18}, HAIRS[1]};
    // The figure stands left of centre, leaving room above and to the right for
    // the flag.
    double h = height * 0.68, x = width * 0.3, ground = height;
    double s = width * 0.34;
    double stride = pose == "walk" ? 0.08 : 0.02;
    // Where the flag hand goes, in units of the height from the shoulder.
    const double out[2] = {0.2, -0.16}, raised[2] = {0.08, -0.34}, low[2] = {0.08, 0.25},
                 dropped[2] = {0.24, 0.08}, crossed_right[2] = {-0.02, -0.3},
                 crossed_left[2] = {0.02, -0.3};
    const double *right = pose == "ready" || pose == "wave" ? out
                          : pose == "raised"                ? raised
                          : pose == "drop"                  ? dropped
                          : pose == "crossed"               ? crossed_right
                                                            : low;
    double hand[2];
    person(cr, p, x, ground, h, stride, pose == "crossed" ? crossed_left : nullptr, right, hand);
    // A marshal's vest over the shirt.
    set(cr, {0.98, 0.55, 0.05}, 1, 0.9);
    cairo_rectangle(cr, x - h * 0.1, ground - h * 0.78, h * 0.2, h * 0.12);
    cairo_fill(cr);
    if (pose == "crossed") {
        // Two flags crossed over the head, each held in the other hand's side.
        double lx = x - h * 0.11 + 0.02 * h, ly = ground - h * 0.8 + h * 0.0375 - 0.3 * h;
        flag(cr, kind, hand[0], hand[1], hand[0] - s * 0.55, hand[1] - s * 0.6, s * 0.8, 0.4, 0);
        flag(cr, kind, lx, ly, lx + s * 0.55, ly - s * 0.6, s * 0.8, 0.4, 0);
        return;
    }
    bool furled = pose == "walk" || pose == "aside" || pose == "idle";
    double tip_x = hand[0] + (furled ? s * 0.05 : s * 0.2);
    double tip_y = hand[1] - (furled ? s * 0.9 : s * 0.8);
    if (pose == "drop")
        tip_x = hand[0] + s * 0.7, tip_y = hand[1] + s * 0.2;
    flag(cr, kind, hand[0], hand[1], tip_x, tip_y, s, furled ? 0 : 1, furled ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Flare sprites and particles: white with the shape in alpha, in a unit square.

void radial(cairo_t *cr, double r0, double a0, double r1, double a1, double r2, double a2)
{
    cairo_pattern_t *g = cairo_pattern_create_radial(0.5, 0.5, 0, 0.5, 0.5, 0.5);
    cairo_pattern_add_color_stop_rgba(g, r0, 1, 1, 1, a0);
    cairo_pattern_add_color_stop_rgba(g, r1, 1, 1, 1, a1);
    cairo_pattern_add_color_stop_rgba(g, r2, 1, 1, 1, a2);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
}

void draw_flare(cairo_t *cr, const std::string &kind)
{
    if (kind == "glow") {
        radial(cr, 0, 1, 0.25, 0.55, 1, 0);
    } else if (kind == "ring") {
        radial(cr, 0.7, 0, 0.85, 0.8, 1, 0);
    } else if (kind == "hexagon") {
        cairo_pattern_t *g = cairo_pattern_create_radial(0.5, 0.5, 0, 0.5, 0.5, 0.46);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.35);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0.75);
        for (int k = 0; k < 6; k++) {
            double a = k * M_PI / 3 + M_PI / 6;
            cairo_line_to(cr, 0.5 + 0.46 * std::cos(a), 0.5 + 0.46 * std::sin(a));
        }
        cairo_close_path(cr);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    } else { // star: a glow with thin streaks
        radial(cr, 0, 1, 0.15, 0.4, 0.6, 0);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
        for (int k = 0; k < 6; k++) {
            double a = k * M_PI / 6;
            cairo_move_to(cr, 0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a));
            cairo_line_to(cr, 0.5 + 0.01 * std::cos(a + M_PI / 2),
                          0.5 + 0.01 * std::sin(a + M_PI / 2));
            cairo_line_to(cr, 0.5 - 0.5 * std::cos(a), 0.5 - 0.5 * std::sin(a));
            cairo_line_to(cr, 0.5 - 0.01 * std::cos(a + M_PI / 2),
                          0.5 - 0.01 * std::sin(a + M_PI / 2));
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
}

// A clod of earth (roost) or a spray of droplets (splash): light grey, so the
// particle's tint gives its colour.
void draw_particle(cairo_t *cr, Random &rnd, bool splash)
{
    int blobs = splash ? 14 : 9;
    for (int i = 0; i < blobs; i++) {
        double a = rnd.range(0, 2 * M_PI), d = rnd.range(0, splash ? 0.38 : 0.22);
        double r = splash ? rnd.range(0.03, 0.08) : rnd.range(0.08, 0.16);
        double shade = rnd.range(0.75, 1.0);
        cairo_set_source_rgba(cr, shade, shade, shade, splash ? 0.85 : 1);
        cairo_arc(cr, 0.5 + d * std::cos(a), 0.6 + d * std::sin(a) * 0.8, r, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// ---------------------------------------------------------------------------
// Mip levels for the cut-outs (trees, bushes, crowds, flaggers), which are drawn
// blended. Averaging alpha, as the loader does for a plain picture, turns a far crowd
// or tree into a block of uniform half-transparent alpha over the mean of its colours:
// a grey veil where the picture stands. Each level here is the exact average (colour
// weighted by alpha) of the picture, with its alpha then sharpened around the
// threshold that leaves as many texels opaque as the picture's mean alpha says, so a
// far crowd stays a row of coloured figures with the ground showing between them. The
// colour of visible texels is spread into the transparent ones around them, so that
// filtering at a cut-out's edge mixes in no foreign colour.

struct Level {
    int width, height;
    std::vector<uint8_t> rgba;
};

// The colour of each texel with alpha 0 becomes the mean of its visible neighbours,
// a few texels out from the cut-out; the rest take the mean visible colour.
void bleed_colour(Level *level)
{
    int w = level->width, h = level->height;
    std::vector<uint8_t> &p = level->rgba;
    std::vector<char> known((size_t)w * h);
    double sum[3] = {}, count = 0;
    for (size_t i = 0; i < known.size(); i++) {
        known[i] = p[i * 4 + 3] != 0;
        if (known[i]) {
            for (int k = 0; k < 3; k++)
                sum[k] += p[i * 4 + k];
            count++;
        }
    }
    if (count == 0)
        return;
    const int passes = 4;
    for (int pass = 0; pass < passes; pass++) {
        std::vector<char> next = known;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                size_t i = (size_t)y * w + x;
                if (known[i])
                    continue;
                int c[3] = {}, n = 0;
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || !known[(size_t)ny * w + nx])
                            continue;
                        for (int k = 0; k < 3; k++)
                            c[k] += p[((size_t)ny * w + nx) * 4 + k];
                        n++;
                    }
                }
                if (n == 0)
                    continue;
                for (int k = 0; k < 3; k++)
                    p[i * 4 + k] = (uint8_t)((c[k] + n / 2) / n);
                next[i] = 1;
            }
        }
        known.swap(next);
    }
    for (size_t i = 0; i < known.size(); i++) {
        if (!known[i]) {
            for (int k = 0; k < 3; k++)
                p[i * 4 + k] = (uint8_t)std::lround(sum[k] / count);
        }
    }
}

// The whole chain of a straight RGBA picture, base first, down to 1 × 1.
std::vector<Level> cut_out_levels(const std::vector<uint8_t> &rgba, int width, int height)
{
    std::vector<Level> levels(1, Level{width, height, rgba});
    bleed_colour(&levels[0]);
    // The exact averages, premultiplied, carried from level to level.
    std::vector<double> soft((size_t)width * height * 4);
    double coverage = 0;
    for (size_t i = 0; i < (size_t)width * height; i++) {
        double a = rgba[i * 4 + 3] / 255.0;
        for (int k = 0; k < 3; k++)
            soft[i * 4 + k] = rgba[i * 4 + k] * a;
        soft[i * 4 + 3] = a;
        coverage += a;
    }
    coverage /= (double)width * height;
    int w = width, h = height;
    while (w > 1 || h > 1) {
        int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        std::vector<double> next((size_t)nw * nh * 4, 0);
        for (int y = 0; y < nh; y++) {
            for (int x = 0; x < nw; x++) {
                int xs = w > 1 ? 2 : 1, ys = h > 1 ? 2 : 1;
                double *out = &next[((size_t)y * nw + x) * 4];
                for (int j = 0; j < ys; j++)
                    for (int i = 0; i < xs; i++)
                        for (int k = 0; k < 4; k++)
                            out[k] +=
                                soft[((size_t)(y * ys + j) * w + x * xs + i) * 4 + k] / (xs * ys);
            }
        }
        soft.swap(next);
        w = nw, h = nh;

        // The threshold: half-way between the n-th and the (n+1)-th highest alpha,
        // n the share of texels the picture's mean alpha covers. A level less than
        // two texels across keeps its averages: it is under a pixel wide on screen.
        size_t count = (size_t)w * h;
        bool sharpen = std::min(w, h) >= 2;
        double threshold = 0;
        if (sharpen) {
            std::vector<double> alphas(count);
            for (size_t i = 0; i < count; i++)
                alphas[i] = soft[i * 4 + 3];
            std::sort(alphas.begin(), alphas.end(), std::greater<double>());
            size_t n = (size_t)std::lround(coverage * count);
            double above = n > 0 ? alphas[n - 1] : 1.0, below = n < count ? alphas[n] : 0.0;
            threshold = (above + below) / 2;
        }
        Level level{w, h, std::vector<uint8_t>(count * 4)};
        for (size_t i = 0; i < count; i++) {
            double a = soft[i * 4 + 3];
            uint8_t *q = &level.rgba[i * 4];
            for (int k = 0; k < 3; k++)
                q[k] = a > 0 ? (uint8_t)std::clamp(std::lround(soft[i * 4 + k] / a), 0L, 255L) : 0;
            // A narrow ramp around the threshold keeps edges smooth under filtering.
            const double ramp = 0.25;
            double sharp = a <= 0    ? 0
                           : sharpen ? std::clamp((a - threshold) / ramp + 0.5, 0.0, 1.0)
                                     : a;
            q[3] = (uint8_t)std::lround(sharp * 255);
        }
        bleed_colour(&level);
        levels.push_back(std::move(level));
    }
    return levels;
}

// The levels stacked in one picture the way the game's loader cuts hand-made levels
// out of a file: the base on top, level 1 under it at the left, then levels 2, 3, ...
// down the column that starts half-way across. The height is 3/2 of the base's.
std::vector<uint8_t> stack_levels(const std::vector<Level> &levels, int *file_height)
{
    int w = levels[0].width, h = levels[0].height + levels[0].height / 2;
    std::vector<uint8_t> out((size_t)w * h * 4, 0);
    int x = 0, y = 0;
    for (const Level &level : levels) {
        for (int j = 0; j < level.height; j++)
            memcpy(&out[((size_t)(y + j) * w + x) * 4], &level.rgba[(size_t)j * level.width * 4],
                   (size_t)level.width * 4);
        if (y + level.height < h)
            y += level.height;
        else
            x += level.width;
    }
    *file_height = h;
    return out;
}

bool is_cut_out(const std::string &kind)
{
    return kind == "conifer" || kind == "broadleaf" || kind == "poplar" || kind == "bush" ||
           kind == "crowd" || kind == "flagger";
}

// ---------------------------------------------------------------------------

bool draw_sprite(const Sprite &s, std::vector<uint8_t> *rgba)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    Random rnd = {(uint32_t)strtoul(s.get("seed", "1").c_str(), nullptr, 10) * 2654435761u +
                  12345u};
    Rgb leaf = colour(s.get("leaf", "2f5d2a")), bark = colour(s.get("trunk", "5a3e28"));
    bool unit = true, known = true;
    if (s.kind == "crowd" || s.kind == "flagger")
        unit = false;
    if (unit)
        cairo_scale(cr, s.width, s.height);
    if (s.kind == "conifer")
        draw_conifer(cr, rnd, leaf, bark);
    else if (s.kind == "broadleaf")
        draw_broadleaf(cr, rnd, leaf, bark);
    else if (s.kind == "poplar")
        draw_poplar(cr, rnd, leaf, bark);
    else if (s.kind == "bush")
        draw_bush(cr, rnd, leaf);
    else if (s.kind == "crowd")
        draw_crowd(cr, rnd, s.width, s.height,
                   std::clamp(atoi(s.get("people", "6").c_str()), 1, 40));
    else if (s.kind == "flagger")
        draw_flagger(cr, s.width, s.height, s.get("pose", "idle"), s.get("flag", "green"),
                     colour(s.get("shirt", "ffffff")));
    else if (s.kind == "glow" || s.kind == "ring" || s.kind == "hexagon" || s.kind == "star")
        draw_flare(cr, s.kind);
    else if (s.kind == "roost" || s.kind == "splash")
        draw_particle(cr, rnd, s.kind == "splash");
    else
        known = false;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    rgba->resize((size_t)s.width * s.height * 4);
    // Cairo's pixels are premultiplied; the game's are straight. Fully transparent
    // pixels are white, the colour of the flare and particle pictures; the cut-outs
    // get their edges' colours when their levels are made.
    for (int y = 0; y < s.height; y++) {
        const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
        for (int x = 0; x < s.width; x++) {
            uint32_t p = row[x];
            int a = p >> 24, c[3] = {(int)(p >> 16 & 255), (int)(p >> 8 & 255), (int)(p & 255)};
            uint8_t *q = &(*rgba)[((size_t)y * s.width + x) * 4];
            for (int k = 0; k < 3; k++)
                q[k] = a ? (uint8_t)std::min(255, (c[k] * 255 + a / 2) / a) : 255;
            q[3] = (uint8_t)a;
        }
    }
    cairo_surface_destroy(surface);
    if (!known)
        fprintf(stderr, "spritegen: %s: unknown kind '%s'\n", s.file.c_str(), s.kind.c_str());
    return known;
}

bool read_description(const char *path, std::vector<Sprite> *out)
{
    std::string text;
    if (!desc_load(path, &text)) {
        fprintf(stderr, "spritegen: can't read %s\n", path);
        return false;
    }
    return desc_each_line(text, DescComments::Hash, [&](int number, const std::string &line) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        Sprite s;
        if (key != "sprite" || !(words >> s.file >> s.width >> s.height >> s.kind) || s.width < 1 ||
            s.height < 1 || s.width > 2048 || s.height > 2048 ||
            s.file.find('/') != std::string::npos) {
            fprintf(stderr, "spritegen: %s:%d: can't read \"%s\"\n", path, number, line.c_str());
            return false;
        }
        std::string pair;
        while (words >> pair) {
            size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                fprintf(stderr, "spritegen: %s:%d: \"%s\" is not key=value\n", path, number,
                        pair.c_str());
                return false;
            }
            s.keys[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        out->push_back(s);
        return true;
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: spritegen DESCRIPTION OUTDIR\n");
        return 2;
    }
    std::vector<Sprite> sprites;
    if (!read_description(argv[1], &sprites))
        return 1;
    std::error_code error;
    std::filesystem::create_directories(argv[2], error);
    for (const Sprite &s : sprites) {
        std::vector<uint8_t> rgba;
        if (!draw_sprite(s, &rgba))
            return 1;
        std::string path = (std::filesystem::path(argv[2]) / s.file).string();
        bool written;
        // The loader resamples a picture whose sides are not powers of two, and with
        // it every level, so only those get their own levels.
        bool power_of_two = (s.width & (s.width - 1)) == 0 && (s.height & (s.height - 1)) == 0;
        if (is_cut_out(s.kind) && power_of_two && s.height >= 2) {
            int height;
            std::vector<uint8_t> stacked =
                stack_levels(cut_out_levels(rgba, s.width, s.height), &height);
            written = write_png(path.c_str(), {.pixels = stacked.data(),
                                               .width = s.width,
                                               .height = height,
                                               .channels = 4,
                                               .text = "[mip_custom]",
                                               .compression = 9});
        } else {
            written = write_png(path.c_str(), {.pixels = rgba.data(),
                                               .width = s.width,
                                               .height = s.height,
                                               .channels = 4,
                                               .compression = 9});
        }
        if (!written) {
            fprintf(stderr, "spritegen: can't write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
