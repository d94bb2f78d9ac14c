// The per-slot table of racer graphics: model names from the bike's graphics stem,
// the colour variants a texture name asks for, and the default textures used when
// the chosen ones do not load.
#include "core/intern.h"
#include "render/racer_graphics.h"

#include <cstdio>
#include <cstring>

#include "platform/vrak.h"
#include "race/race.h"
#include "sim/racer.h"

// Each of these load-nothing loaders returns 0, null or nothing, so with them every texture and
// model counts as not loaded, and each group's fallback fails too.
static unsigned no_texture(const char *)
{
    return 0;
}
static void *no_model(const char *, const char *, bool)
{
    return nullptr;
}
static void no_free(void *) {}
static unsigned no_map(const char *, const char *, bool)
{
    return 0;
}
static unsigned no_plate(const char *, unsigned)
{
    return 0;
}
static void no_free_texture(unsigned) {}

static const GraphicsLoaders no_loaders = {
    .load_texture = no_texture,
    .load_model = no_model,
    .free_model = no_free,
    .find_map = no_map,
    .make_plate = no_plate,
    .free_texture = no_free_texture,
};

// The whole table's state. created_textures and default_bike_texture keep what
// racer_graphics_created was given, so load_slot can run again on reload without the Racer. Each
// plate holds up to seven characters and the terminator.
static struct {
    GraphicsLoaders loaders = no_loaders;
    RacerGraphics slots[RACER_SLOTS];
    // What each slot was created with, to load again after a context change.
    const char *created_textures[RACER_SLOTS][RACER_TEXTURES];
    const char *default_bike_texture[RACER_SLOTS];
    char plates[RACER_SLOTS][8];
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
    if (!l.find_map)
        l.find_map = no_map;
    if (!l.make_plate)
        l.make_plate = no_plate;
    if (!l.free_texture)
        l.free_texture = no_free_texture;
    rg.loaders = l;
}

const RacerGraphics &racer_graphics(int slot)
{
    static const RacerGraphics unused = {};
    // Out of range, this returns a zero-filled entry whose used is false.
    return slot >= 0 && slot < RACER_SLOTS ? rg.slots[slot] : unused;
}

// The order must match MODEL_FRAME through MODEL_SWINGARM (indices 0 to 5), because name_models
// writes suffix i into model slot i.
static const char *const bike_part_suffix[6] = {
    "_frame", "_side_plates", "_fork_upper", "_front_plate", "_fork_lower", "_swingarm",
};

// Which texture goes with each model, and the models whose absence is normal.
static const int model_texture[RACER_MODEL_COUNT] = {
    TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,  TEXTURE_BIKE,
    TEXTURE_WHEEL, TEXTURE_WHEEL, TEXTURE_RIDER, TEXTURE_RIDER, TEXTURE_RIDER, TEXTURE_HEAD,
};

// Optional models are loaded with warn false, and their absence never fails a group.
static bool model_optional(int index)
{
    return index == MODEL_RIDER_PLATE || index == MODEL_RIDER_BODY_FP;
}

static void name_models(RacerGraphics *g, const char *graphics_stem)
{
    char name[256];
    for (int i = 0; i < 6; i++) {
        // With stem "mx" the first name is "@mx_frame.vm". %.200s keeps the longest result well
        // inside the 256-byte buffer.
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

// Loads the models of one texture; true when the texture and the group's main
// model loaded.
static bool load_model_group(RacerGraphics *g, int texture, int main_model)
{
    const char *name = g->texture_names[texture];
    // A null name loads no texture, but the group's models are still asked for with a null texture
    // name.
    unsigned handle = name ? rg.loaders.load_texture(name) : 0;
    g->textures[texture] = handle;
    for (int i = 0; i < RACER_MODEL_COUNT; i++) {
        if (model_texture[i] != texture)
            continue;
        // The old model is freed before it is replaced, so a reload or a fallback retry does not
        // lose it.
        if (g->models[i])
            rg.loaders.free_model(g->models[i]);
        g->models[i] = rg.loaders.load_model(g->model_names[i], name, !model_optional(i));
    }
    // Only the texture and the main model decide success; the group's other models may be missing.
    return handle != 0 && g->models[main_model] != nullptr;
}

static void free_models(RacerGraphics *g)
{
    for (void *&model : g->models) {
        if (model)
            rg.loaders.free_model(model);
        model = nullptr;
    }
    if (g->plate_texture)
        rg.loaders.free_texture(g->plate_texture);
    g->plate_texture = 0;
}

// Each texture with its models; a texture that fails (or its main model) gives way to
// the default texture of its group.
static void load_slot(int slot)
{
    RacerGraphics *g = &rg.slots[slot];
    // This also frees the plate texture, which is rebuilt at the end.
    free_models(g);
    for (int t = 0; t < RACER_TEXTURES; t++) {
        // The names are reset from the created ones, so a fallback chosen on an earlier load is
        // tried again only if the chosen texture still fails.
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
        // The fallback is tried once and its result is ignored. If it also fails, the group keeps
        // texture 0 and null models.
        if (!load_model_group(g, group.texture, group.main_model)) {
            g->texture_names[group.texture] = intern_string(group.fallback);
            load_model_group(g, group.texture, group.main_model);
        }
        // Maps beside the texture, else beside the group's default texture.
        const char *name = g->texture_names[group.texture];
        g->normal_maps[group.texture] = rg.loaders.find_map(name, group.fallback, false);
        g->specular_maps[group.texture] = rg.loaders.find_map(name, group.fallback, true);
    }
    // The plate is made last, after the bike texture has loaded, so make_plate gets that texture's
    // handle.
    g->plate_texture = rg.loaders.make_plate(rg.plates[slot], g->textures[TEXTURE_BIKE]);
}

void racer_graphics_created(int slot, const Racer *racer)
{
    if (slot < 0 || slot >= RACER_SLOTS)
        return;
    RacerGraphics *g = &rg.slots[slot];
    // The previous occupant's models are freed before the entry is zeroed, which would otherwise
    // drop the pointers.
    free_models(g);
    *g = RacerGraphics{};
    g->used = true;
    name_models(g, racer->model.graphics_stem);
    // The order follows RacerTexture: bike, wheel, rider, head.
    const char *created[RACER_TEXTURES] = {racer->bike_texture, racer->wheel_texture,
                                           racer->rider_texture, racer->head_texture};
    for (int t = 0; t < RACER_TEXTURES; t++)
        rg.created_textures[slot][t] = created[t];
    char fallback[256];
    // A default_texture of "red" gives the fallback "@red.png".
    snprintf(fallback, sizeof fallback, "@%.200s.png", racer->model.default_texture);
    rg.default_bike_texture[slot] = intern_string(fallback);
    // %.7s cuts the race number to seven characters so it fits the 8-byte plate with its
    // terminator.
    snprintf(rg.plates[slot], sizeof rg.plates[slot], "%.7s", racer->plate);
    load_slot(slot);
}

void racer_graphics_freed(int slot, const Racer *)
{
    if (slot < 0 || slot >= RACER_SLOTS)
        return;
    free_models(&rg.slots[slot]);
    // Zeroing clears used, so racer_graphics_reload skips this slot.
    rg.slots[slot] = RacerGraphics{};
}

void racer_graphics_reload()
{
    for (int slot = 0; slot < RACER_SLOTS; slot++) {
        if (rg.slots[slot].used)
            load_slot(slot);
    }
}

void plate_colours(const char *info, unsigned char paper[3], unsigned char ink[3])
{
    const struct {
        const char *tag;
        unsigned char *out;
        unsigned char fallback;
    } tags[2] = {{"[numberbackground:", paper, 255}, {"[numberforeground:", ink, 0}};
    for (const auto &t : tags) {
        for (int c = 0; c < 3; c++)
            t.out[c] = t.fallback;
        const char *at = info ? strstr(info, t.tag) : nullptr;
        float v[3];
        // Only the first occurrence of the tag is read, and all three numbers must parse; with
        // two, the channel set keeps its default.
        if (!at || sscanf(at + strlen(t.tag), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3)
            continue;
        for (int c = 0; c < 3; c++) {
            float x = v[c] >= 0 ? (v[c] <= 1 ? v[c] : 1) : 0; // NaN reads as 0
            // The cast truncates: 0.5 gives 127, and only exactly 1 gives 255.
            t.out[c] = (unsigned char)(x * 255);
        }
    }
}
