// The rider's bike setup as settings: the records with their config keys, labels
// and limits that the setup menus show and the configuration file keeps, and the
// stability preset that drives the assist values. Turning them into a racer's
// setup is sim/setup.h's work.
#pragma once

#include "core/settings.h"

// Every field is named by its config key.
struct BikeSetup {
    ChoiceSetting bike; // catalogue names in menu order
    TextSetting name, number;
    // Graphics sets; their lists are filled when the sets are found at start-up.
    ChoiceSetting rider_texture, head_texture, bike_texture, wheel_texture;

    NumberSetting stability; // drives the fifteen values below it
    NumberSetting leveling, roll_damping, roll_limit_angle, roll_limit_factor;
    NumberSetting steering_damping, steering_strength, max_steering_force, direct_steering;
    NumberSetting slow_damping_speed, slow_damping_factor;
    NumberSetting land_damping_falloff, land_damping_factor;
    NumberSetting full_lock_speed, restricted_lock_speed, restricted_lock;

    ChoiceSetting arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab;
    ChoiceSetting auto_align, sticky_dab, reverse_steering, lean_indicator;

    NumberSetting auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
    NumberSetting front_sprocket_adjustment, rear_sprocket_adjustment;
    NumberSetting fork_compression_adjustment, fork_rebound_adjustment;
    NumberSetting fork_spring_rate_adjustment, fork_preload_adjustment;
    NumberSetting fork_oil_level_adjustment;
    NumberSetting shock_compression_adjustment, shock_rebound_adjustment;
    NumberSetting shock_spring_rate_adjustment, shock_preload_adjustment;
    NumberSetting rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
    NumberSetting rider_mass_distribution;
};

const BikeSetup &bike_setup();
BikeSetup &bike_setup_edit();
// Every setup value back to its default.
void bike_setup_reset();

// One setup key for the configuration file; exactly one of the pointers is set.
enum SetupKeyKind { SETUP_KEY_NUMBER, SETUP_KEY_CHOICE, SETUP_KEY_TEXT };
struct SetupKey {
    const char *key;
    SetupKeyKind kind;
    NumberSetting *number;
    ChoiceSetting *choice;
    TextSetting *text;
};
// The keys in the order the configuration file writes them.
int bike_setup_key_count();
SetupKey bike_setup_key(int index);
// Exact, case-sensitive; false when the key is not a setup key.
bool find_bike_setup_key(const char *key, SetupKey *out);

// Sets the assist values (leveling to restricted lock) from a stability of 0..100,
// blending between the two nearest of six presets.
void apply_stability_preset(double stability);

// NaN (a config file may hold "nan") goes to the low end instead of slipping
// through the comparisons.
double setting_clamp(double v, double lo, double hi);
