// Loading, saving and freeing a terrain. The files of a track directory:
//
// terrain.hf (binary mode): a text header "%d %f %f %f" (k, cell size in ft, lowest
//   and highest height) and white space, then either ':' followed by N × N
//   little-endian unsigned 16-bit samples (rows of increasing z, each of increasing
//   x), or anything else, in which case the samples come from terrain.png (16-bit
//   grey; sample (i, j) is pixel (min(i, w − 1), min(j, h − 1))). A sample v is the
//   height lowest + v × (highest − lowest) / 65535. N = 2^(k+1) + 1.
// shadingx2.ppm: N × N RGB, the baked lighting at half intensity, used as it is;
//   without it shading.ppm holds the same at full intensity and is halved.
// shadows.pgm (optional): N × N shadow light values; stored inverted (255 − v).
// tileinfo or texturelist: the tile types (terrain_tiles.cpp).
// tilemap: M × M raw bytes, tile type per 2 × 2 cells, row = z; M = 2^k.
// decals (optional): records "[ x z ] angle size aspect texture" until one fails.
#include "core/intern.h"
#include "core/messages.h"
#include "track/terrain_local.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nettle/ripemd160.h>
#include <vector>

#include "core/budgets.h"
#include "core/datafile.h"
#include "core/image.h"
#include "core/options.h"
#include "platform/vrak.h"

TerrainLighting default_terrain_lighting()
{
    const float s = 0.57735027f; // 1/√3
    return {{s, s, s}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}};
}

static std::string track_file(const Terrain *t, const char *file)
{
    return "@" + t->directory + "/" + file;
}

// ---------------------------------------------------------------------------
// Heights

struct HeightDigest {
    bool active; // only "--super-debug" logs it
    ripemd160_ctx ctx;
};

static void digest_samples(HeightDigest *d, const uint16_t *v, int count)
{
    if (!d->active)
        return;
    uint8_t bytes[2];
    for (int i = 0; i < count; i++) {
        bytes[0] = (uint8_t)(v[i] & 0xff);
        bytes[1] = (uint8_t)(v[i] >> 8);
        ripemd160_update(&d->ctx, 2, bytes);
    }
}

static bool read_height_header(Terrain *t, DataFile *file)
{
    int k = 0;
    float cell = 0, low = 0, high = 0;
    int got = data_scanf(file, "%d %f %f %f ", &k, &cell, &low, &high);
    // A k beyond the largest field would ask for more memory than exists; a cell
    // that is not positive makes no field at all.
    if (got != 4 || k < TERRAIN_MIN_SIZE_LOG2 || k > TERRAIN_MAX_SIZE_LOG2 ||
        !std::isfinite(cell) || !(cell > 0) || !std::isfinite(low) || !std::isfinite(high) ||
        fabsf(low) > 1e30f || fabsf(high) > 1e30f || cell > 1e30f) {
        vrak_log("Bad height field parameters\n");
        vrak_log("Error reading heights\n");
        return false;
    }
    t->size_log2 = k;
    t->grid_size = (1 << (k + 1)) + 1;
    t->cell = cell;
    t->extent = (float)(t->grid_size - 1) * cell;
    t->min_height = low;
    t->max_height = high;
    t->tile_map_size = 1 << k;
    return true;
}

static float sample_height(const Terrain *t, uint16_t v)
{
    return t->min_height + (float)v * (t->max_height - t->min_height) / 65535.0f;
}

static bool read_heights(Terrain *t)
{
    std::string name = track_file(t, "terrain.hf");
    DataFile *file = data_open(name.c_str(), "rb");
    if (!file) {
        vrak_log("Can't open '%.950s'\n", name.c_str());
        return false;
    }
    if (!read_height_header(t, file)) {
        data_close(file);
        return false;
    }
    int n = t->grid_size;
    bool samples = data_getc(file) == ':';
    // A header claiming more samples than the file holds is refused before the
    // field is allocated (k = 12 alone would ask for a quarter of a gigabyte).
    if (samples && data_max_remaining(file) < 2LL * n * n) {
        vrak_log("Error reading heights\n");
        data_close(file);
        return false;
    }
    t->heights.assign((size_t)n * n, t->min_height);
    HeightDigest digest;
    digest.active = startup_options().debug >= 2;
    if (digest.active)
        ripemd160_init(&digest.ctx);

    std::vector<uint16_t> row(n);
    if (samples) {
        std::vector<uint8_t> bytes((size_t)n * 2);
        for (int j = 0; j < n; j++) {
            if (data_read(file, bytes.data(), bytes.size()) != bytes.size()) {
                vrak_log("Error reading heights\n");
                data_close(file);
                return false;
            }
            for (int i = 0; i < n; i++) {
                row[i] = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
                t->heights[(size_t)j * n + i] = sample_height(t, row[i]);
            }
            digest_samples(&digest, row.data(), n);
        }
    } else {
        HeightImage image;
        if (read_png_grey16(track_file(t, "terrain.png").c_str(), &image)) {
            for (int j = 0; j < n; j++) {
                const uint16_t *src =
                    image.samples.data() + (size_t)std::min(j, image.height - 1) * image.width;
                for (int i = 0; i < n; i++) {
                    row[i] = src[std::min(i, image.width - 1)];
                    t->heights[(size_t)j * n + i] = sample_height(t, row[i]);
                }
                digest_samples(&digest, row.data(), n);
            }
        }
    }
    data_close(file);

    if (digest.active) {
        uint8_t hash[RIPEMD160_DIGEST_SIZE];
        ripemd160_digest(&digest.ctx, RIPEMD160_DIGEST_SIZE, hash);
        char text[2 * RIPEMD160_DIGEST_SIZE + 1];
        for (int i = 0; i < RIPEMD160_DIGEST_SIZE; i++)
            snprintf(text + 2 * i, 3, "%02x", hash[i]);
        vrak_log("%s\n", text);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Shading and shadows

static bool read_shading(Terrain *t)
{
    bool halve = false;
    std::string name = track_file(t, "shadingx2.ppm");
    DataFile *file = data_open(name.c_str(), "rb");
    if (!file) {
        halve = true;
        name = track_file(t, "shading.ppm");
        file = data_open(name.c_str(), "rb");
        if (!file) {
            vrak_log("Can't open '%.950s'\n", name.c_str());
            return false;
        }
    }
    char magic[16];
    ImageChain image;
    bool ok = read_image_magic(file, magic) && read_ppm(file, magic, &image);
    data_close(file);
    if (!ok) {
        vrak_log("Error reading shading\n");
        return false;
    }
    int n = t->grid_size;
    if (image.width != n || image.height != n) {
        vrak_log("Bad shading dimensions (%dx%d)\n", image.width, image.height);
        return false;
    }
    image.pixels.resize((size_t)n * n * 3); // the base level; the chain is not needed
    t->shading.swap(image.pixels);
    if (halve) {
        for (uint8_t &b : t->shading)
            b >>= 1;
    }
    return true;
}

static bool read_shadows(Terrain *t)
{
    int n = t->grid_size;
    t->shadows.assign((size_t)n * n, 0);
    t->has_shadow_file = false;
    DataFile *file = data_open(track_file(t, "shadows.pgm").c_str(), "rb");
    if (!file)
        return true;
    GreyImage image;
    bool ok = read_pgm(file, &image);
    data_close(file);
    if (!ok) {
        vrak_log("Error reading shadows\n");
        return false;
    }
    if (image.width != n || image.height != n) {
        vrak_log("Bad shadow dimensions (%dx%d)\n", image.width, image.height);
        return false;
    }
    for (size_t i = 0; i < t->shadows.size(); i++)
        t->shadows[i] = (uint8_t)(255 - image.pixels[i]);
    t->has_shadow_file = true;
    return true;
}

// ---------------------------------------------------------------------------
// Tile map and decals

static bool read_tile_map(Terrain *t)
{
    std::string name = track_file(t, "tilemap");
    DataFile *file = data_open(name.c_str(), "rb");
    if (!file) {
        vrak_log("Can't open '%.950s'\n", name.c_str());
        return false;
    }
    int m = t->tile_map_size;
    t->tile_map.assign((size_t)m * m, 0);
    size_t got = data_read(file, t->tile_map.data(), t->tile_map.size());
    data_close(file);
    if (got != t->tile_map.size()) {
        vrak_log("Error reading tilemap\n");
        return false;
    }
    uint8_t highest = (uint8_t)(t->tile_count - 1);
    for (uint8_t &b : t->tile_map)
        b = std::min(b, highest);
    return true;
}

static void read_decals(Terrain *t)
{
    t->decals.clear();
    DataFile *file = data_open(track_file(t, "decals").c_str(), "rb");
    if (!file)
        return;
    for (;;) {
        Decal d = {};
        char texture[1024];
        if (data_scanf(file, " [ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size,
                       &d.aspect, texture) != 6)
            break;
        // A value that is not a number would poison the renderer's decal index.
        if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.angle) ||
            !std::isfinite(d.size) || !std::isfinite(d.aspect))
            continue;
        if ((int)t->decals.size() >= TERRAIN_MAX_DECALS) {
            vrak_log("Warning: '%.900s' holds more than %d decals; the rest are left out\n",
                     track_file(t, "decals").c_str(), TERRAIN_MAX_DECALS);
            break;
        }
        d.sine = sinf(d.angle);
        d.cosine = cosf(d.angle);
        d.texture = intern_string(texture);
        t->decals.push_back(d);
    }
    data_close(file);
}

// ---------------------------------------------------------------------------
// Load and free

Terrain *load_terrain(const char *directory)
{
    if (!directory)
        return nullptr;
    Terrain *t = new Terrain();
    t->directory = directory;
    t->lighting = default_terrain_lighting();
    if (!read_heights(t) || !read_shading(t) || !read_shadows(t) || !terrain_read_tiles(t) ||
        !read_tile_map(t)) {
        free_terrain(t);
        return nullptr;
    }
    read_decals(t);
    return t;
}

void terrain_keep_normals(Terrain *t)
{
    int n = t->grid_size;
    t->normals.assign((size_t)n * n * 3, 0);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++)
            terrain_store_normal(t, i, j);
    }
}

void free_terrain(Terrain *t)
{
    delete t;
}

// ---------------------------------------------------------------------------
// Save (track editor)

static bool write_ppm(DataFile *out, const Terrain *t, bool doubled)
{
    int n = t->grid_size;
    bool ok = data_printf(out, "P6\n%d %d\n255\n", n, n) > 0;
    std::vector<uint8_t> bytes(t->shading);
    if (doubled) {
        for (uint8_t &b : bytes)
            b = (uint8_t)std::min(255, b * 2);
    }
    return ok && data_write(out, bytes.data(), bytes.size()) == bytes.size();
}

static bool write_decals(DataFile *out, const Terrain *t)
{
    bool ok = true;
    for (const Decal &d : t->decals) {
        ok = ok && data_printf(out, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.size, d.aspect,
                               d.texture) > 0;
    }
    return ok;
}

// The track's files are replaced together: only when every one is complete are
// they renamed over the old ones, so a failed save leaves the track as it was.
bool save_terrain(Terrain *t)
{
    if (!t || t->heights.empty())
        return false;
    // The shading of ruts not yet drawn is written as the heights now give it.
    terrain_refresh_stale(t, -1);
    auto range = std::minmax_element(t->heights.begin(), t->heights.end());
    t->min_height = *range.first;
    t->max_height = *range.second;
    float span = t->max_height - t->min_height;
    // A flat field has no span to divide by; every sample is then 0.
    std::vector<uint16_t> samples(t->heights.size(), 0);
    if (span > 0) {
        for (size_t i = 0; i < samples.size(); i++) {
            double v = (t->heights[i] - t->min_height) / span * 65535.0 + 0.5;
            samples[i] = (uint16_t)std::clamp(v, 0.0, 65535.0);
        }
    }

    std::vector<DataReplacement> files = {
        {track_file(t, "terrain.hf"),
         [t](DataFile *out) {
             return data_printf(out, "%d %f %f %f\n", t->size_log2, t->cell, t->min_height,
                                t->max_height) > 0;
         }},
        {track_file(t, "shading.ppm"), [t](DataFile *out) { return write_ppm(out, t, true); }},
        {track_file(t, "shadingx2.ppm"), [t](DataFile *out) { return write_ppm(out, t, false); }},
        {track_file(t, "tilemap"),
         [t](DataFile *out) {
             return data_write(out, t->tile_map.data(), t->tile_map.size()) == t->tile_map.size();
         }},
        {track_file(t, "decals"), [t](DataFile *out) { return write_decals(out, t); }},
        {track_file(t, "terrain.png"),
         [&](DataFile *out) {
             return encode_png_grey16(out, samples.data(), t->grid_size, t->grid_size);
         }},
    };
    std::string failed;
    if (!data_replace_all(files, &failed)) {
        // The name without its "@track/" folder, as the editor shows files.
        std::string file = failed.substr(failed.rfind('/') + 1);
        char text[64];
        snprintf(text, sizeof text, "Can't open '%.40s'", file.c_str());
        game_message(text);
        return false;
    }
    return true;
}
