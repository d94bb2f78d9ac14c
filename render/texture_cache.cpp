// The texture and image caches by name, with generations and sweeping, and the
// "LINK" files that make one name stand for another.
#include "core/grow_array.h"
#include "render/texture_cache.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/budgets.h"
#include "core/datafile.h"
#include "core/image.h"
#include "core/options.h"
#include "render/render_values.h"
#include "platform/vrak.h"
#include "render/model.h"
#include "render/texture_local.h"

struct TextureRecord {
    unsigned tid;
    int generation;      // 0 = permanent, else the last generation that asked
    unsigned long bytes; // texture memory charged for it
    std::string info;    // option text of the PNG it came from
    std::string name;    // after alias substitution, without a leading "!"
};

struct ImageRecord {
    int width, height;
    std::vector<uint8_t> pixels; // RGBA chain
    int generation;
    unsigned long bytes;
    std::string name;
};

struct TextureAlias {
    std::string name;
    std::string target;
};

static struct {
    GrowArray<TextureRecord> textures;
    GrowArray<ImageRecord> images;
    GrowArray<TextureAlias> aliases;
    int generation;
    unsigned long memory;
    bool sweep_due; // a track was loaded and its race has not started yet
} cache;

bool texture_debug()
{
    return startup_options().debug >= 1;
}

int texture_generation()
{
    return cache.generation;
}

unsigned long texture_memory()
{
    return cache.memory;
}

void charge_texture_memory(unsigned long bytes)
{
    cache.memory += bytes;
}

void begin_texture_generation()
{
    cache.generation++;
    cache.memory = 0;
    // Models are loaded and swept with the textures of the same track load.
    begin_model_generation();
}

// Exact name first, then ignoring letter case (with a warning, so wrongly cased
// data still loads on a case-sensitive file system).
template <typename Record> static Record *find_record(GrowArray<Record> &table, const char *name)
{
    for (size_t i = 0; i < table.size(); i++)
        if (table[i].name == name)
            return &table[i];
    for (size_t i = 0; i < table.size(); i++) {
        if (strcasecmp(table[i].name.c_str(), name) == 0) {
            vrak_log("Warning: case mismatch on '%.900s'\n", name);
            return &table[i];
        }
    }
    return nullptr;
}

// A record asked for again in a later generation is charged again and lives on.
template <typename Record> static void touch(Record *r)
{
    if (r->generation != 0 && r->generation != cache.generation) {
        r->generation = cache.generation;
        cache.memory += r->bytes;
    }
}

static int name_flags(const std::string &name)
{
    int flags = 0;
    if (name.find("-hrepeat.") != std::string::npos)
        flags |= TEXTURE_REPEAT_H;
    if (name.find("-vrepeat.") != std::string::npos)
        flags |= TEXTURE_REPEAT_V;
    if (name.find("-repeat.") != std::string::npos)
        flags |= TEXTURE_REPEAT_H | TEXTURE_REPEAT_V;
    return flags;
}

static DataFile *open_image_file(const std::string &name)
{
    DataFile *file = data_open(name.c_str(), "rb");
    if (!file && texture_debug())
        vrak_log("Can't open texture \"%.900s\"\n", name.c_str());
    return file;
}

// Reduced to the detail level and made power-of-two, in the order each cache
// does it: textures resample first, images reduce first.
static void size_for_texture(ImageChain *image, int skip)
{
    if (!is_power_of_two(image->width) || !is_power_of_two(image->height)) {
        ImageChain resampled;
        make_power_of_two(*image, &resampled);
        *image = std::move(resampled);
    }
    reduce_detail(image, skip);
}

// A picture too large for a texture is refused with a line; other failures stay
// as quiet as a missing file.
static void report_refused(const char *name)
{
    if (image_size_refused())
        vrak_log("Texture '%.900s' refused: %s\n", name, image_error_text());
}

static unsigned store_texture(unsigned tid, const std::string &name, const std::string &info,
                              unsigned long memory_before)
{
    cache.textures.push({tid, cache.generation, cache.memory - memory_before, info, name});
    return tid;
}

static unsigned load_link(DataFile *file, const std::string &name, int depth);

// depth counts the links followed to reach this name; the chain a file sets up is
// cut at TEXTURE_MAX_LINK_DEPTH, so no file decides how deep this recursion goes.
static unsigned load_named_texture(std::string name, int skip, int depth)
{
    for (size_t i = 0; i < cache.aliases.size(); i++) {
        if (cache.aliases[i].name == name && !cache.aliases[i].target.empty()) {
            name = cache.aliases[i].target;
            break;
        }
    }
    if (TextureRecord *r = find_record(cache.textures, name.c_str())) {
        touch(r);
        return r->tid;
    }
    DataFile *file = open_image_file(name);
    if (!file)
        return 0;
    unsigned long memory_before = cache.memory;
    int flags = name_flags(name);
    char magic[16];
    if (!read_image_magic(file, magic))
        magic[0] = 0;
    if (strcmp(magic, "ANIM1") == 0) {
        unsigned tid = load_animation(file, name, flags);
        data_close(file);
        return tid ? store_texture(tid, name, "", memory_before) : 0;
    }
    if (strcmp(magic, "LINK") == 0) {
        if (depth >= TEXTURE_MAX_LINK_DEPTH) {
            vrak_log("Texture '%.900s' is reached through more than %d links; not loaded\n",
                     name.c_str(), TEXTURE_MAX_LINK_DEPTH);
            data_close(file);
            return 0;
        }
        unsigned tid = load_link(file, name, depth + 1);
        data_close(file);
        return tid;
    }
    bool png =
        strcmp(magic, "V7") && strcmp(magic, "V6") && strcmp(magic, "P3") && strcmp(magic, "P6");
    ImageChain image;
    if (!read_image_stream(file, magic, name.c_str(), 4, &image, TEXTURE_MAX_SIDE)) {
        report_refused(name.c_str());
        return 0;
    }
    if (png) {
        if (image.info.find("[compress]") != std::string::npos)
            flags |= TEXTURE_COMPRESS;
        int choice = render_values().texture_compression; // No, Yes, Always
        if (choice == 0)
            flags &= ~TEXTURE_COMPRESS;
        else if (choice == 2)
            flags |= TEXTURE_COMPRESS;
    }
    int file_width = image.width, file_height = image.height;
    size_for_texture(&image, skip);
    if (!is_power_of_two(file_width) || !is_power_of_two(file_height))
        vrak_log("Warning: Non power of 2 texture '%.950s'\n", name.c_str());
    unsigned tid =
        upload_texture(image.pixels.data(), image.width, image.height, image.channels, flags);
    return store_texture(tid, name, image.info, memory_before);
}

unsigned load_texture(const char *name)
{
    if (!name || !name[0])
        return 0;
    int skip = render_values().model_texture_skip;
    if (name[0] == '!') {
        name++;
        skip = 0;
    }
    return load_named_texture(name, skip, 0);
}

// A "LINK" file names another texture. The link's own name becomes an alias of
// the white texture before the target is loaded, so a chain of links that comes
// back to itself ends at white instead of recursing forever; once the target has
// loaded, the alias points at it.
static unsigned load_link(DataFile *file, const std::string &name, int depth)
{
    char text[1024];
    size_t n = data_read(file, text, sizeof text - 1);
    text[n] = 0;
    char *start = text;
    while (*start && strchr(" \t\r\n\v\f", *start))
        start++;
    char *end = start + strlen(start);
    while (end > start && strchr(" \t\r\n\v\f", end[-1]))
        *--end = 0;
    size_t alias = cache.aliases.size();
    cache.aliases.push({name, "@colors/white.png"});
    unsigned tid = load_named_texture(start, render_values().model_texture_skip, depth);
    if (tid) {
        if (const char *target = texture_name(tid))
            cache.aliases[alias].target = target;
    }
    return tid;
}

bool load_image(const char *name, const uint8_t **pixels, int *width, int *height)
{
    if (!name || !name[0])
        return false;
    int skip = render_values().model_texture_skip;
    if (name[0] == '!') {
        name++;
        skip = 0;
    }
    ImageRecord *r = find_record(cache.images, name);
    if (r) {
        touch(r);
    } else {
        DataFile *file = open_image_file(name);
        if (!file)
            return false;
        char magic[16];
        if (!read_image_magic(file, magic))
            magic[0] = 0;
        ImageChain image;
        if (!read_image_stream(file, magic, name, 4, &image, TEXTURE_MAX_SIDE)) {
            report_refused(name);
            return false;
        }
        reduce_detail(&image, skip);
        if (!is_power_of_two(image.width) || !is_power_of_two(image.height)) {
            ImageChain resampled;
            make_power_of_two(image, &resampled);
            image = std::move(resampled);
        }
        ImageRecord record{image.width,
                           image.height,
                           {},
                           cache.generation,
                           (unsigned long)image.width * image.height * 4,
                           name};
        if (image.channels == 4) {
            record.pixels.swap(image.pixels);
        } else {
            size_t count = image.pixels.size() / 3;
            record.pixels.resize(count * 4);
            for (size_t i = 0; i < count; i++) {
                memcpy(&record.pixels[i * 4], &image.pixels[i * 3], 3);
                record.pixels[i * 4 + 3] = 255;
            }
        }
        cache.images.push(std::move(record));
        r = &cache.images[cache.images.size() - 1];
    }
    *pixels = r->pixels.data();
    *width = r->width;
    *height = r->height;
    return true;
}

const char *texture_name(unsigned tid)
{
    for (size_t i = 0; i < cache.textures.size(); i++)
        if (cache.textures[i].tid == tid)
            return cache.textures[i].name.c_str();
    return nullptr;
}

const char *texture_info(unsigned tid)
{
    for (size_t i = 0; i < cache.textures.size(); i++)
        if (cache.textures[i].tid == tid)
            return cache.textures[i].info.empty() ? nullptr : cache.textures[i].info.c_str();
    return nullptr;
}

const char *image_name(const uint8_t *pixels)
{
    for (size_t i = 0; i < cache.images.size(); i++)
        if (cache.images[i].pixels.data() == pixels)
            return cache.images[i].name.c_str();
    return nullptr;
}

static bool texture_alive(unsigned tid)
{
    return texture_name(tid) != nullptr;
}

template <typename Record> static bool stale(const Record &r)
{
    return r.generation != 0 && r.generation != cache.generation;
}

void sweep_textures()
{
    std::vector<TextureRecord> &textures = cache.textures.items;
    for (size_t i = textures.size(); i-- > 0;) {
        if (!stale(textures[i]))
            continue;
        if (texture_debug())
            vrak_log("deleting tid %d (%.900s)\n", (int)textures[i].tid, textures[i].name.c_str());
        GLuint tid = textures[i].tid;
        glDeleteTextures(1, &tid);
        textures.erase(textures.begin() + i);
    }
    std::vector<ImageRecord> &images = cache.images.items;
    for (size_t i = images.size(); i-- > 0;) {
        if (!stale(images[i]))
            continue;
        if (texture_debug())
            vrak_log("deleting image %.900s\n", images[i].name.c_str());
        images.erase(images.begin() + i);
    }
    sweep_animations(texture_alive);
    sweep_models();
}

void texture_cache_track_loading()
{
    begin_texture_generation();
    cache.sweep_due = true;
}

void texture_cache_race_started()
{
    if (!cache.sweep_due)
        return;
    cache.sweep_due = false;
    vrak_log("%d MB texture memory used\n", (int)(cache.memory >> 20));
    sweep_textures();
}

void free_texture_lists()
{
    cache.textures = {};
    cache.images = {};
    cache.aliases = {};
    free_animations();
}
