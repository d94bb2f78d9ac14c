// Painting the textures the models are mapped onto, from data/models/textures.txt
// (documented in the README there): each atlas is a set of rectangles with a
// surface style; each texture paints an atlas in its own plain colours. An atlas
// may also have a normal map and a specular map, which every texture of that atlas
// shares through small link files named after it.
//
// Normal maps are written for the tangent frame the game builds: its second axis
// runs down the image rows, its first across them, so a texel holds (dh/dx,
// -dh/dy, 1) of the surface height h over the image, normalised into 0..255.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/image.h"
#include "tools/modelgen.h"

namespace modelgen
{

namespace
{

// Each channel runs from 0 to 1, so 1 is full intensity; a default-constructed colour is mid grey.
struct Colour {
    double r = 0.5, g = 0.5, b = 0.5;
};

// X, Y, W and H are in atlas pixels, and read_description accepts a region only if it lies wholly
// inside its atlas. The region's colour is used wherever a painting gives none for its name.
struct Region {
    std::string name;
    int x, y, w, h;
    std::string style;
    Colour colour; // the atlas's default
};

// Regions are painted in file order, so where two overlap the later one covers the earlier.
struct Atlas {
    std::string name;
    int width = 0, height = 0;
    std::vector<Region> regions;
};

// A plate=#BG/#FG entry gives "number" the background colour unless an earlier entry already set
// it. A later number= entry still replaces it.
struct Painting {
    std::string file;
    std::string atlas;
    std::map<std::string, Colour> colours; // per region; "a/b" pairs keep both
    std::map<std::string, Colour> second;  // the second colour of a pair
    std::string info;                      // text for the PNG (number plate colours)
};

struct Link {
    std::string file, target;
};

// Statements are kept in the order textures.txt gives them; atlas names used by textures and maps
// are checked only in paint_textures.
struct Description {
    std::vector<Atlas> atlases;
    std::vector<Painting> paintings;
    std::vector<std::pair<std::string, std::string>> maps; // atlas, file stem
    std::vector<Link> links;
};

// Parses the hexadecimal digits after '#' and splits them into three 8-bit channels. For example,
// "#ff8000" gives r = 1, g = 128/255 (about 0.502) and b = 0.
bool parse_colour(const std::string &t, Colour *c)
{
    if (t.size() != 7 || t[0] != '#')
        return false;
    unsigned v;
    if (sscanf(t.c_str() + 1, "%6x", &v) != 1)
        return false;
    *c = {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
    return true;
}

// Reads the file one line at a time. A line with no words is skipped, and the first bad statement
// prints "path:line: reason" and returns false. Whatever was added to d before that point stays
// there.
bool read_description(const std::string &dir, Description *d)
{
    std::string path = dir + "/textures.txt";
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "modelgen: can't read '%s'\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        std::vector<std::string> w = description_words(line);
        if (w.empty())
            continue;
        // Returns false so that each "return fail(...)" both reports the line and ends the read.
        auto fail = [&](const char *why) {
            fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, why);
            return false;
        };
        if (w[0] == "atlas") {
            Atlas a;
            // atoi yields 0 for text that is not a number, so a non-numeric size fails the same <=
            // 0 test.
            if (w.size() != 4 || (a.width = atoi(w[2].c_str())) <= 0 ||
                (a.height = atoi(w[3].c_str())) <= 0)
                return fail("atlas NAME WIDTH HEIGHT");
            a.name = w[1];
            d->atlases.push_back(a);
        } else if (w[0] == "region") {
            Region r;
            // A region always belongs to the most recent atlas line above it; a region before any
            // atlas is an error.
            if (d->atlases.empty() || w.size() != 8 || !parse_colour(w[7], &r.colour))
                return fail("region NAME X Y W H STYLE #RRGGBB (after an atlas)");
            r.name = w[1];
            r.x = atoi(w[2].c_str());
            r.y = atoi(w[3].c_str());
            r.w = atoi(w[4].c_str());
            r.h = atoi(w[5].c_str());
            r.style = w[6];
            const Atlas &a = d->atlases.back();
            // For example, in a 64-wide atlas, x = 60 with w = 4 ends exactly at 64 and passes,
            // while w = 5 fails.
            if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > a.width ||
                r.y + r.h > a.height)
                return fail("region outside its atlas");
            d->atlases.back().regions.push_back(r);
        } else if (w[0] == "texture") {
            Painting p;
            if (w.size() < 3)
                return fail("texture FILE ATLAS [REGION=#RRGGBB[/#RRGGBB]] [plate=#BG/#FG]");
            p.file = w[1];
            p.atlas = w[2];
            for (size_t k = 3; k < w.size(); k++) {
                size_t eq = w[k].find('=');
                if (eq == std::string::npos)
                    return fail("REGION=#RRGGBB expected");
                std::string key = w[k].substr(0, eq), value = w[k].substr(eq + 1);
                Colour c1, c2;
                // A pair such as "#aabbcc/#ddeeff" is exactly 15 characters with '/' at index 7.
                // Any other value must be a single 7-character colour.
                bool pair = value.size() == 15 && value[7] == '/';
                if (!parse_colour(value.substr(0, 7), &c1) ||
                    (pair && !parse_colour(value.substr(8), &c2)) || (!pair && value.size() != 7))
                    return fail("bad colour");
                if (key == "plate") {
                    if (!pair)
                        return fail("plate=#BACKGROUND/#NUMBERS");
                    if (!p.colours.count("number"))
                        p.colours["number"] = c1;
                    // Each channel is written with three decimals, so #ff0000 gives
                    // 1.000,0.000,0.000.
                    char text[200];
                    snprintf(text, sizeof text,
                             "[numberbackground:%.3f,%.3f,%.3f][numberforeground:%.3f,%.3f,%.3f]",
                             c1.r, c1.g, c1.b, c2.r, c2.g, c2.b);
                    p.info = text;
                    // The plate key is not a region name, so it is kept only through info and the
                    // "number" colour.
                    continue;
                }
                // If the same region is named twice, the later colour wins.
                p.colours[key] = c1;
                if (pair)
                    p.second[key] = c2;
            }
            d->paintings.push_back(p);
        } else if (w[0] == "maps") {
            if (w.size() != 3)
                return fail("maps ATLAS FILESTEM");
            d->maps.push_back({w[1], w[2]});
        } else if (w[0] == "link") {
            if (w.size() != 3)
                return fail("link FILE TARGET");
            d->links.push_back({w[1], w[2]});
        } else {
            return fail("unknown statement");
        }
    }
    return true;
}

// Deterministic noise: a hash of the pixel and a seed, in -1..1.
double noise(int x, int y, int seed)
{
    // A multiply-xor integer hash that relies on 32-bit wraparound. Its low 16 bits, 0..65535, map
    // linearly to -1..1: 0 gives -1 and 65535 gives 1.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffff) / 32767.5 - 1;
}

// Smooth noise over cells of the given size.
double smooth_noise(double x, double y, double cell, int seed)
{
    // Value noise: the four lattice corners around the point are blended bilinearly with
    // smoothstep weights 3t²-2t³, so the result is continuous across cells. For example, t = 0.25
    // weighs the far corner by 0.15625.
    double fx = x / cell, fy = y / cell;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double a = noise(ix, iy, seed), b = noise(ix + 1, iy, seed);
    double c = noise(ix, iy + 1, seed), d = noise(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// What a style puts at pixel (x, y) of its region (local coordinates): a colour
// factor (1 keeps the colour), whether the second colour shows there, a height
// for the normal map, and the specular strength and exponent.
struct Surface {
    double shade = 1;
    bool second = false;
    double height = 0;
    double spec = 0.3, exponent = 24;
};

// Patterns use local coordinates, so they restart at each region's top-left corner. A style not
// listed below keeps the Surface defaults: shade 1, first colour, flat, spec 0.3, exponent 24.
Surface surface(const std::string &style, int x, int y, int w, int h)
{
    Surface s;
    double n = noise(x, y, 7);
    if (style == "flat") {
        s.shade = 1 + 0.02 * n;
    } else if (style == "gloss") {
        s.shade = 1 + 0.015 * n;
        s.spec = 0.6;
        s.exponent = 48;
    } else if (style == "seat") {
        // A pebbled grip cover.
        double g = smooth_noise(x, y, 2.0, 3) + 0.5 * smooth_noise(x, y, 1.0, 4);
        s.shade = 1 + 0.08 * g;
        s.height = 1.5 * g;
        s.spec = 0.12;
        s.exponent = 8;
    } else if (style == "fins") {
        // Cooling fins across the rows.
        double f = std::sin(y * 2 * M_PI / 5);
        s.shade = 0.85 + 0.15 * f;
        s.height = 2.5 * f;
        s.spec = 0.35;
        s.exponent = 20;
    } else if (style == "grille") {
        // A bar on every fourth row and every fourth column, starting at 0.
        bool bar = x % 4 == 0 || y % 4 == 0;
        s.shade = bar ? 1.3 : 0.6;
        s.height = bar ? 1.5 : 0;
        s.spec = 0.25;
        s.exponent = 16;
    } else if (style == "tread") {
        // Rows of knobs with deep gaps between them, staggered row by row.
        int row = y / 8, col = (x + (row % 2) * 4) % 8;
        bool knob = col >= 2 && col <= 6 && y % 8 >= 2 && y % 8 <= 6;
        s.shade = (knob ? 1.15 : 0.7) + 0.03 * n;
        s.height = knob ? 3 : 0;
        s.spec = 0.05;
        s.exponent = 4;
    } else if (style == "fabric") {
        // sin(x·π/1.5) repeats every 3 texels, giving a 3×3 weave.
        double weave = std::sin(x * M_PI / 1.5) * std::sin(y * M_PI / 1.5);
        s.shade = 1 + 0.05 * weave + 0.02 * n;
        s.height = 0.6 * weave;
        s.spec = 0.1;
        s.exponent = 6;
    } else if (style == "panel") {
        // Stitched panels: a seam every 16 rows.
        bool seam = y % 16 == 0 || y % 16 == 15;
        s.shade = seam ? 0.8 : 1 + 0.02 * n;
        s.height = seam ? -1.5 : 0.4 * std::sin(x * M_PI / 1.5) * std::sin(y * M_PI / 1.5);
        s.spec = 0.12;
        s.exponent = 8;
    } else if (style == "metal") {
        // Brushed along the rows.
        s.shade = 1 + 0.06 * smooth_noise(x * 0.1, y, 1, 11) + 0.02 * n;
        s.spec = 0.75;
        s.exponent = 64;
    } else if (style == "chrome") {
        s.shade = 1 + 0.01 * n;
        s.spec = 0.95;
        s.exponent = 110;
    } else if (style == "rubber") {
        s.shade = 1 + 0.04 * n;
        s.spec = 0.05;
        s.exponent = 4;
    } else if (style == "lens") {
        // Brightest at the top row (1.3) and falling toward 1 at the bottom; halfway down the
        // shade is 1.15.
        s.shade = 1 + 0.3 * (1 - (double)y / h);
        s.spec = 1;
        s.exponent = 128; // the material's own shininess
    } else if (style == "chevrons") {
        // Bold diagonal bands in the two colours.
        s.second = ((x + y) / std::max(1, h / 3)) % 2 == 1;
    } else if (style == "stripes") {
        // Two bands of the second colour along the rows.
        double t = (double)y / h;
        // For example, with h = 100 the second colour covers rows 31 to 41 and 59 to 69.
        s.second = (t > 0.3 && t < 0.42) || (t > 0.58 && t < 0.7);
        s.shade = 1 + 0.015 * n;
        s.spec = 0.5;
        s.exponent = 40;
    } else if (style == "ribbed") {
        // Moulded ribs along the rows (tuff blocks).
        double f = std::sin(y * 2 * M_PI / 16);
        s.shade = 0.92 + 0.08 * f + 0.02 * n;
        s.height = 3 * f;
        s.spec = 0.2;
        s.exponent = 12;
    }
    (void)w;
    return s;
}

// spec holds the strength in R, G and B and the encoded exponent in alpha. height holds one value
// per pixel, and normal stays empty unless paint is asked for maps.
struct Canvas {
    int w, h;
    std::vector<uint8_t> rgb, normal, spec; // 3, 3 and 4 bytes per pixel
    std::vector<double> height;
};

uint8_t byte(double v)
{
    // Clamps first, so shades above 1 saturate instead of wrapping. For example, 0.5 gives 127.5,
    // which lround turns into 128.
    return (uint8_t)std::lround(std::clamp(v, 0.0, 1.0) * 255);
}

// Pixels outside every region stay black, with zero specular and zero height. Without a painting
// (p null) each region keeps its own colour. The second colour falls back to the base, so a
// two-colour style with no pair looks plain.
Canvas paint(const Atlas &a, const Painting *p, bool maps)
{
    Canvas c;
    c.w = a.width;
    c.h = a.height;
    c.rgb.assign((size_t)a.width * a.height * 3, 0);
    c.spec.assign((size_t)a.width * a.height * 4, 0);
    c.height.assign((size_t)a.width * a.height, 0);
    for (const Region &r : a.regions) {
        Colour base = r.colour, second = r.colour;
        if (p && p->colours.count(r.name))
            base = second = p->colours.at(r.name);
        if (p && p->second.count(r.name))
            second = p->second.at(r.name);
        for (int y = 0; y < r.h; y++) {
            for (int x = 0; x < r.w; x++) {
                Surface s = surface(r.style, x, y, r.w, r.h);
                const Colour &col = s.second ? second : base;
                size_t i = (size_t)(r.y + y) * a.width + (r.x + x);
                c.rgb[3 * i] = byte(col.r * s.shade);
                c.rgb[3 * i + 1] = byte(col.g * s.shade);
                c.rgb[3 * i + 2] = byte(col.b * s.shade);
                c.height[i] = s.height;
                uint8_t sv = byte(s.spec);
                c.spec[4 * i] = c.spec[4 * i + 1] = c.spec[4 * i + 2] = sv;
                // Maps the exponent onto 0..1 over a range of 128. For example, 24 gives
                // 23.875/128 × 255, which rounds to 48; 128 gives 255, and anything above about
                // 128 clamps.
                c.spec[4 * i + 3] = byte((s.exponent - 0.125) / 128);
            }
        }
    }
    if (!maps)
        return c;
    c.normal.assign((size_t)a.width * a.height * 3, 0);
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            // Clamping at the atlas border turns the edge differences one-sided instead of reading
            // past the image.
            auto h = [&](int xx, int yy) {
                xx = std::clamp(xx, 0, a.width - 1);
                yy = std::clamp(yy, 0, a.height - 1);
                return c.height[(size_t)yy * a.width + xx];
            };
            // Heights are in texels of a tenth of their own size: gentle slopes.
            double dx = (h(x + 1, y) - h(x - 1, y)) * 0.1, dy = (h(x, y + 1) - h(x, y - 1)) * 0.1;
            // A flat area gives (0, 0, 1), which stores as bytes (128, 128, 255). A height step of
            // 3 across the neighbours gives dx = 0.3, which tilts the normal toward +x.
            Vec n = normalize({dx, -dy, 1});
            size_t i = (size_t)y * a.width + x;
            c.normal[3 * i] = byte(n.x * 0.5 + 0.5);
            c.normal[3 * i + 1] = byte(n.y * 0.5 + 0.5);
            c.normal[3 * i + 2] = byte(n.z * 0.5 + 0.5);
        }
    }
    return c;
}

std::string encode_ppm(const uint8_t *rgb, int w, int h)
{
    // A binary P6 header followed by w·h·3 raw bytes, so rgb must hold at least that many.
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    out.append((const char *)rgb, (size_t)w * h * 3);
    return out;
}

// Returns the first atlas with that name, or nullptr when there is none. A later atlas of the same
// name is never found here.
const Atlas *find_atlas(const Description &d, const std::string &name)
{
    for (const Atlas &a : d.atlases) {
        if (a.name == name)
            return &a;
    }
    return nullptr;
}

} // namespace

// Gives every region a rectangle in 0..1 atlas coordinates. Entries already in out are kept, and
// regions of the same name in one atlas overwrite each other.
bool read_atlas(const std::string &dir, std::map<std::string, std::map<std::string, Rect>> *out)
{
    Description d;
    if (!read_description(dir, &d))
        return false;
    for (const Atlas &a : d.atlases) {
        auto &rects = (*out)[a.name];
        for (const Region &r : a.regions) {
            // Two texels in from the edges, so that filtering never reaches the
            // next region.
            double inset = std::min({2.0, r.w / 4.0, r.h / 4.0});
            rects[r.name] = {(r.x + inset) / a.width, (r.y + inset) / a.height,
                             (r.x + r.w - inset) / a.width, (r.y + r.h - inset) / a.height};
        }
    }
    return true;
}

// Works in three passes: colour textures, then normal and specular maps, then link files. It stops
// at the first failure, and files already written stay in out_dir.
bool paint_textures(const std::string &dir, const std::string &out_dir)
{
    Description d;
    if (!read_description(dir, &d))
        return false;
    auto fail = [](const std::string &path) {
        fprintf(stderr, "modelgen: can't write '%s'\n", path.c_str());
        return false;
    };
    for (const Painting &p : d.paintings) {
        const Atlas *a = find_atlas(d, p.atlas);
        if (!a) {
            fprintf(stderr, "modelgen: texture %s names no atlas '%s'\n", p.file.c_str(),
                    p.atlas.c_str());
            return false;
        }
        // Colour only; the maps are painted once per atlas below.
        Canvas c = paint(*a, &p, false);
        std::string path = out_dir + "/" + p.file;
        // A name ending in ".ppm" is written as PPM, which carries no info text. Any other name
        // becomes a PNG with the plate text embedded.
        bool ppm = p.file.size() > 4 && p.file.compare(p.file.size() - 4, 4, ".ppm") == 0;
        if (ppm ? !write_file(path, encode_ppm(c.rgb.data(), c.w, c.h))
                : !write_png(path.c_str(), {.pixels = c.rgb.data(),
                                            .width = c.w,
                                            .height = c.h,
                                            .text = p.info,
                                            .compression = 9}))
            return fail(path);
    }
    for (const auto &[atlas, stem] : d.maps) {
        const Atlas *a = find_atlas(d, atlas);
        if (!a) {
            fprintf(stderr, "modelgen: maps for an unknown atlas '%s'\n", atlas.c_str());
            return false;
        }
        // Height and specular depend only on style and position, never on a painting's colours.
        // One pair of maps therefore serves every texture of the atlas, and the colour data here
        // is discarded.
        Canvas c = paint(*a, nullptr, true);
        std::string n = out_dir + "/" + stem + "_norm.png", s = out_dir + "/" + stem + "_spec.png";
        if (!write_png(n.c_str(),
                       {.pixels = c.normal.data(), .width = c.w, .height = c.h, .compression = 9}))
            return fail(n);
        // Four channels, so the exponent in alpha is kept alongside the strength.
        if (!write_png(s.c_str(), {.pixels = c.spec.data(),
                                   .width = c.w,
                                   .height = c.h,
                                   .channels = 4,
                                   .compression = 9}))
            return fail(s);
    }
    for (const Link &l : d.links) {
        std::string path = out_dir + "/" + l.file;
        // Each link file is a single line, "LINK" followed by its target name.
        if (!write_file(path, "LINK " + l.target + "\n"))
            return fail(path);
    }
    return true;
}

} // namespace modelgen
