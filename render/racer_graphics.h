// What each racer looks like: the renderer's own table per racer slot, filled when
// the race says a racer was created and emptied when it is freed. The simulation
// keeps only the texture names a racer was created with; which model files go with
// them, and the fallbacks when a texture does not load, are decided here.
#pragma once

struct RaceObserver;

// The models of a racer, each drawn with one of its four textures.
enum RacerModel {
    MODEL_FRAME,            // bike texture: the six bike parts
    MODEL_SIDE_PLATES,
    MODEL_FORK_UPPER,
    MODEL_FRONT_PLATE,
    MODEL_FORK_LOWER,
    MODEL_SWINGARM,
    MODEL_FRONT_WHEEL,      // wheel texture
    MODEL_REAR_WHEEL,
    MODEL_RIDER_PLATE,      // rider texture
    MODEL_RIDER_BODY,
    MODEL_RIDER_BODY_FP,
    MODEL_RIDER_HEAD,       // head texture
    RACER_MODEL_COUNT
};

enum RacerTexture { TEXTURE_BIKE, TEXTURE_WHEEL, TEXTURE_RIDER, TEXTURE_HEAD, RACER_TEXTURES };

struct RacerGraphics {
    bool used;                                  // a racer is in the slot
    const char *texture_names[RACER_TEXTURES];  // interned; the fallback where one failed
    const char *model_names[RACER_MODEL_COUNT]; // interned, the plain (not variant) names
    unsigned textures[RACER_TEXTURES];          // 0 = not loaded
    void *models[RACER_MODEL_COUNT];            // null = not loaded
};

// The texture and model caches as this table uses them. Until the renderer sets its
// own, nothing loads and only the names are kept.
struct GraphicsLoaders {
    unsigned (*load_texture)(const char *name);              // 0 = not loaded
    void *(*load_model)(const char *name, unsigned texture); // null = not loaded
    void (*free_model)(void *model);
};
// Copies the table; null puts the load-nothing defaults back. Members left null do
// nothing.
void racer_graphics_set_loaders(const GraphicsLoaders *loaders);

// The observer the renderer adds to the race (racer created and freed).
const RaceObserver *racer_graphics_observer();
// The slot's entry (an unused one for a slot out of range).
const RacerGraphics &racer_graphics(int slot);
// Loads every used slot's textures and models again (a new GL context).
void racer_graphics_reload();
