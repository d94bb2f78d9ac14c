// Every user setting with its label, limits and default, and the graphics presets.
// The configuration file that keeps them is core/config.cpp.
#include "core/intern.h"
#include "core/settings.h"
#include "platform/vrak.h"

#include <vector>

// The one settings instance: settings() hands out a read-only view and settings_edit() a writable
// one. The bindings and preset tables below hold pointers into it, so every reader sees the same
// values.
static Settings s;

const Settings &settings()
{
    return s;
}

Settings &settings_edit()
{
    return s;
}

static NumberSetting number(const char *label, double value, double step, double lo, double hi)
{
    return NumberSetting{label, value, step, lo, hi};
}

static ChoiceSetting choice(const char *label, std::vector<std::string> choices, int selected)
{
    return ChoiceSetting{label, std::move(choices), selected};
}

static ChoiceSetting no_yes(const char *label, int selected)
{
    return choice(label, {"No", "Yes"}, selected);
}

static KeyBinding binding(const char *label, const char *key)
{
    const char *name = intern_string(key);
    // The key text is interned once, so both name slots hold the same pointer. The numeric slots
    // start at 0, no axis, and a 0..1 range, which are the same values settings_use_key_layout
    // restores.
    return KeyBinding{label, name, 0, nullptr, nullptr, 0.0f, 1.0f, name};
}

// The twelve graphics settings, one column per preset: numbers by value, choices
// by index ("64x64" is 1 of the texture sizes, "Software" 0 of the methods).
struct PresetRow {
    // Each row fills exactly one of number and choice. apply_graphics_preset tests number first,
    // so a row with both would only ever set the number.
    NumberSetting Settings::*number;
    ChoiceSetting Settings::*choice;
    // Indexed by GraphicsPreset, with columns in the order of the captions: Compatibility, High
    // FPS, Normal, High Detail.
    double values[PRESET_COUNT];
};
// Column 0 equals every default that settings_reset gives these twelve settings (70, 9, index 1,
// Yes, No, Software, Yes, 50, 9, Yes, Yes, 1000). A freshly reset configuration is therefore
// reported as Compatibility.
static const PresetRow preset_rows[] = {
    {&Settings::ground_detail, nullptr, {70, 50, 70, 90}},
    {&Settings::ground_texture_detail, nullptr, {9, 7, 9, 10}},
    {nullptr, &Settings::ground_texture_dim, {1, 1, 2, 3}},
    {nullptr, &Settings::ground_mipmaps, {1, 1, 1, 1}},
    {nullptr, &Settings::texture_compress, {0, 1, 1, 0}},
    {nullptr, &Settings::render_texture, {0, 2, 4, 4}},
    {nullptr, &Settings::use_shader, {1, 0, 1, 1}},
    {&Settings::model_detail, nullptr, {50, 25, 50, 75}},
    {&Settings::model_texture_detail, nullptr, {9, 7, 9, 10}},
    {nullptr, &Settings::lens_flare, {1, 0, 1, 1}},
    {nullptr, &Settings::reflections, {1, 0, 1, 1}},
    {&Settings::roost_density, nullptr, {1000, 0, 1000, 1000}},
};

void apply_graphics_preset(GraphicsPreset p)
{
    // PRESET_COUNT, the value graphics_preset_in_use returns for a mix matching no column, also
    // lands here and leaves every setting unchanged.
    if (p < 0 || p >= PRESET_COUNT)
        return;
    for (const PresetRow &row : preset_rows) {
        if (row.number)
            (s.*row.number).value = row.values[p];
        else
            (s.*row.choice).selected = (int)row.values[p];
    }
}

GraphicsPreset graphics_preset_in_use()
{
    // Presets are tried in index order and the first full match wins, so two identical columns
    // would always report the lower one. Example: raising Ground Geometric Detail from 70 to 71
    // breaks column 0 and matches no other column, giving PRESET_COUNT.
    for (int p = 0; p < PRESET_COUNT; p++) {
        bool all = true;
        for (const PresetRow &row : preset_rows) {
            double value = row.number ? (s.*row.number).value : (s.*row.choice).selected;
            // The comparison is exact, so a number setting holding 69.5 matches no column.
            all = all && value == row.values[p];
        }
        if (all)
            return (GraphicsPreset)p;
    }
    // No column matches. The caption table has one extra entry at this index for "Custom".
    return PRESET_COUNT;
}

const char *graphics_preset_caption()
{
    // The order must follow GraphicsPreset, with Custom last at index PRESET_COUNT, because the
    // preset value is used directly as the index.
    static const char *const captions[PRESET_COUNT + 1] = {
        "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
        "Current Settings: High Detail",   "Current Settings: Custom",
    };
    return captions[graphics_preset_in_use()];
}

void settings_reset()
{
    s.xres = 640;
    s.yres = 480;
    s.draw_fps = 0;
    s.draw_time = 0;
    s.draw_ping = 1;
    s.spy = 0;
    // Interned, so the pointer stays valid for the whole run and equals any other interned
    // "fernbottom".
    s.track = intern_string("fernbottom");
    s.record = no_yes("Record Demo", 0);
    s.skill = choice("Robot Skill", {"Novice", "Amateur", "Expert"}, 0);
    s.minutes = number("Minutes", 0, 1, 0, 60);
    s.laps = number("Laps", 5, 1, 0, 50);
    static const char *const gate_labels[GATE_SLOTS] = {
        "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
        "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
        "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
        "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
        "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40"};
    // A first race is one the player rides: gate 1 is the player's, the next
    // gates hold a small pack of computer riders.
    for (int i = 0; i < GATE_SLOTS; i++)
        s.slots[i] = choice(gate_labels[i],
                            {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"},
                            i == 0             ? 1
                            : i < DEFAULT_GRID ? 2
                                               : 0);
    s.ghost_fade_distance = number("Ghost Fade Distance", 10, 1, 0, 40);
    s.time_trial_abort = no_yes("Backing Up Aborts Attempt", 1);
    s.video_mode = choice("Video Mode", {"Default Fullscreen", "Windowed"}, 0);
    s.server_name = TextSetting{"Server", 127, "localhost"};
    for (auto &h : s.server_name_hist)
        h.clear();
    s.ground_detail = number("Ground Geometric Detail", 70, 1, 0, 100);
    s.ground_texture_detail = number("Ground Texture Levels", 9, 1, 0, 10);
    s.ground_texture_dim =
        choice("Ground Texture Resolution",
               {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"}, 1);
    s.ground_mipmaps = no_yes("Enable Ground Mipmaps", 1);
    s.texture_compress = choice("Compress Textures", {"No", "Yes", "Always"}, 0);
    s.render_texture = choice(
        "Terrain Rendering Method",
        {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"}, 0);
    s.use_shader = no_yes("Use Shader Programs", 1);
    // The 0..1000 range matches the roost limit's range, and derive_roost_limit turns this value
    // into that limit.
    s.roost_density = number("Roost Density", 1000, 10, 0, 1000);
    s.lens_flare = no_yes("Enable Lens Flares", 1);
    s.reflections = no_yes("Enable Reflections", 1);
    s.hide_rider = no_yes("Hide 1st Person Rider", 0);
    s.rigid_camera = no_yes("Rigid 3rd person camera", 0);
    s.model_detail = number("Model Geometric Detail", 50, 1, 0, 100);
    s.model_texture_detail = number("Model Texture Detail", 9, 1, 0, 10);
    s.fov = number("Field Of View", 110, 1, 10, 170);
    s.first_person_height = number("1st Person Height", 0, 0.03125, 0, 1);
    // Looking a little down from the seat puts the bar and the rider's hands in the
    // lower part of the view with the track ahead above them.
    s.first_person_angle = number("1st Person Angle", 12, 1, 0, 40);
    s.third_person_height = number("3rd Person Height", 5, 1, 0, 20);
    s.third_person_distance = number("3rd Person Distance", 10, 1, 5, 40);
    s.volume = number("Volume", DEFAULT_VOLUME, 1, 0, 10);
    // The others 14 dB below the followed rider: the own engine fills the 8-bit mix
    // (about -12 dBFS at full throttle), and a full grid sweeping up to its limiters
    // beside the seat together still stays inside it.
    s.comp_volume = number("Competitor Volume", DEFAULT_COMPETITOR_VOLUME, 1, 0, 10);
    s.playback_mode = choice("Playback Mode", {"Playback Only", "Race Against"}, 0);
    s.use_fbo = no_yes("Use Framebuffer Objects", 1);
    s.billboard_optimize_lookahead = 8;
    s.message_lines = 5;
    s.demo_backups = 0;
    s.map_scale = 1;
    // Starts with no entries, so index 0 refers to nothing until choices are added.
    s.track_choice = choice("Track", {}, 0);

    // The same 21 bindings are listed in the bindings table below. A binding set here but missing
    // there would never be reset by settings_use_key_layout or reached through settings_binding.
    s.throttle_key = binding("Throttle", "x");
    s.front_brake_key = binding("Front Brake", "c");
    s.rear_brake_key = binding("Rear Brake", "v");
    s.left_key = binding("Left", "left");
    s.right_key = binding("Right", "right");
    s.clutch_key = binding("Clutch", "z");
    s.upshift_key = binding("Upshift", "up");
    s.downshift_key = binding("Downshift", "down");
    s.dab_key = binding("Sit/Dab", "right ctrl");
    s.back_up_key = binding("Back up", "b");
    s.lean_forward_key = binding("Lean Forward", "n");
    s.lean_backward_key = binding("Lean Backward", "m");
    s.pause_key = binding("Pause", "pause");
    s.step_key = binding("Step", ".");
    s.rewind_key = binding("Rewind", "\\");
    s.skip_key = binding("Skip", "/");
    s.prev_key = binding("Previous Bike", "[");
    s.next_key = binding("Next Bike", "]");
    s.console_key = binding("Chat", "t");
    s.screenshot_key = binding("Screenshot", "s");
    s.back_to_track_key = binding("Back to Track", "backspace");
    s.pad_rumble = no_yes("Pad Rumble", 1);
    s.key_layout = choice("Key Layout", {"Standard", "Arrows"}, KEY_LAYOUT_STANDARD);
    s.key_help_shown = 0;
}

// Addresses of members of s are fixed once at static initialisation. The table order is the index
// order used by settings_binding.
static KeyBinding *const bindings[] = {
    &s.throttle_key,      &s.front_brake_key, &s.rear_brake_key,   &s.left_key,
    &s.right_key,         &s.clutch_key,      &s.upshift_key,      &s.downshift_key,
    &s.dab_key,           &s.back_up_key,     &s.lean_forward_key, &s.lean_backward_key,
    &s.pause_key,         &s.step_key,        &s.rewind_key,       &s.skip_key,
    &s.prev_key,          &s.next_key,        &s.console_key,      &s.screenshot_key,
    &s.back_to_track_key,
};

int settings_binding_count()
{
    // Derived from the table itself, so adding an entry updates the count without further edits.
    return (int)(sizeof bindings / sizeof bindings[0]);
}

KeyBinding *settings_binding(int i)
{
    // Any index outside 0..count-1, including negatives, gives null rather than reading past the
    // table.
    return i >= 0 && i < settings_binding_count() ? bindings[i] : nullptr;
}

// The bindings the arrow layout moves; every other binding keeps its default.
struct LayoutKey {
    KeyBinding Settings::*binding;
    const char *key;
};
// Ten bindings move. Both brakes share "down", and upshift moves to "a" while throttle takes "up",
// so no arrow key is bound twice. Clutch takes "left shift" because "z" now downshifts.
static const LayoutKey arrows_layout[] = {
    {&Settings::throttle_key, "up"},     {&Settings::front_brake_key, "down"},
    {&Settings::rear_brake_key, "down"}, {&Settings::left_key, "left"},
    {&Settings::right_key, "right"},     {&Settings::clutch_key, "left shift"},
    {&Settings::upshift_key, "a"},       {&Settings::downshift_key, "z"},
    {&Settings::lean_forward_key, "e"},  {&Settings::lean_backward_key, "d"},
};

// The binding is found by comparing its address with members of s, so a KeyBinding held outside s
// always gets its own default_key. Any layout other than KEY_LAYOUT_ARROWS also returns the
// default.
const char *settings_layout_key(int layout, const KeyBinding *binding)
{
    if (layout == KEY_LAYOUT_ARROWS)
        for (const LayoutKey &k : arrows_layout)
            if (&(s.*k.binding) == binding)
                return intern_string(k.key);
    return binding->default_key;
}

// Every binding in the table is returned to a plain key from the chosen layout: any axis is
// dropped, the range is set back to 0..1, and the key code is zeroed.
void settings_use_key_layout(int layout)
{
    for (int i = 0; i < settings_binding_count(); i++) {
        KeyBinding *b = bindings[i];
        // The axis is closed before its pointer is cleared; overwriting the pointer first would
        // lose the only handle to the open axis.
        if (b->axis)
            vrak_axis_close(b->axis);
        b->axis = nullptr;
        b->axis_name = nullptr;
        b->axis_low = 0;
        b->axis_high = 1;
        b->key_name = settings_layout_key(layout, b);
        b->key_code = 0;
    }
}
