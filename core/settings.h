// The setting records: every user setting with its menu label, limits and default.
// Menus change them; every other part only reads them. The configuration file
// reads and writes them by their keys.
#pragma once

#include <string>
#include <vector>

struct VrakAxis;

struct NumberSetting {
    const char *label;
    double value;
    double step;
    double minimum;
    double maximum;
};

struct ChoiceSetting {
    const char *label;
    std::vector<std::string> choices;
    int selected;

    const char *text() const
    {
        return selected >= 0 && selected < (int)choices.size() ? choices[selected].c_str() : "";
    }
};

struct TextSetting {
    const char *label;
    size_t max_length;
    std::string text;
};

// A control: a key name, or an axis name with the part of its travel that maps
// onto 0..1. At most one of the two names is set.
struct KeyBinding {
    const char *label;
    const char *key_name;  // interned, or null
    int key_code;          // resolved at start-up; 0 = no key
    const char *axis_name; // interned, or null
    VrakAxis *axis;        // open axis, or null
    float axis_low;
    float axis_high;
    const char *default_key; // what a binding naming nothing falls back to
};

enum GraphicsPreset {
    PRESET_COMPATIBILITY,
    PRESET_HIGH_FPS,
    PRESET_NORMAL,
    PRESET_HIGH_DETAIL,
    PRESET_COUNT,
};

enum {
    SERVER_HISTORY = 16,
    GATE_SLOTS = 40,
    DEFAULT_GRID = 6, // riders on the gates before any lineup is saved: the player and five
};

struct Settings {
    int xres, yres;
    int draw_fps, draw_time, draw_ping;
    int spy;
    const char *track; // interned directory name
    ChoiceSetting record, skill;
    NumberSetting minutes, laps;
    ChoiceSetting slots[GATE_SLOTS];
    NumberSetting ghost_fade_distance;
    ChoiceSetting time_trial_abort;
    ChoiceSetting video_mode;
    TextSetting server_name;
    std::string server_name_hist[SERVER_HISTORY];
    NumberSetting ground_detail, ground_texture_detail;
    ChoiceSetting ground_texture_dim, ground_mipmaps, texture_compress, render_texture;
    ChoiceSetting use_shader;
    NumberSetting roost_density;
    ChoiceSetting lens_flare, reflections, hide_rider, rigid_camera;
    NumberSetting model_detail, model_texture_detail;
    NumberSetting fov, first_person_height, first_person_angle;
    NumberSetting third_person_height, third_person_distance;
    NumberSetting volume, comp_volume;
    ChoiceSetting playback_mode;
    // The older form of the terrain rendering method: read, never written.
    ChoiceSetting use_fbo;
    int billboard_optimize_lookahead;
    int message_lines;
    int demo_backups;
    float map_scale;
    // The start track choice: one display name per track.
    ChoiceSetting track_choice;

    KeyBinding throttle_key, front_brake_key, rear_brake_key, left_key, right_key;
    KeyBinding clutch_key, upshift_key, downshift_key, dab_key, back_up_key;
    KeyBinding lean_forward_key, lean_backward_key;
    KeyBinding pause_key, step_key, rewind_key, skip_key, prev_key, next_key;
    KeyBinding console_key, screenshot_key;
    KeyBinding back_to_track_key;

    // Pads rumble on a crash and a hard landing.
    ChoiceSetting pad_rumble;
    // The key layout the bindings start from ("Standard": every binding's default).
    ChoiceSetting key_layout;
    // The key help has been shown once, on the very first start.
    int key_help_shown;
};

// The engines' levels by default (tenths): the headless recordings, which read no
// configuration, hear the game at these.
constexpr int DEFAULT_VOLUME = 10;
constexpr int DEFAULT_COMPETITOR_VOLUME = 2;

const Settings &settings();
Settings &settings_edit();
// Puts every setting back to its default (the graphics settings to "Compatibility").
void settings_reset();
void apply_graphics_preset(GraphicsPreset preset);
// The preset whose twelve values all equal the current ones, or PRESET_COUNT when
// none does; and the graphics menu's line for it ("Current Settings: Normal", ...,
// "Current Settings: Custom").
GraphicsPreset graphics_preset_in_use();
const char *graphics_preset_caption();

// The key a layout gives a binding: "Standard" keeps each binding's default;
// "Arrows" rides with the arrow keys (Up throttle, Down both brakes, Left and Right
// steer) and moves shifting and leaning to letters.
enum { KEY_LAYOUT_STANDARD, KEY_LAYOUT_ARROWS };
const char *settings_layout_key(int layout, const KeyBinding *binding);
// Every binding takes its key in the layout (axes are closed and forgotten); the
// key codes are left for the caller to resolve.
void settings_use_key_layout(int layout);

// Every binding, controls first then function keys, for resolution and capture.
int settings_binding_count();
KeyBinding *settings_binding(int i);
