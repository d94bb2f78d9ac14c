// The rider's bike setup as settings: the records behind the setup menus and the
// configuration file (keys, labels, limits, defaults) and the stability preset
// that sets the assist values. How the setup reaches a racer is sim/setup.cpp's.
#include "core/bike_setup.h"

#include <cmath>
#include <cstring>

// Static storage starts zeroed, so ready is false until bike_setup_reset first runs;
// bike_setup_edit checks it before handing out the setup.
static struct {
    BikeSetup setup;
    bool ready;
} records;

// Any v that is not at least lo returns lo, so clamp(-3, 0, 100) gives 0; v above hi returns hi,
// so clamp(7, 0, 5) gives 5; anything else comes back unchanged.
double setting_clamp(double v, double lo, double hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// The pointer to member names the BikeSetup field, so a single loop in bike_setup_reset and one in
// list_keys serve every number; value is the default, and step, minimum and maximum are copied
// into the setting as they stand.
struct NumberDef {
    const char *key;
    NumberSetting BikeSetup::*field;
    const char *label;
    double value, step, minimum, maximum;
};

// In config order: the first sixteen come before the choices, the rest after.
static const NumberDef number_defs[] = {
    {"stability", &BikeSetup::stability, "Stability", 100, 1, 0, 100},
    {"leveling", &BikeSetup::leveling, "Leveling", 20, 1, 0, 100},
    {"roll_damping", &BikeSetup::roll_damping, "Roll Damping", 60, 1, 0, 100},
    {"roll_limit_angle", &BikeSetup::roll_limit_angle, "Roll Limit Angle", 45, 1, 0, 180},
    {"roll_limit_factor", &BikeSetup::roll_limit_factor, "Roll Limit Factor", 10, 1, 0, 64},
    {"steering_damping", &BikeSetup::steering_damping, "Steering Damping", 45, 1, 0, 100},
    {"steering_strength", &BikeSetup::steering_strength, "Steering Strength", 75, 1, 0, 100},
    {"max_steering_force", &BikeSetup::max_steering_force, "Max Steering Force", 400, 5, 0, 1000},
    {"direct_steering", &BikeSetup::direct_steering, "Direct Steering", 1, 0.125, 0, 1},
    {"slow_damping_speed", &BikeSetup::slow_damping_speed, "Slow Damping Speed", 40, 1, 0, 100},
    {"slow_damping_factor", &BikeSetup::slow_damping_factor, "Slow Damping Factor", 2, 0.25, 1, 10},
    {"land_damping_falloff", &BikeSetup::land_damping_falloff, "Landing Damping Falloff", 0.25,
     0.0625, 0, 0.5},
    {"land_damping_factor", &BikeSetup::land_damping_factor, "Landing Damping Factor", 2, 0.25, 1,
     3},
    {"full_lock_speed", &BikeSetup::full_lock_speed, "Full Lock Speed", 10, 1, 1, 100},
    {"restricted_lock_speed", &BikeSetup::restricted_lock_speed, "Restricted Lock Speed", 50, 1, 1,
     100},
    {"restricted_lock", &BikeSetup::restricted_lock, "Restricted Lock Angle", 7.5, 0.125, 0, 45},

    {"auto_clutch_rpms", &BikeSetup::auto_clutch_rpms, "Auto Clutch RPMs", 5000, 100, 0, 5000},
    {"brake_torque", &BikeSetup::brake_torque, "Braking Torque (Front)", 250, 10, 0, 500},
    {"rear_brake_torque", &BikeSetup::rear_brake_torque, "Braking Torque (Rear)", 250, 10, 0, 500},
    {"max_dab_speed", &BikeSetup::max_dab_speed, "Max Dab Speed (MPH)", 20, 1, 5, 60},
    {"front_sprocket_adjustment", &BikeSetup::front_sprocket_adjustment, "Countershaft Sprocket", 0,
     1, -2, 2},
    {"rear_sprocket_adjustment", &BikeSetup::rear_sprocket_adjustment, "Rear Sprocket", 0, 1, -2,
     2},
    {"fork_compression_adjustment", &BikeSetup::fork_compression_adjustment,
     "Fork Compression Damping", 50, 1, 0, 100},
    {"fork_rebound_adjustment", &BikeSetup::fork_rebound_adjustment, "Fork Rebound Damping", 50, 1,
     0, 100},
    {"fork_spring_rate_adjustment", &BikeSetup::fork_spring_rate_adjustment, "Fork Spring Rate", 50,
     1, 0, 100},
    {"fork_preload_adjustment", &BikeSetup::fork_preload_adjustment, "Fork Preload", 50, 1, 0, 100},
    {"fork_oil_level_adjustment", &BikeSetup::fork_oil_level_adjustment, "Fork Oil Level", 50, 1, 0,
     100},
    {"shock_compression_adjustment", &BikeSetup::shock_compression_adjustment,
     "Shock Compression Damping", 50, 1, 0, 100},
    {"shock_rebound_adjustment", &BikeSetup::shock_rebound_adjustment, "Shock Rebound Damping", 50,
     1, 0, 100},
    {"shock_spring_rate_adjustment", &BikeSetup::shock_spring_rate_adjustment, "Shock Spring Rate",
     50, 1, 0, 100},
    {"shock_preload_adjustment", &BikeSetup::shock_preload_adjustment, "Shock Preload", 50, 1, 0,
     100},
    {"rider_yspring", &BikeSetup::rider_yspring, "Rider Vertical Spring", 50, 1, 0, 100},
    {"rider_ydamping", &BikeSetup::rider_ydamping, "Rider Vertical Damping", 50, 1, 0, 100},
    {"rider_zspring", &BikeSetup::rider_zspring, "Rider Forward Spring", 50, 1, 0, 100},
    {"rider_zdamping", &BikeSetup::rider_zdamping, "Rider Forward Damping", 50, 1, 0, 100},
    {"rider_mass_distribution", &BikeSetup::rider_mass_distribution, "Rider Mass Distribution",
     0.33, 0.01, 0.33, 0.5},
};
// NUMBERS_BEFORE_CHOICES is where list_keys splits the table: rows 0 to 15 are listed before the
// choice keys and rows 16 onward after them.
enum { NUMBERS_BEFORE_CHOICES = 16, NUMBER_COUNT = sizeof number_defs / sizeof number_defs[0] };
// Adding or removing a row stops the build here until the count is updated; KEY_COUNT follows
// NUMBER_COUNT.
static_assert(NUMBER_COUNT == 36, "one record per numeric setup key");

// items holds at most three entries, and rows that give only two leave the third null; selected is
// the default index into items.
struct ChoiceDef {
    const char *key;
    ChoiceSetting BikeSetup::*field;
    const char *label;
    const char *items[3];
    int selected;
};

// In config order; Front Brake starts on Antilock (index 1) and Rear Brake on Normal (index 0).
static const ChoiceDef choice_defs[] = {
    {"arcade", &BikeSetup::arcade, "Arcade Physics", {"No", "Yes"}, 1},
    {"front_brake", &BikeSetup::front_brake, "Front Brake", {"Normal", "Antilock"}, 1},
    {"rear_brake", &BikeSetup::rear_brake, "Rear Brake", {"Normal", "Antilock"}, 0},
    {"stop_wheelies", &BikeSetup::stop_wheelies, "Stop Wheelies", {"No", "Yes", "Front Only"}, 0},
    {"auto_shift", &BikeSetup::auto_shift, "Automatic Shifting", {"No", "Yes"}, 1},
    {"auto_dab", &BikeSetup::auto_dab, "Dab When Stopped", {"No", "Yes"}, 1},
    {"auto_align", &BikeSetup::auto_align, "Realign After Fall", {"No", "Yes"}, 1},
    {"sticky_dab", &BikeSetup::sticky_dab, "Sticky Sit/Dab", {"No", "Yes"}, 0},
    {"reverse_steering", &BikeSetup::reverse_steering, "Reversed Steering", {"No", "Yes"}, 1},
    {"lean_indicator", &BikeSetup::lean_indicator, "Lean Indicator", {"No", "Yes"}, 1},
};
enum { CHOICE_COUNT = sizeof choice_defs / sizeof choice_defs[0] };

// The bike menu lists the catalogue by maker generation, newest first.
static const char *const bike_menu_order[] = {
    "450sxf(2013)",    "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)",
    "350sxf(2013)",    "450sxf(2011)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)",
    "yz450f(2011)",    "350sxf(2011)", "250sx(2012)",  "cr250(2007)",  "kx250(2006)",
    "rm250(2008)",     "yz250(2012)",  "250sxf(2013)", "crf250(2013)", "kx250f(2013)",
    "rmz250(2013)",    "yz250f(2013)", "250sxf(2009)", "crf250(2009)", "kx250f(2009)",
    "rmz250(2009)",    "yz250f(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)",
    "yz250f(2008)",    "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
    "yz250f_se(2006)", "125sx",        "cr125",        "kx125",        "rm125",
    "yz125",           "rs50cr",       "rs50kx",       "rs50rm",       "rs50yz",
};

void bike_setup_reset()
{
    BikeSetup &s = records.setup;
    // Index 0 selects the first name in bike_menu_order.
    s.bike = {"Bike", {}, 0};
    for (const char *name : bike_menu_order)
        s.bike.choices.push_back(name);
    s.name = {"Name", 63, "Ned Holeshot"};
    s.number = {"Number", 3, "999"};
    // The four graphics lists start empty, with index 0.
    s.rider_texture = {"Riding Gear", {}, 0};
    s.head_texture = {"Helmet", {}, 0};
    s.bike_texture = {"Bike Graphics", {}, 0};
    s.wheel_texture = {"Wheel Graphics", {}, 0};
    for (const NumberDef &d : number_defs)
        s.*d.field = {d.label, d.value, d.step, d.minimum, d.maximum};
    for (const ChoiceDef &d : choice_defs) {
        ChoiceSetting &c = s.*d.field;
        c = {d.label, {}, d.selected};
        // Null entries are skipped, so a two-item row such as Arcade Physics gives a list of two
        // and Stop Wheelies gives a list of three.
        for (const char *item : d.items)
            if (item)
                c.choices.push_back(item);
    }
    // Set last; calling reset again overwrites every value, edits included, with the defaults.
    records.ready = true;
}

// The first use fills in the defaults, so callers never see an unfilled setup; records is static,
// so the reference stays valid for the whole program.
BikeSetup &bike_setup_edit()
{
    if (!records.ready)
        bike_setup_reset();
    return records.setup;
}

const BikeSetup &bike_setup()
{
    return bike_setup_edit();
}

// Fills keys[] in config order and returns the count.
static int list_keys(SetupKey *keys)
{
    // keys must have room for KEY_COUNT entries. The pointers point into the static records, and
    // the order is bike, name, number, the four graphics sets, number rows 0 to 15, the ten
    // choices, then number rows 16 to 35.
    BikeSetup &s = bike_setup_edit();
    int n = 0;
    auto choice = [&](const char *key, ChoiceSetting *c) {
        keys[n++] = {key, SETUP_KEY_CHOICE, nullptr, c, nullptr};
    };
    auto text = [&](const char *key, TextSetting *t) {
        keys[n++] = {key, SETUP_KEY_TEXT, nullptr, nullptr, t};
    };
    auto numbers = [&](int from, int to) {
        for (int i = from; i < to; i++)
            keys[n++] = {number_defs[i].key, SETUP_KEY_NUMBER, &(s.*number_defs[i].field), nullptr,
                         nullptr};
    };
    choice("bike", &s.bike);
    text("name", &s.name);
    text("number", &s.number);
    choice("rider_texture", &s.rider_texture);
    choice("head_texture", &s.head_texture);
    choice("bike_texture", &s.bike_texture);
    choice("wheel_texture", &s.wheel_texture);
    numbers(0, NUMBERS_BEFORE_CHOICES);
    for (const ChoiceDef &d : choice_defs)
        choice(d.key, &(s.*d.field));
    numbers(NUMBERS_BEFORE_CHOICES, NUMBER_COUNT);
    return n;
}

// The 7 counts the hand-written keys in list_keys (bike, name, number and the four graphics sets),
// giving 7 + 36 + 10 = 53; a key added there must be counted here too, or the arrays filled by
// list_keys are too short.
enum { KEY_COUNT = 7 + NUMBER_COUNT + CHOICE_COUNT };

int bike_setup_key_count()
{
    return KEY_COUNT;
}

SetupKey bike_setup_key(int index)
{
    // The whole list is rebuilt on every call.
    SetupKey keys[KEY_COUNT];
    list_keys(keys);
    // An out-of-range index gives a null key with kind SETUP_KEY_NUMBER and all three pointers
    // null.
    if (index < 0 || index >= KEY_COUNT)
        return {nullptr, SETUP_KEY_NUMBER, nullptr, nullptr, nullptr};
    return keys[index];
}

bool find_bike_setup_key(const char *key, SetupKey *out)
{
    SetupKey keys[KEY_COUNT];
    list_keys(keys);
    for (const SetupKey &k : keys) {
        // This is a linear search by strcmp. A null key never compares, so it returns false, and
        // out is written only on a match.
        if (key && strcmp(k.key, key) == 0) {
            *out = k;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The stability preset

// One row per assist value; columns are the presets for stability 0, 20, ... 100.
// Angles in degrees, as the settings show them.
static const struct {
    // Each row names one assist field, and preset holds its value for stability 0, 20, 40, 60, 80
    // and 100.
    NumberSetting BikeSetup::*field;
    double preset[6];
} stability_table[] = {
    {&BikeSetup::leveling, {20, 20, 20, 20, 20, 20}},
    {&BikeSetup::roll_damping, {40, 50, 60, 70, 75, 80}},
    {&BikeSetup::roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&BikeSetup::roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&BikeSetup::steering_damping, {45, 45, 45, 45, 45, 45}},
    {&BikeSetup::steering_strength, {75, 75, 75, 75, 75, 75}},
    {&BikeSetup::direct_steering, {1, 1, 1, 1, 1, 0}},
    {&BikeSetup::max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&BikeSetup::slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&BikeSetup::slow_damping_factor, {1, 1, 1.5, 2, 2, 2}},
    {&BikeSetup::land_damping_falloff, {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {&BikeSetup::land_damping_factor, {1, 1.5, 2, 2, 2, 2}},
    {&BikeSetup::full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&BikeSetup::restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&BikeSetup::restricted_lock, {45, 15, 10, 5, 5, 5}},
};

void apply_stability_preset(double stability)
{
    // This maps 0..100 onto 0..5, one unit per preset step, so stability 50 gives s = 2.5;
    // out-of-range input is pinned to the ends.
    double s = setting_clamp(stability * 5 * 0.01, 0, 5);
    // i picks the lower of the two presets: s = 2.5 gives i = 2, between the columns for 40 and
    // 60.
    int i = (int)floor(s);
    // Only s = 5 (stability 100) reaches 5. Capping i at 4 keeps preset[i + 1] inside the six
    // columns and leaves m = 1, which gives exactly the last column.
    if (i > 4)
        i = 4;
    double m = s - i;
    // Only the value of each table row's setting is written; stability itself and every number
    // outside the table keep theirs.
    BikeSetup &setup = bike_setup_edit();
    for (const auto &row : stability_table)
        (setup.*row.field).value = row.preset[i] + m * (row.preset[i + 1] - row.preset[i]);
}
