// What each racer looks like: the renderer's own table per racer slot, filled when
// the race says a racer was created and emptied when it is freed. The simulation
// keeps only the texture names a racer was created with; which model files go with
// them, and the fallbacks when a texture does not load, are decided here.
#pragma once

struct Racer;

// The models of a racer, each drawn with one of its four textures.
enum RacerModel {
    MODEL_FRAME, // bike texture: the six bike parts
    MODEL_SIDE_PLATES,
    MODEL_FORK_UPPER,
    MODEL_FRONT_PLATE,
    MODEL_FORK_LOWER,
    MODEL_SWINGARM,
    MODEL_FRONT_WHEEL, // wheel texture
    MODEL_REAR_WHEEL,
    MODEL_RIDER_PLATE, // rider texture
    MODEL_RIDER_BODY,
    MODEL_RIDER_BODY_FP,
    MODEL_RIDER_HEAD, // head texture
    RACER_MODEL_COUNT
};

enum RacerTexture { TEXTURE_BIKE, TEXTURE_WHEEL, TEXTURE_RIDER, TEXTURE_HEAD, RACER_TEXTURES };

// A racer's five materials: a colour texture with its normal and specular maps
// per texture group, and the number plate texture made from the race number.
struct RacerGraphics {
    bool used;                                  // a racer is in the slot
    const char *texture_names[RACER_TEXTURES];  // interned; the fallback where one failed
    const char *model_names[RACER_MODEL_COUNT]; // interned, the plain (not variant) names
    unsigned textures[RACER_TEXTURES];          // 0 = not loaded
    unsigned normal_maps[RACER_TEXTURES];       // 0 = none
    unsigned specular_maps[RACER_TEXTURES];
    unsigned plate_texture;
    void *models[RACER_MODEL_COUNT]; // null = not loaded
};

// The texture and model caches as this table uses them. Until the renderer sets its
// own, nothing loads and only the names are kept.
struct GraphicsLoaders {
    unsigned (*load_texture)(const char *name); // 0 = not loaded
    // The model for a path that goes with a texture (its colour variant first);
    // null = not loaded, with a warning when warn is set.
    void *(*load_model)(const char *path, const char *texture_name, bool warn);
    void (*free_model)(void *model);
    // The normal (or specular) map of a texture, else of the fallback texture.
    unsigned (*find_map)(const char *texture, const char *fallback, bool specular);
    // The plate texture for a race number, in the plate colours the bike texture's
    // info text gives.
    unsigned (*make_plate)(const char *text, unsigned bike_texture);
    void (*free_texture)(unsigned texture);
};

// The plate colours an info text asks for: "[numberbackground:r,g,b]" and
// "[numberforeground:r,g,b]" with r, g, b in 0..1 (clamped); black numbers on
// white unless a tag with three good numbers says otherwise.
void plate_colours(const char *info, unsigned char paper[3], unsigned char ink[3]);
// The loaders of the real caches (models, textures, maps, plates).
const GraphicsLoaders *render_graphics_loaders();
// Copies the table; null puts the load-nothing defaults back. Members left null do
// nothing.
void racer_graphics_set_loaders(const GraphicsLoaders *loaders);

// A racer created in a slot: its models and textures are loaded; a racer about to be
// freed: they are freed (the renderer's race observer calls them).
void racer_graphics_created(int slot, const Racer *racer);
void racer_graphics_freed(int slot, const Racer *racer);
// The slot's entry (an unused one for a slot out of range).
const RacerGraphics &racer_graphics(int slot);
// Loads every used slot's textures and models again (a new GL context).
void racer_graphics_reload();
