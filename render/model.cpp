// The model cache: models by name, read once and shared by everyone who asks,
// with the coarser levels of detail found beside each game-data model ("_lod"
// files), the colour variants a texture set asks for, the normal and specular maps
// that go with a texture, and the generations that let a track load sweep away
// what it no longer uses.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <GL/gl.h>

#include "core/datafile.h"
#include "core/options.h"
#include "platform/vrak.h"
#include "render/gl_setup.h"
#include "render/model.h"
#include "render/model_local.h"
#include "render/texture_cache.h"

static struct {
    std::vector<ModelPart *> table; // grows as a GrowArray would; searched linearly
    int generation = 0;
    bool display_lists = false;
} cache;

void set_model_display_lists(bool enabled)
{
    cache.display_lists = enabled;
}

const std::vector<ModelPart *> &cached_models()
{
    return cache.table;
}

int model_generation()
{
    return cache.generation;
}

void begin_model_generation()
{
    cache.generation++;
}

// Reads a whole data file; false when it cannot be opened.
static bool read_file(const char *name, std::string *out)
{
    DataFile *f = data_open(name, "rb");
    if (!f)
        return false;
    char buffer[65536];
    size_t n;
    while ((n = data_read(f, buffer, sizeof buffer)) > 0)
        out->append(buffer, n);
    data_close(f);
    return true;
}

// Display lists for the parts that can keep one: every part when the vertex
// programs skin and reflect, otherwise the unskinned lit ones (the CPU has to redo
// the others each frame). The headerless variant always has one.
static void compile_display_lists(ModelPart *model, bool legacy)
{
    if (!cache.display_lists)
        return;
    bool shaders = render_flags().use_shaders;
    for (ModelPart *part = model; part; part = part->next) {
        if (!(legacy || shaders || (part->bone_count == 0 && part->shininess >= 0)))
            continue;
        part->display_list = glGenLists(1);
        if (!part->display_list)
            continue;
        glNewList(part->display_list, GL_COMPILE);
        draw_part_arrays(part);
        glEndList();
    }
}

static ModelPart *read_model(const char *name)
{
    std::string text;
    if (!read_file(name, &text))
        return nullptr;
    ModelPart *model = parse_model(text.data(), text.size(), name);
    if (model) {
        size_t start = text.find_first_not_of(" \t\r\n\v\f");
        bool legacy = start == std::string::npos || text.compare(start, 2, "VM") != 0;
        compile_display_lists(model, legacy);
    }
    return model;
}

// The distance of a level file: "<base>_lod<X>" with X a decimal number (at least
// one digit after "_lod"); 2^X. False when the listed name is no level of base.
static bool level_distance(const std::string &listed, const std::string &base, double *out)
{
    if (listed.size() <= base.size() + 4 || listed.compare(0, base.size(), base) != 0 ||
        listed.compare(base.size(), 4, "_lod") != 0)
        return false;
    const char *x = listed.c_str() + base.size() + 4;
    if (!isdigit((unsigned char)*x))
        return false;
    *out = std::pow(2.0, strtod(x, nullptr));
    return true;
}

// Puts a level into the chain, ordered by distance: before the first level whose
// distance is not smaller.
static void insert_level(ModelPart *model, ModelPart *level)
{
    ModelPart **link = &model->lod_next;
    while (*link && (*link)->lod_distance < level->lod_distance)
        link = &(*link)->lod_next;
    level->lod_next = *link;
    *link = level;
}

static void load_levels(ModelPart *model, const char *name)
{
    if (name[0] != '@')
        return;
    std::string base = name + 1;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    for (const std::string &listed : data_list_files()) {
        double distance;
        if (!level_distance(listed, base, &distance))
            continue;
        std::string file = "@" + listed;
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0)
            file.resize(file.size() - 3);
        ModelPart *level = read_model(file.c_str());
        if (!level)
            continue;
        level->lod_distance = distance;
        level->generation = cache.generation;
        insert_level(model, level);
    }
}

double model_radius(const ModelPart *model)
{
    double r2 = 0;
    for (const ModelPart *part = model; part; part = part->next) {
        const std::vector<float> &p = part->positions;
        for (size_t i = 0; i + 2 < p.size(); i += 3)
            r2 = std::max(r2, (double)p[i] * p[i] + (double)p[i + 1] * p[i + 1] +
                                  (double)p[i + 2] * p[i + 2]);
    }
    return std::sqrt(r2);
}

ModelPart *load_model(const char *name)
{
    ModelPart *hit = nullptr;
    for (ModelPart *m : cache.table) {
        if (m->name == name) {
            hit = m;
            break;
        }
    }
    if (!hit) {
        for (ModelPart *m : cache.table) {
            if (strcasecmp(m->name.c_str(), name) == 0) {
                vrak_log("Warning: case mismatch on '%.900s'\n", name);
                hit = m;
                break;
            }
        }
    }
    if (hit) {
        hit->generation = cache.generation;
        return hit;
    }
    ModelPart *model = read_model(name);
    if (!model)
        return nullptr;
    model->generation = cache.generation;
    load_levels(model, name);
    if (cache.table.capacity() == cache.table.size())
        cache.table.reserve(std::max<size_t>(16, cache.table.size() * 2));
    cache.table.push_back(model);
    return model;
}

ModelPart *load_model_variant(const char *path, const char *texture, bool warn)
{
    const char *base = texture ? strrchr(texture, '/') : nullptr;
    base = base ? base + 1 : texture;
    const char *first = base ? strchr(base, '-') : nullptr;
    const char *second = first ? strchr(first + 1, '-') : nullptr;
    if (!second) {
        ModelPart *m = load_model(path);
        if (!m && warn)
            vrak_log("Warning: Can't load %.900s\n", path);
        return m;
    }
    // "<path without extension>-<set>.vm"
    const char *dot = strrchr(path, '.');
    const char *slash = strrchr(path, '/');
    size_t keep = dot && (!slash || dot > slash) ? (size_t)(dot - path) : strlen(path);
    std::string variant = std::string(path, keep) + std::string(first, second) + ".vm";
    ModelPart *m = load_model(variant.c_str());
    if (m)
        return m;
    if (base == texture) {
        if (warn)
            vrak_log("Warning: Can't load %.900s\n", variant.c_str());
        return nullptr;
    }
    // The same file name in the texture's folder, for skins kept together.
    size_t file_start = variant.find_last_of("/@");
    std::string file = file_start == std::string::npos ? variant : variant.substr(file_start + 1);
    std::string beside = std::string(texture, base) + file;
    m = load_model(beside.c_str());
    if (!m && warn)
        vrak_log("Warning: Can't load %.450s or %.450s\n", variant.c_str(), beside.c_str());
    return m;
}

// "<name without extension><ending>", then the same with the fallback name.
static unsigned find_map(const char *texture, const char *fallback, const char *kind)
{
    if (!render_flags().use_shaders)
        return 0;
    for (const char *name : {texture, fallback}) {
        if (!name)
            continue;
        std::string stem = name;
        size_t dot = stem.rfind('.');
        size_t slash = stem.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            stem.resize(dot);
        for (const char *ext : {".seq", ".png", ".ppm"}) {
            std::string candidate = stem + "_" + kind + ext;
            if (unsigned tid = load_texture(candidate.c_str()))
                return tid;
        }
    }
    return 0;
}

unsigned find_normal_map(const char *texture, const char *fallback)
{
    return find_map(texture, fallback, "norm");
}

unsigned find_specular_map(const char *texture, const char *fallback)
{
    return find_map(texture, fallback, "spec");
}

void sweep_models()
{
    for (size_t i = cache.table.size(); i-- > 0;) {
        ModelPart *m = cache.table[i];
        if (m->generation == 0 || m->generation == cache.generation)
            continue;
        if (startup_options().debug >= 1)
            vrak_log("deleting model %.900s\n", m->name.c_str());
        free_model(m);
        cache.table.erase(cache.table.begin() + i);
    }
}

void free_all_models()
{
    for (ModelPart *m : cache.table)
        free_model(m);
    cache.table.clear();
}
