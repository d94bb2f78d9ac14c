// The texture and image caches: every texture and CPU-side image is asked for by
// name, decoded once, reduced to the texture detail setting, made power-of-two,
// uploaded with its mipmap chain and remembered. Textures belong to a generation:
// a track load starts a new one, and sweeping afterwards deletes whatever that
// track and its bikes did not ask for again. Names beginning with "!" load at full
// detail; textures loaded before the first track (generation 0) are permanent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageChain;

// Upload flags.
enum {
    TEXTURE_REPEAT_H = 1,
    TEXTURE_REPEAT_V = 2,
    TEXTURE_COMPRESS = 4,
    TEXTURE_SINGLE_LEVEL = 8,
};

// The GL texture for a name; 0 when it cannot be loaded (quietly, except for the
// "Can't open texture" line in debug mode). PNG, PPM, V6/V7, ".seq" animations
// ("ANIM1") and "LINK" files.
unsigned load_texture(const char *name);
// A CPU-side RGBA chain for a name (ground building); false when it cannot be
// loaded. The pixels stay owned by the cache.
bool load_image(const char *name, const uint8_t **pixels, int *width, int *height);

// Uploads a chain (levels down to 1 × 1 unless TEXTURE_SINGLE_LEVEL) and returns
// the new texture; its memory is charged to texture_memory().
unsigned upload_texture(const uint8_t *chain, int width, int height, int channels, int flags);
unsigned upload_texture_mipmapped(const uint8_t *chain, int width, int height, int channels);
unsigned upload_texture_single(const uint8_t *chain, int width, int height, int channels);

// What the cache knows of a texture or image; null when nothing.
const char *texture_name(unsigned tid);
const char *texture_info(unsigned tid);
const char *image_name(const uint8_t *pixels);

// Animated textures: once per drawn frame with the race's frame number.
void update_animations(int tick);
void restart_animation(unsigned tid, int tick);
void stop_animation(unsigned tid);
// The image an animated texture shows now; -1 for a texture that is not animated.
int animation_current_image(unsigned tid);
// The sequence entry shown at a tick: entries last frame_ticks each, from
// start_tick on; a looping animation starts over, another stays on its last entry.
int animation_step(int tick, int start_tick, int frame_ticks, int length, bool looping);

// A track load: begin a generation before anything of the track is loaded, sweep
// once the track and the bikes are loaded. The model cache's generation and sweep
// go with them (render/model.h).
void begin_texture_generation();
void sweep_textures();
int texture_generation();
// Begins a generation when a track starts loading and sweeps once the race that
// loaded it has its bikes (the renderer's race observer calls them).
void texture_cache_track_loading();
void texture_cache_race_started();
// Bytes of texture memory charged since the current generation began.
unsigned long texture_memory();

// A number-plate texture: text in the digit fonts, centred, ink on paper (RGB
// bytes), with a transparent border so clamped sampling never bleeds.
unsigned make_text_texture(const char *text, int width, int height, const uint8_t ink[3],
                           const uint8_t paper[3]);

// The selectable texture files whose base names start with prefix: first an empty
// path labelled "default", then "@" + data name with the label the name between
// the prefix and ".png". Normal and specular maps are left out.
void list_texture_choices(const char *prefix, std::vector<std::string> *paths,
                          std::vector<std::string> *labels);
// Fills the riding gear, helmet, bike and wheel graphics choices (labels in the
// bike setup's choice settings, paths kept here) from the data names (start-up).
enum GraphicsChoice { CHOICE_RIDER, CHOICE_HEAD, CHOICE_BIKE, CHOICE_WHEELS, CHOICE_KINDS };
void build_graphics_choice_lists();
// The bike graphics list again for the bike now chosen, its first entry selected.
void rebuild_bike_graphics_choices();
// The texture path of an entry of a graphics choice list; empty for "default".
const std::string &graphics_choice_path(GraphicsChoice kind, int index);

// The start-up images, loaded at full detail: tachometer face, gear digits, pit
// board and title image. A missing one stays 0 and is simply not drawn.
enum HudImage { HUD_TACH, HUD_SHIFTER, HUD_PITBOARD, HUD_TITLE, HUD_IMAGES };
void load_hud_images();
unsigned hud_texture(HudImage image);

// Forgets every record without touching GL (shutdown, after the context is gone).
void free_texture_lists();
