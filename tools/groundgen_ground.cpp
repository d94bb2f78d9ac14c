// Painting ground textures and decals. A ground texture is computed over a square
// of 224 pixels that repeats (every noise and every stroke wraps round it) and
// copied into 256 pixels, so the middle 224 that the game shows on each tile-map
// entry meet their neighbours without a seam, whatever stands next to them. Nothing
// in them is coarser than an eighth of the square: a texture repeats on every
// 2 ft entry, and coarse blotches would show the repeat as a grid across a field;
// the ground's large-scale variety comes from the decals and the shading.
//
// Normal maps are written for the ground's normal pass: a texel holds the surface's
// tilt towards the picture's columns in red (inverted) and towards its rows in
// green, the upward part in blue: (1 − nx, 1 + nz, 1 + ny) / 2 with n the unit
// normal of the height over the picture (x along columns, z along rows). Specular
// maps hold the strength in red and the sharpness in green (exponent g × 128).
#include <algorithm>
#include <cmath>

#include "tools/groundgen.h"

namespace groundgen
{

namespace
{

const int PERIOD = 224, SIZE = 256;
const double TAU = 6.283185307179586;

uint32_t mix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352d;
    h ^= h >> 15;
    h *= 0x846ca68b;
    h ^= h >> 16;
    return h;
}

double fade(double t)
{
    return t * t * t * (t * (t * 6 - 15) + 10);
}

double smoothstep(double a, double b, double x)
{
    double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Colour lerp(const Colour &a, const Colour &b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scale(const Colour &c, double k)
{
    return {c.r * k, c.g * k, c.b * k};
}

uint8_t byte(double v)
{
    return (uint8_t)std::clamp((int)lround(v * 255), 0, 255);
}

// The layers a ground or decal is painted in, over a w × h grid.
struct Canvas {
    int w, h;
    std::vector<Colour> colour;
    std::vector<double> height, alpha, shine, gloss;

    Canvas(int width, int height_, const Colour &base)
        : w(width), h(height_), colour((size_t)width * height_, base),
          height((size_t)width * height_, 0.0), alpha((size_t)width * height_, 1.0),
          shine((size_t)width * height_, 0.0), gloss((size_t)width * height_, 0.0)
    {
    }
    size_t at(int x, int y) const { return (size_t)(((y % h) + h) % h) * w + ((x % w) + w) % w; }
};

// A soft round stamp, wrapping round the canvas: blends the colour in by coverage
// and raises the height to `top` in the middle.
void stamp(Canvas *c, double cx, double cy, double radius, const Colour &col, double top,
           double strength = 1)
{
    int r = (int)ceil(radius + 1);
    for (int dy = -r; dy <= r; dy++) {
        for (int dx = -r; dx <= r; dx++) {
            int x = (int)floor(cx) + dx, y = (int)floor(cy) + dy;
            double d = hypot(x + 0.5 - cx, y + 0.5 - cy);
            double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0) * strength;
            if (cover <= 0)
                continue;
            size_t i = c->at(x, y);
            c->colour[i] = lerp(c->colour[i], col, cover);
            double dome = top * sqrt(std::max(0.0, 1 - (d * d) / (radius * radius + 1e-9)));
            c->height[i] = std::max(c->height[i], dome * cover);
        }
    }
}

// The normal of the height field at a texel, from its neighbours (wrapping).
void write_normal(const Canvas &c, int x, int y, double depth, uint8_t *out)
{
    double hx = (c.height[c.at(x + 1, y)] - c.height[c.at(x - 1, y)]) * 0.5 * depth;
    double hz = (c.height[c.at(x, y + 1)] - c.height[c.at(x, y - 1)]) * 0.5 * depth;
    double l = sqrt(hx * hx + 1 + hz * hz);
    double nx = -hx / l, ny = 1 / l, nz = -hz / l;
    out[0] = byte((1 - nx) / 2);
    out[1] = byte((1 + nz) / 2);
    out[2] = byte((1 + ny) / 2);
}

// The three pictures of a canvas; `wrap` copies the 224-pixel square into 256.
void pictures(const Canvas &c, int out_w, int out_h, int channels, double depth, Picture *colour,
              Picture *normal, Picture *specular)
{
    for (Picture *p : {colour, normal, specular}) {
        p->width = out_w;
        p->height = out_h;
        p->channels = channels;
        p->pixels.assign((size_t)out_w * out_h * channels, 0);
    }
    for (int y = 0; y < out_h; y++) {
        for (int x = 0; x < out_w; x++) {
            size_t i = c.at(x, y), o = ((size_t)y * out_w + x) * channels;
            const Colour &col = c.colour[i];
            uint8_t *p = &colour->pixels[o];
            p[0] = byte(col.r), p[1] = byte(col.g), p[2] = byte(col.b);
            write_normal(c, x, y, depth, &normal->pixels[o]);
            uint8_t *s = &specular->pixels[o];
            s[0] = byte(c.shine[i]), s[1] = byte(c.gloss[i]), s[2] = 255;
            if (channels == 4) {
                uint8_t a = byte(c.alpha[i]);
                p[3] = normal->pixels[o + 3] = s[3] = a;
            }
        }
    }
}

double unit(uint32_t *state)
{
    *state = mix32(*state + 0x9e3779b9);
    return *state / 4294967296.0;
}

// ---------------------------------------------------------------------------
// Ground styles. Coordinates u, v run 0..1 over the repeating square.

double noise_at(int x, int y, int base, int octaves, uint32_t seed)
{
    return fractal_noise((x + 0.5) / PERIOD, (y + 0.5) / PERIOD, base, octaves, seed);
}

void paint_grass(const GroundDesc &g, Canvas *c)
{
    uint32_t s = g.seed;
    for (int y = 0; y < PERIOD; y++) {
        for (int x = 0; x < PERIOD; x++) {
            double n = noise_at(x, y, 16, 3, g.seed);
            size_t i = c->at(x, y);
            // The soil and thatch between the blades.
            c->colour[i] = scale(lerp(g.dark, g.light, 0.3 + 0.25 * n), 0.55);
            c->height[i] = 0;
        }
    }
    for (int blade = 0; blade < 1500; blade++) {
        double x = unit(&s) * PERIOD, y = unit(&s) * PERIOD;
        double angle = unit(&s) * TAU, length = 12 + unit(&s) * 22, width = 0.6 + unit(&s) * 0.7;
        Colour col = lerp(g.dark, g.light, std::clamp(0.3 + 0.6 * unit(&s), 0.0, 1.0));
        if (unit(&s) < 0.12)
            col = lerp(col, Colour{0.62, 0.58, 0.36}, 0.5); // a dry blade
        double layer = 1 + blade / 1500.0;
        for (double t = 0; t < length; t += 0.5) {
            double taper = 1 - 0.6 * t / length;
            stamp(c, x + cos(angle) * t, y + sin(angle) * t, width * taper,
                  scale(col, 0.85 + 0.3 * t / length), layer * (1 + t / length));
        }
    }
    for (size_t i = 0; i < c->shine.size(); i++) {
        c->shine[i] = g.shine * (0.5 + 0.5 * std::min(c->height[i], 1.0));
        c->gloss[i] = g.gloss;
    }
}

void paint_hardpack(const GroundDesc &g, Canvas *c)
{
    uint32_t s = g.seed;
    for (int y = 0; y < PERIOD; y++) {
        for (int x = 0; x < PERIOD; x++) {
            double n = noise_at(x, y, 8, 4, g.seed), grain = noise_at(x, y, 56, 2, g.seed + 3);
            size_t i = c->at(x, y);
            c->colour[i] = scale(lerp(g.dark, g.light, 0.5 + 0.3 * n), 1 + 0.08 * grain);
            c->height[i] = 1.2 * n + 0.4 * grain;
            c->shine[i] = g.shine;
            c->gloss[i] = g.gloss;
        }
    }
    // Small stones pressed into the dirt.
    for (int k = 0; k < 260; k++) {
        double x = unit(&s) * PERIOD, y = unit(&s) * PERIOD, r = 0.7 + unit(&s) * unit(&s) * 3;
        double tone = unit(&s);
        Colour stone = lerp(Colour{0.42, 0.39, 0.35}, Colour{0.72, 0.68, 0.62}, tone);
        stamp(c, x, y, r, lerp(stone, g.light, 0.7), 1.5 + r * 0.6);
        size_t i = c->at((int)x, (int)y);
        c->shine[i] = std::max(c->shine[i], g.shine * 2);
    }
}

void paint_loam(const GroundDesc &g, Canvas *c)
{
    uint32_t s = g.seed;
    for (int y = 0; y < PERIOD; y++) {
        for (int x = 0; x < PERIOD; x++) {
            double n = noise_at(x, y, 8, 3, g.seed);
            // Clods: the ridges of the noise are the gaps between them.
            double clod = fabs(noise_at(x, y, 12, 2, g.seed + 1));
            double crumb = fabs(noise_at(x, y, 40, 1, g.seed + 2));
            double lump = smoothstep(0.0, 0.45, clod) * 0.6 + smoothstep(0.0, 0.4, crumb) * 0.4;
            size_t i = c->at(x, y);
            c->colour[i] = scale(lerp(g.dark, g.light, 0.5 + 0.3 * n), 0.74 + 0.32 * lump);
            c->height[i] = 2.2 * lump + 0.6 * n;
            c->shine[i] = g.shine * (0.5 + lump);
            c->gloss[i] = g.gloss;
        }
    }
    for (int k = 0; k < 700; k++) {
        double x = unit(&s) * PERIOD, y = unit(&s) * PERIOD;
        Colour speck = unit(&s) < 0.5 ? scale(g.dark, 0.6) : scale(g.light, 1.15);
        stamp(c, x, y, 0.5 + unit(&s) * 0.9, speck, 2.4, 0.8);
    }
}

void paint_sand(const GroundDesc &g, Canvas *c)
{
    for (int y = 0; y < PERIOD; y++) {
        for (int x = 0; x < PERIOD; x++) {
            double u = (x + 0.5) / PERIOD, v = (y + 0.5) / PERIOD;
            double n = noise_at(x, y, 8, 3, g.seed);
            double warp = noise_at(x, y, 3, 2, g.seed + 5);
            // Wind ripples: whole waves across the repeating square, bent a little.
            double ripple = sin(TAU * (7 * u + 3 * v) + 2.5 * warp);
            double grain = hash_unit((uint32_t)x, (uint32_t)y, g.seed) - 0.5;
            size_t i = c->at(x, y);
            c->colour[i] =
                scale(lerp(g.dark, g.light, 0.5 + 0.25 * n + 0.1 * ripple), 1 + 0.12 * grain);
            c->height[i] = 0.9 * ripple + 0.5 * grain;
            c->shine[i] = g.shine * (1 + grain);
            c->gloss[i] = g.gloss;
        }
    }
}

void paint_mud(const GroundDesc &g, Canvas *c)
{
    for (int y = 0; y < PERIOD; y++) {
        for (int x = 0; x < PERIOD; x++) {
            double n = noise_at(x, y, 8, 4, g.seed);
            double wet = smoothstep(0.1, 0.4, noise_at(x, y, 8, 3, g.seed + 9));
            double squish = noise_at(x, y, 24, 2, g.seed + 4);
            size_t i = c->at(x, y);
            c->colour[i] =
                scale(lerp(g.dark, g.light, 0.5 + 0.3 * n), (1 - 0.15 * wet) * (1 + 0.08 * squish));
            // Standing water lies flat.
            c->height[i] = (2.5 * n + 0.8 * squish) * (1 - 0.85 * wet);
            c->shine[i] = g.shine * (0.25 + 0.75 * wet);
            c->gloss[i] = g.gloss * (0.5 + 0.5 * wet);
        }
    }
}

// ---------------------------------------------------------------------------
// Decals. u runs across the picture (its columns), v along it (its rows).

void paint_tread(const DecalDesc &d, Canvas *c)
{
    for (int y = 0; y < c->h; y++) {
        for (int x = 0; x < c->w; x++) {
            double u = (x + 0.5) / c->w, v = (y + 0.5) / c->h;
            double rough = fractal_noise(u, v * 4, 6, 3, d.seed);
            // The band the tyre pressed, soft at its sides and ends.
            double band = smoothstep(0.06, 0.18, u) * smoothstep(0.06, 0.18, 1 - u);
            double ends = smoothstep(0.0, 0.18, v) * smoothstep(0.0, 0.18, 1 - v);
            // Knobs: rows of blocks, alternate rows offset, every 18 rows.
            double row = fmod(v * c->h / 18.0, 1.0);
            int row_index = (int)(v * c->h / 18.0);
            double across = fmod(u * 4 + (row_index % 2) * 0.5, 1.0);
            bool knob = row > 0.2 && row < 0.65 && across > 0.15 && across < 0.75;
            size_t i = c->at(x, y);
            double depth = knob ? 1.0 : 0.35;
            c->alpha[i] = std::clamp(band * ends * (0.28 + 0.22 * depth + 0.1 * rough), 0.0, 1.0);
            c->colour[i] = scale(d.colour, 0.9 + 0.2 * (1 - depth) + 0.1 * rough);
            c->height[i] = -2.0 * depth * band;
            c->shine[i] = 0.08 * depth;
            c->gloss[i] = 0.2;
        }
    }
}

void paint_chalk(const DecalDesc &d, Canvas *c)
{
    for (int y = 0; y < c->h; y++) {
        for (int x = 0; x < c->w; x++) {
            double u = (x + 0.5) / c->w, v = (y + 0.5) / c->h;
            double edge = 0.22 + 0.06 * fractal_noise(0.5, v * 6, 8, 3, d.seed);
            double line = smoothstep(edge - 0.08, edge, u) * smoothstep(edge - 0.08, edge, 1 - u);
            double ends = smoothstep(0.0, 0.02, v) * smoothstep(0.0, 0.02, 1 - v);
            double speck = hash_unit((uint32_t)x, (uint32_t)y, d.seed);
            size_t i = c->at(x, y);
            c->alpha[i] = line * ends * (speck < 0.12 ? 0.35 : 0.9);
            c->colour[i] = scale(d.colour, 0.9 + 0.1 * speck);
            c->height[i] = 0.6 * line;
        }
    }
}

void paint_checker(const DecalDesc &d, Canvas *c)
{
    const int across = 16;
    for (int y = 0; y < c->h; y++) {
        for (int x = 0; x < c->w; x++) {
            double u = (x + 0.5) / c->w, v = (y + 0.5) / c->h;
            int cu = (int)(u * across), cv = v < 0.5 ? 0 : 1;
            bool white = (cu + cv) % 2 == 0;
            double ragged = 0.04 + 0.02 * fractal_noise(u * 8, 0.5, 8, 2, d.seed);
            double inside = smoothstep(ragged - 0.03, ragged, v) *
                            smoothstep(ragged - 0.03, ragged, 1 - v) * smoothstep(0.0, 0.01, u) *
                            smoothstep(0.0, 0.01, 1 - u);
            double speck = hash_unit((uint32_t)x, (uint32_t)y, d.seed);
            size_t i = c->at(x, y);
            c->alpha[i] = inside * (speck < 0.08 ? 0.5 : 0.93);
            c->colour[i] = white ? scale(d.colour, 0.92 + 0.08 * speck) : Colour{0.08, 0.08, 0.08};
            c->height[i] = 0.4 * inside;
            c->shine[i] = 0.05;
            c->gloss[i] = 0.1;
        }
    }
}

// Where the course meets the grass: a band of trodden, scuffed ground along the
// picture's rows, fading out to both sides with a ragged edge, so that the steps of
// the tile map along the course's edge disappear under it.
void paint_verge(const DecalDesc &d, Canvas *c)
{
    for (int y = 0; y < c->h; y++) {
        for (int x = 0; x < c->w; x++) {
            double u = (x + 0.5) / c->w, v = (y + 0.5) / c->h;
            double ragged = 0.12 * fractal_noise(u * 0.5, v * 3, 6, 3, d.seed);
            double across = smoothstep(0.0, 0.3, u + ragged) * smoothstep(0.0, 0.3, 1 - u + ragged);
            double ends = smoothstep(0.0, 0.25, v) * smoothstep(0.0, 0.25, 1 - v);
            double grain = fractal_noise(u * 2, v * 8, 8, 3, d.seed + 3);
            size_t i = c->at(x, y);
            c->alpha[i] = std::clamp(across * ends * (0.85 + 0.15 * grain), 0.0, 1.0);
            c->colour[i] = scale(d.colour, 0.92 + 0.14 * grain);
            c->height[i] = grain;
            c->shine[i] = 0.04;
            c->gloss[i] = 0.1;
        }
    }
}

// A soft patch of differently coloured grass (drier, or greener), faint at its
// heart and gone at its ragged edge.
void paint_patch(const DecalDesc &d, Canvas *c)
{
    for (int y = 0; y < c->h; y++) {
        for (int x = 0; x < c->w; x++) {
            double u = (x + 0.5) / c->w - 0.5, v = (y + 0.5) / c->h - 0.5;
            double r = hypot(u, v) * 2 + 0.35 * fractal_noise(u + 0.5, v + 0.5, 3, 3, d.seed);
            double grain = fractal_noise(u + 0.5, v + 0.5, 24, 2, d.seed + 1);
            size_t i = c->at(x, y);
            c->alpha[i] = smoothstep(1.0, 0.3, r) * (0.2 + 0.06 * grain);
            c->colour[i] = scale(d.colour, 0.95 + 0.1 * grain);
            c->height[i] = 0;
            c->shine[i] = 0;
            c->gloss[i] = 0;
        }
    }
}

} // namespace

double hash_unit(uint32_t a, uint32_t b, uint32_t seed)
{
    return mix32(mix32(a * 0x8da6b343u ^ mix32(b * 0xd8163841u + seed)) + seed) / 4294967296.0;
}

double lattice_noise(double x, double y, int period, uint32_t seed)
{
    double fx0 = floor(x), fy0 = floor(y);
    double fx = x - fx0, fy = y - fy0;
    auto gradient = [&](int ix, int iy, double dx, double dy) {
        ix = ((ix % period) + period) % period;
        iy = ((iy % period) + period) % period;
        double a = hash_unit((uint32_t)ix, (uint32_t)iy, seed) * TAU;
        return cos(a) * dx + sin(a) * dy;
    };
    int ix = (int)fx0, iy = (int)fy0;
    double n00 = gradient(ix, iy, fx, fy), n10 = gradient(ix + 1, iy, fx - 1, fy);
    double n01 = gradient(ix, iy + 1, fx, fy - 1), n11 = gradient(ix + 1, iy + 1, fx - 1, fy - 1);
    double u = fade(fx), v = fade(fy);
    return (n00 + (n10 - n00) * u) + ((n01 + (n11 - n01) * u) - (n00 + (n10 - n00) * u)) * v;
}

double fractal_noise(double u, double v, int base, int octaves, uint32_t seed)
{
    double sum = 0, amp = 1, total = 0;
    for (int o = 0, f = base; o < octaves; o++, f *= 2, amp *= 0.5) {
        sum += amp * lattice_noise(u * f, v * f, f, seed + 101 * o);
        total += amp;
    }
    return std::clamp(sum / total * 1.6, -1.0, 1.0);
}

// Takes out what random placement leaves of coarse variation: each channel loses
// its blurred self (three wrapping box blurs, about a Gaussian of an eighth of the
// square) and gets its mean back, so every part of the square is as bright as any
// other and the repeat cannot show at a distance.
static void flatten_coarse(Canvas *c)
{
    const int radius = 9;
    std::vector<double> channel(c->colour.size()), blur, next(c->colour.size());
    for (int k = 0; k < 3; k++) {
        double mean = 0;
        for (size_t i = 0; i < channel.size(); i++) {
            const Colour &col = c->colour[i];
            channel[i] = k == 0 ? col.r : k == 1 ? col.g : col.b;
            mean += channel[i];
        }
        mean /= (double)channel.size();
        blur = channel;
        for (int pass = 0; pass < 6; pass++) {
            bool across = pass % 2 == 0;
            for (int y = 0; y < c->h; y++) {
                for (int x = 0; x < c->w; x++) {
                    double sum = 0;
                    for (int d = -radius; d <= radius; d++)
                        sum += blur[across ? c->at(x + d, y) : c->at(x, y + d)];
                    next[c->at(x, y)] = sum / (2 * radius + 1);
                }
            }
            blur.swap(next);
        }
        for (size_t i = 0; i < channel.size(); i++) {
            double v = channel[i] - blur[i] + mean;
            Colour &col = c->colour[i];
            (k == 0 ? col.r : k == 1 ? col.g : col.b) = v;
        }
    }
}

void paint_ground(const GroundDesc &g, Picture *colour, Picture *normal, Picture *specular)
{
    Canvas c(PERIOD, PERIOD, g.dark);
    if (g.style == "grass")
        paint_grass(g, &c);
    else if (g.style == "hardpack")
        paint_hardpack(g, &c);
    else if (g.style == "loam")
        paint_loam(g, &c);
    else if (g.style == "sand")
        paint_sand(g, &c);
    else
        paint_mud(g, &c);
    flatten_coarse(&c);
    pictures(c, SIZE, SIZE, 3, 0.9, colour, normal, specular);
}

void paint_decal(const DecalDesc &d, Picture *colour, Picture *normal, Picture *specular)
{
    Canvas c(d.width, d.height, d.colour);
    if (d.style == "tread")
        paint_tread(d, &c);
    else if (d.style == "checker")
        paint_checker(d, &c);
    else if (d.style == "verge")
        paint_verge(d, &c);
    else if (d.style == "patch")
        paint_patch(d, &c);
    else
        paint_chalk(d, &c);
    pictures(c, d.width, d.height, 4, 0.8, colour, normal, specular);
}

} // namespace groundgen
