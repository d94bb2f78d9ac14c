// Terrain textures composed on the processor. Positions step in 16.16 fixed point;
// a ground texture is sampled at the nearest texel of the mip level the driver
// would pick, a decal bilinearly where it is magnified and at the nearest texel of
// its level otherwise; the shading is interpolated between the height samples
// like the driver's filtered shading texture. The loops are written plainly for
// the compiler to vectorise.
#include "render/terrain_soft.h"

#include <algorithm>
#include <cmath>

#include "render/terrain_decals.h"
#include "track/terrain.h"

// Returns 0 when either count is not positive or is NaN. Otherwise lambda = log2(texels / pixels)
// is rounded to the nearest level and clamped to the chain. Example: 224 texels over 4 pixels
// gives lambda ≈ 5.81 and ceil(6.31) − 1 = level 6. A lambda of 0.6 gives ceil(1.1) − 1 = level 1.
int soft_mip_level(double texels, double pixels, int levels)
{
    if (!(texels > 0) || !(pixels > 0))
        return 0;
    double lambda = log2(texels / pixels);
    int level = lambda <= 0.5 ? 0 : (int)ceil(lambda + 0.5) - 1;
    return std::clamp(level, 0, std::max(levels - 1, 0));
}

// Counts the levels down to 1 × 1, halving each side but never below 1. Example: 256 × 64 passes
// through 128 × 32 … 4 × 1, 2 × 1 and 1 × 1, which is 9 levels.
static int chain_levels(int w, int h)
{
    int levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        levels++;
    }
    return levels;
}

// One level of an RGBA chain.
struct Level {
    const uint8_t *pixels;
    int width, height;
};

// Skips each earlier level's w·h·4 bytes. Asking past the 1 × 1 level stops there and returns the
// last level.
static Level chain_level(const SoftImage &img, int level)
{
    const uint8_t *p = img.pixels;
    int w = img.width, h = img.height;
    for (int l = 0; l < level && (w > 1 || h > 1); l++) {
        p += (size_t)w * h * 4;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return {p, w, h};
}

// ---------------------------------------------------------------------------
// Ground

static void compose_ground(const SoftGround &g, int x0, int z0, int entries, int dim, uint8_t *rgb)
{
    const Terrain *t = g.terrain;
    int m = t->tile_map_size;
    double pixels_per_entry = (double)dim / entries;
    std::vector<Level> levels(g.tiles.size());
    for (size_t k = 0; k < g.tiles.size(); k++) {
        const SoftImage &img = g.tiles[k];
        // A tile shows its middle seven eighths over one entry, so 0.875 · width texels fall on
        // pixels_per_entry pixels. Example: a 256-wide tile at dim 256 over 64 entries puts 224
        // texels on 4 pixels, which selects level 6 (4 texels wide).
        int level = soft_mip_level(0.875 * img.width, pixels_per_entry,
                                   chain_levels(img.width, img.height));
        levels[k] = chain_level(img, level);
    }
    // Entries per pixel in 16.16; sizes are powers of two, so the step is exact.
    const int64_t step = ((int64_t)entries << 16) / dim;
    for (int py = 0; py < dim; py++) {
        // Samples at pixel centres. Example: 64 entries at dim 256 give step 16384 (a quarter
        // entry), so pixel 0 sits at entry 0.125.
        int64_t fz = step / 2 + step * py;
        // Clamped to the last map row and column, so a square that runs past the map's edge
        // repeats its border tiles.
        int row = std::min(z0 + (int)(fz >> 16), m - 1);
        int64_t tz = 4096 + (((fz & 0xffff) * 57344) >> 16); // 0.0625 + 0.875 v
        const uint8_t *tiles = &t->tile_map[(size_t)row * m];
        uint8_t *out = rgb + (size_t)py * dim * 3;
        for (int px = 0; px < dim; px++) {
            int64_t fx = step / 2 + step * px;
            int column = std::min(x0 + (int)(fx >> 16), m - 1);
            // Tile-map values index the per-type levels directly, so each must be below
            // g.tiles.size().
            const Level &l = levels[tiles[column]];
            int64_t tx = 4096 + (((fx & 0xffff) * 57344) >> 16);
            int u = std::min((int)((tx * l.width) >> 16), l.width - 1);
            int v = std::min((int)((tz * l.height) >> 16), l.height - 1);
            const uint8_t *texel = l.pixels + ((size_t)v * l.width + u) * 4;
            out[3 * px] = texel[0];
            out[3 * px + 1] = texel[1];
            out[3 * px + 2] = texel[2];
        }
    }
}

// ---------------------------------------------------------------------------
// Decals

// The texel at (u, v) of a level, clamped to its edge.
static const uint8_t *texel_at(const Level &l, int u, int v)
{
    u = std::clamp(u, 0, l.width - 1);
    v = std::clamp(v, 0, l.height - 1);
    return l.pixels + ((size_t)v * l.width + u) * 4;
}

// Bilinear sample at 16.16 texel coordinates (texel centres at n + 0.5).
static void bilinear(const Level &l, int64_t s, int64_t t, int out[4])
{
    // Moving back half a texel makes u the texel whose centre lies at or left of the point, with
    // fu the 8-bit weight toward u + 1. Example: s = 2.75 texels becomes 2.25, so u = 2 and fu =
    // 64 (three quarters texel 2, one quarter texel 3). The two weights multiply to 65536, so
    // +32768 and >>16 round.
    s -= 32768;
    t -= 32768;
    int u = (int)(s >> 16), v = (int)(t >> 16);
    int fu = (int)(s & 0xffff) >> 8, fv = (int)(t & 0xffff) >> 8; // 0..255
    const uint8_t *a = texel_at(l, u, v), *b = texel_at(l, u + 1, v);
    const uint8_t *c = texel_at(l, u, v + 1), *d = texel_at(l, u + 1, v + 1);
    for (int k = 0; k < 4; k++) {
        int top = a[k] * (256 - fu) + b[k] * fu;
        int bottom = c[k] * (256 - fu) + d[k] * fu;
        out[k] = (top * (256 - fv) + bottom * fv + 32768) >> 16;
    }
}

// Where a row of pixels lies inside 0 ≤ a + b·x ≤ 1: the whole pixel range, a
// narrower one, or none (lo > hi).
static void inside_unit(double a, double b, double *lo, double *hi)
{
    // With b = 0 the value is the same along the row, so the row is either untouched or emptied
    // (lo 1, hi 0). Otherwise the bounds solve a + b·x = 0 and = 1, are swapped for a falling b,
    // and are intersected with the range so far. Example: a = −0.5, b = 0.1 keeps x in 5..15.
    if (b == 0) {
        if (!(a >= 0 && a <= 1))
            *lo = 1, *hi = 0;
        return;
    }
    double x0 = -a / b, x1 = (1 - a) / b;
    if (x0 > x1)
        std::swap(x0, x1);
    *lo = std::max(*lo, x0);
    *hi = std::min(*hi, x1);
}

static void compose_decal(const SoftGround &g, const Decal &d, const SoftImage &img, int x0, int z0,
                          int entries, int dim, uint8_t *rgb)
{
    // Width runs along s and length along t. A decal with no pixels or a near-zero side draws
    // nothing.
    double width = (double)d.size * d.aspect, length = d.size;
    if (!img.pixels || !(fabs(width) > 1e-9) || !(fabs(length) > 1e-9))
        return;
    double cell2 = 2.0 * g.terrain->cell;                  // world units per entry
    double per_pixel = (double)entries / dim * cell2;      // world units per pixel
    double wx0 = (x0 + 0.5 * entries / dim) * cell2 - d.x; // pixel (0, 0) from the centre
    double wz0 = (z0 + 0.5 * entries / dim) * cell2 - d.z;
    double cs = d.cosine, sn = d.sine;
    // s = s0 + sx·px + sy·py and t likewise: the decal's texture coordinates.
    double s0 = (wx0 * cs - wz0 * sn) / width + 0.5;
    double sx = per_pixel * cs / width, sy = -per_pixel * sn / width;
    double t0 = (wx0 * sn + wz0 * cs) / length + 0.5;
    double tx = per_pixel * sn / length, ty = per_pixel * cs / length;

    int levels = chain_levels(img.width, img.height);
    // Texels crossed per step of one pixel in x and in y. The longer step picks the level, as for
    // a driver's footprint of one pixel.
    double along_x = hypot(sx * img.width, tx * img.height);
    double along_y = hypot(sy * img.width, ty * img.height);
    double texels = std::max(along_x, along_y);
    // Counts as magnified only when every per-pixel step is under one texel on both axes; only
    // then is level 0 sampled bilinearly.
    bool magnified = fabs(sx * img.width) < 1 && fabs(tx * img.height) < 1 &&
                     fabs(sy * img.width) < 1 && fabs(ty * img.height) < 1;
    Level l = chain_level(img, magnified ? 0 : soft_mip_level(texels, 1.0, levels));

    // The rows the rectangle can reach.
    float corners[4][2];
    decal_corners(d, corners);
    double lo_z = INFINITY, hi_z = -INFINITY;
    for (const auto &c : corners) {
        // A corner's world z becomes a pixel row. The −0.5 accounts for pixel centres at py + 0.5,
        // so ceil and floor keep only rows whose centres fall inside the corners' z span.
        double py = (c[1] / cell2 - z0) * dim / entries - 0.5;
        lo_z = std::min(lo_z, py);
        hi_z = std::max(hi_z, py);
    }
    int row0 = (int)std::max(0.0, ceil(lo_z)), row1 = (int)std::min((double)dim - 1, floor(hi_z));
    for (int py = row0; py <= row1; py++) {
        // Starts from the whole row. Each inside_unit call narrows it to the pixels where s, and
        // then t, lies in 0..1.
        double lo = 0, hi = dim - 1;
        inside_unit(s0 + sy * py, sx, &lo, &hi);
        inside_unit(t0 + ty * py, tx, &lo, &hi);
        if (lo > hi)
            continue;
        int first = (int)ceil(lo), last = (int)floor(hi);
        // 16.16 texel coordinates at the first pixel and their steps.
        double s = (s0 + sy * py + sx * first) * l.width,
               t = (t0 + ty * py + tx * first) * l.height;
        // Texel coordinates are stepped in 16.16 fixed point, adding ds and dt per pixel rather
        // than recomputing them.
        int64_t fs = llround(s * 65536), ft = llround(t * 65536);
        int64_t ds = llround(sx * l.width * 65536), dt = llround(tx * l.height * 65536);
        uint8_t *out = rgb + ((size_t)py * dim + first) * 3;
        for (int px = first; px <= last; px++, fs += ds, ft += dt, out += 3) {
            int c[4];
            if (magnified) {
                bilinear(l, fs, ft, c);
            } else {
                const uint8_t *p = texel_at(l, (int)(fs >> 16), (int)(ft >> 16));
                c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = p[3];
            }
            // Alpha blend with rounding: alpha 255 replaces the colour, alpha 0 leaves it
            // unchanged.
            for (int k = 0; k < 3; k++)
                out[k] = (uint8_t)(out[k] + ((c[k] - out[k]) * c[3] + 127) / 255);
        }
    }
}

// ---------------------------------------------------------------------------
// Shading

static void compose_shading(const Terrain *t, int x0, int z0, int entries, int dim, uint8_t *rgb)
{
    // The shading grid has two samples per entry, hence 2·x0. Column indices and 8-bit fractions
    // are computed once and shared by every row. Example: x0 0, 64 entries, dim 256 gives pixel 0
    // a column of 0.25, so i = 0 and fraction 64.
    int n = t->grid_size;
    std::vector<int> column(dim), column_frac(dim);
    for (int px = 0; px < dim; px++) {
        double c = 2.0 * x0 + (px + 0.5) * 2.0 * entries / dim;
        int i = (int)floor(c);
        column[px] = i;
        column_frac[px] = (int)((c - i) * 256);
    }
    const uint8_t *sh = t->shading.data();
    for (int py = 0; py < dim; py++) {
        double r = 2.0 * z0 + (py + 0.5) * 2.0 * entries / dim;
        int j = (int)floor(r), fv = (int)((r - j) * 256);
        // The far neighbours are clamped to the last sample, so the field's edge repeats its
        // border shading.
        int j0 = std::min(j, n - 1), j1 = std::min(j + 1, n - 1);
        uint8_t *out = rgb + (size_t)py * dim * 3;
        for (int px = 0; px < dim; px++) {
            int i0 = std::min(column[px], n - 1), i1 = std::min(column[px] + 1, n - 1);
            int fu = column_frac[px];
            const uint8_t *a = sh + ((size_t)j0 * n + i0) * 3, *b = sh + ((size_t)j0 * n + i1) * 3;
            const uint8_t *c = sh + ((size_t)j1 * n + i0) * 3, *d = sh + ((size_t)j1 * n + i1) * 3;
            for (int k = 0; k < 3; k++) {
                int top = a[k] * (256 - fu) + b[k] * fu, bottom = c[k] * (256 - fu) + d[k] * fu;
                int s = (top * (256 - fv) + bottom * fv + 32768) >> 16;
                // Shading is stored at half intensity, so s·2/255 scales by up to twice and is
                // capped at 255. Example: colour 200 with s = 128 gives 51327 / 255 = 201.
                out[3 * px + k] = (uint8_t)std::min(255, (out[3 * px + k] * s * 2 + 127) / 255);
            }
        }
    }
}

// The order is fixed: decals go over the ground, shading then multiplies both so decals are shaded
// too, and the flip comes last because every pass writes rows running south.
void soft_compose(const SoftGround &g, int x0, int z0, int entries, int dim, uint8_t *rgb)
{
    const Terrain *t = g.terrain;
    compose_ground(g, x0, z0, entries, dim, rgb);
    if (g.index) {
        float cell2 = 2 * t->cell;
        std::vector<int> near;
        // Asks for decals overlapping the square's world extent. Indices past either decal array
        // are skipped.
        decal_index_query(g.index, x0 * cell2, z0 * cell2, (x0 + entries) * cell2,
                          (z0 + entries) * cell2, &near);
        for (int k : near) {
            if (k < (int)g.decals.size() && k < (int)t->decals.size())
                compose_decal(g, t->decals[k], g.decals[k], x0, z0, entries, dim, rgb);
        }
    }
    compose_shading(t, x0, z0, entries, dim, rgb);
    // Composed with rows running south; a terrain texture's first row is its south
    // edge.
    for (int top = 0, bottom = dim - 1; top < bottom; top++, bottom--)
        std::swap_ranges(rgb + (size_t)top * dim * 3, rgb + (size_t)(top + 1) * dim * 3,
                         rgb + (size_t)bottom * dim * 3);
}

void soft_halve(const uint8_t *rgb, int dim, uint8_t *half)
{
    // Each output pixel averages a 2 × 2 block, truncating. x1 and y1 clamp so a 1-pixel picture
    // averages its single pixel four times.
    int h = std::max(1, dim / 2);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < h; x++) {
            for (int k = 0; k < 3; k++) {
                int x1 = std::min(2 * x + 1, dim - 1), y1 = std::min(2 * y + 1, dim - 1);
                int sum = rgb[((size_t)(2 * y) * dim + 2 * x) * 3 + k] +
                          rgb[((size_t)(2 * y) * dim + x1) * 3 + k] +
                          rgb[((size_t)y1 * dim + 2 * x) * 3 + k] +
                          rgb[((size_t)y1 * dim + x1) * 3 + k];
                half[((size_t)y * h + x) * 3 + k] = (uint8_t)(sum >> 2);
            }
        }
    }
}
