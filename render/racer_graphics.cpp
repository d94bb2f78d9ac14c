// The per-slot table of racer graphics: model names from the bike's graphics stem,
// the colour variants a texture name asks for, and the default textures used when
// the chosen ones do not load.
#include "render/racer_graphics.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "sim/racer.h"

static unsigned no_texture(const char *)
{
    return 0;
}
static void *no_model(const char *, unsigned)
{
    return nullptr;
}
static void no_free(void *) {}

static const GraphicsLoaders no_loaders = {no_texture, no_model, no_free};

static struct {
    GraphicsLoaders loaders = no_loaders;
    RacerGraphics slots[RACER_SLOTS];
    // What each slot was created with, to load again after a context change.
    const char *created_textures[RACER_SLOTS][RACER_TEXTURES];
    const char *default_bike_texture[RACER_SLOTS];
} rg;

void racer_graphics_set_loaders(const GraphicsLoaders *loaders)
{
    GraphicsLoaders l = loaders ? *loaders : no_loaders;
    if (!l.load_texture)
        l.load_texture = no_texture;
    if (!l.load_model)
        l.load_model = no_model;
    if (!l.free_model)
        l.free_model = no_free;
    rg.loaders = l;
}

const RacerGraphics &racer_graphics(int slot)
{
    static const RacerGraphics unused = {};
    return slot >= 0 && slot < RACER_SLOTS ? rg.slots[slot] : unused;
}

static const char *const bike_part_suffix[6] = {
    "_frame", "_side_plates", "_fork_upper", "_front_plate", "_fork_lower", "_swingarm",
};

// Which texture goes with each model, and the models whose absence is normal.
static const int model_texture[RACER_MODEL_COUNT] = {
    TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,
    TEXTURE_WHEEL, TEXTURE_WHEEL, TEXTURE_RIDER, TEXTURE_RIDER, TEXTURE_RIDER, TEXTURE_HEAD,
};

static bool model_optional(int index)
{
    return index == MODEL_RIDER_PLATE || index == MODEL_RIDER_BODY_FP;
}

static void name_models(RacerGraphics *g, const char *graphics_stem)
{
    char name[256];
    for (int i = 0; i < 6; i++) {
        snprintf(name, sizeof name, "@%.200s%s.vm", graphics_stem, bike_part_suffix[i]);
        g->model_names[i] = intern_string(name);
    }
    g->model_names[MODEL_FRONT_WHEEL] = intern_string("@front_wheel.vm");
    g->model_names[MODEL_REAR_WHEEL] = intern_string("@rear_wheel.vm");
    g->model_names[MODEL_RIDER_PLATE] = intern_string("@rider_plate.vm");
    g->model_names[MODEL_RIDER_BODY] = intern_string("@rider_body.vm");
    g->model_names[MODEL_RIDER_BODY_FP] = intern_string("@rider_body_fp.vm");
    g->model_names[MODEL_RIDER_HEAD] = intern_string("@rider_head.vm");
}

// A texture named like "crf450-red-x.png" asks for models of its colour variant:
// the text from the first '-' up to the second goes before the model's extension.
// False when the texture names no variant.
static bool variant_model_name(const char *model, const char *texture, char *out, size_t size)
{
    if (!texture)
        return false;
    const char *base = strrchr(texture, '/');
    base = base ? base + 1 : texture;
    const char *first = strchr(base, '-');
    const char *second = first ? strchr(first + 1, '-') : nullptr;
    const char *dot = strrchr(model, '.');
    if (!second || !dot)
        return false;
    snprintf(out, size, "%.*s%.*s%s", (int)(dot - model), model, (int)(second - first), first, dot);
    return true;
}

static void *load_one_model(int index, const char *model, const char *texture_name,
                            unsigned texture)
{
    char variant[512];
    if (!variant_model_name(model, texture_name, variant, sizeof variant)) {
        void *loaded = rg.loaders.load_model(model, texture);
        if (!loaded && !model_optional(index))
            vrak_log("Warning: Can't load %.900s\n", model);
        return loaded;
    }
    void *loaded = rg.loaders.load_model(variant, texture);
    // Then beside the texture, for skins kept in a folder of their own.
    char beside[1024];
    const char *slash = strrchr(texture_name, '/');
    const char *stem = variant[0] == '@' ? variant + 1 : variant;
    snprintf(beside, sizeof beside, "%.*s%s", slash ? (int)(slash - texture_name + 1) : 0,
             texture_name, stem);
    if (!loaded)
        loaded = rg.loaders.load_model(beside, texture);
    if (!loaded && !model_optional(index))
        vrak_log("Warning: Can't load %.450s or %.450s\n", variant, beside);
    return loaded;
}

// Loads the models of one texture; true when the texture and the group's main
// model loaded.
static bool load_model_group(RacerGraphics *g, int texture, int main_model)
{
    const char *name = g->texture_names[texture];
    unsigned handle = name ? rg.loaders.load_texture(name) : 0;
    g->textures[texture] = handle;
    for (int i = 0; i < RACER_MODEL_COUNT; i++) {
        if (model_texture[i] != texture)
            continue;
        if (g->models[i])
            rg.loaders.free_model(g->models[i]);
        g->models[i] = load_one_model(i, g->model_names[i], name, handle);
    }
    return handle != 0 && g->models[main_model] != nullptr;
}

static void free_models(RacerGraphics *g)
{
    for (void *&model : g->models) {
        if (model)
            rg.loaders.free_model(model);
        model = nullptr;
    }
}

// Each texture with its models; a texture that fails (or its main model) gives way to
// the default texture of its group.
static void load_slot(int slot)
{
    RacerGraphics *g = &rg.slots[slot];
    free_models(g);
    for (int t = 0; t < RACER_TEXTURES; t++) {
        g->texture_names[t] = rg.created_textures[slot][t];
        g->textures[t] = 0;
    }
    struct Group {
        int texture, main_model;
        const char *fallback;
    };
    const Group groups[RACER_TEXTURES] = {
        {TEXTURE_BIKE, MODEL_FRAME, rg.default_bike_texture[slot]},
        {TEXTURE_WHEEL, MODEL_FRONT_WHEEL, "@wheels.png"},
        {TEXTURE_RIDER, MODEL_RIDER_BODY, "@rider_body.png"},
        {TEXTURE_HEAD, MODEL_RIDER_HEAD, "@rider_head.png"},
    };
    for (const Group &group : groups) {
        if (load_model_group(g, group.texture, group.main_model))
            continue;
        g->texture_names[group.texture] = intern_string(group.fallback);
        load_model_group(g, group.texture, group.main_model);
    }
}

static void racer_created(int slot, const Racer *racer)
{
    if (slot < 0 || slot >= RACER_SLOTS)
        return;
    RacerGraphics *g = &rg.slots[slot];
    free_models(g);
    *g = RacerGraphics{};
    g->used = true;
    name_models(g, racer->model.graphics_stem);
    const char *created[RACER_TEXTURES] = {racer->bike_texture, racer->wheel_texture,
                                           racer->rider_texture, racer->head_texture};
    for (int t = 0; t < RACER_TEXTURES; t++)
        rg.created_textures[slot][t] = created[t];
    char fallback[256];
    snprintf(fallback, sizeof fallback, "@%.200s.png", racer->model.default_texture);
    rg.default_bike_texture[slot] = intern_string(fallback);
    load_slot(slot);
}

static void racer_freed(int slot, const Racer *)
{
    if (slot < 0 || slot >= RACER_SLOTS)
        return;
    free_models(&rg.slots[slot]);
    rg.slots[slot] = RacerGraphics{};
}

const RaceObserver *racer_graphics_observer()
{
    static const RaceObserver observer = {
        nullptr, nullptr, nullptr, racer_created, racer_freed, nullptr, nullptr, nullptr,
    };
    return &observer;
}

void racer_graphics_reload()
{
    for (int slot = 0; slot < RACER_SLOTS; slot++) {
        if (rg.slots[slot].used)
            load_slot(slot);
    }
}
