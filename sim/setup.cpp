// How the rider's bike setup (core/bike_setup.h) reaches a racer: the setup is one
// for the whole run and belongs to the local rider; a racer keeps its own
// converted copy (RacerSetup) that the simulation reads. Also gear selection and
// the frame speeds the mechanic's rule reads.
#include "core/game_clock.h"
#include "core/messages.h"
#include "sim/setup.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sim/catalogue.h"
#include "sim/racer.h"
#include "sim/racer_body.h"

static constexpr double DEG_TO_RAD = M_PI / 180;
// Miles per hour to feet per second (5280 / 3600): 30 mph becomes 44 ft/s.
static constexpr double MPH_TO_FEET_PER_SEC = 1.4666667;
// The mechanic's limits: a bike must be practically at rest, and asking again
// within this many seconds of a refusal earns a complaint.
static constexpr double STILL_SPEED = 0.125;
static constexpr double MECHANIC_PATIENCE = 10;
// With the game clock at 0 or later, now minus -20 is at least 20 s, past the 10 s patience, so
// the first refusal is silent.
static constexpr double NO_REFUSAL_YET = -20;

// File-wide state shared by apply_setup_at_speed, which reads and writes it, and
// setup_forget_refusals, which resets it.
static struct {
    double last_refused; // game clock of the last refused apply_setup
} su = {NO_REFUSAL_YET};

static double clampd(double v, double lo, double hi)
{
    return setting_clamp(v, lo, hi);
}

// ---------------------------------------------------------------------------
// The setup in a racer

int adjusted_sprocket(int stock_teeth, double adjustment)
{
    // The adjustment is clamped to ±2 before floor, so fractions round down: stock 13 with 1.5
    // gives 14, and with -0.5 gives 12.
    int teeth = (int)floor(clampd(adjustment, -2, 2) + stock_teeth);
    return teeth < 3 ? 3 : teeth;
}

// 0.5 at 0, 1 at 50, 2 at 100.
static double damping_multiplier(double v)
{
    // The inner clamp bounds the exponent to ±21. The outer clamp holds values below 0 at 0.5 and
    // above 100 at 2.
    return clampd(pow(2, clampd(v, -1000, 1000) * 0.02 - 1), 0.5, 2);
}

// A setting's fraction of the catalogue's range, as the physical value.
static double within(double lo, double hi, double fraction)
{
    return lo + (hi - lo) * fraction;
}

static double lerp_setting(double lo, double hi, double v)
{
    // Settings are percentages of the catalogue range: 25 between 10 and 30 gives 15, and anything
    // past 0 or 100 stops at the ends.
    return within(lo, hi, clampd(v * 0.01, 0, 1));
}

void set_default_racer_setup(Racer *racer)
{
    const BikeModel &m = racer->model;
    RacerSetup &r = racer->setup;
    // Zeroing first leaves every field not named below at 0.
    r = {};
    // With no adjustment this is the stock rear teeth over front teeth, e.g. 48 / 13 ≈ 3.69.
    r.final_ratio =
        (double)adjusted_sprocket(m.rear_sprocket, 0) / adjusted_sprocket(m.front_sprocket, 0);
    r.fork_compression = m.fork_compression;
    r.fork_rebound = m.fork_rebound;
    r.shock_compression = m.shock_compression;
    r.shock_rebound = m.shock_rebound;
    // Oil starts at its minimum and the springs and preloads at mid-range, which is what
    // adjustments of 0 and 50 give in apply_setup_at_speed.
    r.fork_oil_level = m.fork_oil_level_min;
    r.fork_spring_rate = (m.fork_spring_min + m.fork_spring_max) / 2;
    r.fork_preload = (m.fork_preload_min + m.fork_preload_max) / 2;
    r.shock_spring_rate = (m.shock_spring_min + m.shock_spring_max) / 2;
    r.shock_preload = (m.shock_preload_min + m.shock_preload_max) / 2;
    // 0.5 is what a rider setting of 50 becomes after apply_setup_at_speed scales it by 0.01.
    r.rider_yspring = r.rider_ydamping = r.rider_zspring = r.rider_zdamping = 0.5;
    r.rider_mass_distribution = 1.0 / 3;
    r.leveling = 20;
    r.roll_damping = 60;
    r.roll_limit_angle = M_PI / 4;
    r.roll_limit_factor = 10;
    r.steering_damping = 45;
    r.steering_strength = 75;
    r.max_steering_force = 400;
    r.auto_clutch_rpms = 5000;
    r.brake_torque = 250;
    r.rear_brake_torque = 250;
    r.direct_steering = 1;
    r.slow_damping_speed = 0;
    r.slow_damping_factor = 1;
    r.land_damping_falloff = 0.25;
    r.land_damping_factor = 2;
    r.max_dab_speed = 30;
    r.full_lock_speed = 10;
    r.restricted_lock_speed = 50;
    r.restricted_lock = 5 * DEG_TO_RAD;
    // Stop-wheelies value 2 is the "Front Only" bits. Front antilock and auto-align start on; rear
    // antilock, auto-shift, auto-dab and arcade start off.
    r.flags = (2 << SETUP_STOP_WHEELIES_SHIFT) | SETUP_FRONT_ANTILOCK | SETUP_AUTO_ALIGN;
    r.flags2 = 0;
}

void apply_assist_settings(Racer *racer)
{
    const BikeSetup &s = bike_setup();
    RacerSetup &r = racer->setup;
    // Each value from the shared setup is clamped to the range the simulation reads, and angles
    // are turned from degrees to radians.
    r.leveling = clampd(s.leveling.value, 0, 100);
    r.roll_damping = clampd(s.roll_damping.value, 0, 100);
    r.roll_limit_angle = clampd(s.roll_limit_angle.value * DEG_TO_RAD, 0, M_PI);
    r.roll_limit_factor = clampd(s.roll_limit_factor.value, 0, 64);
    r.steering_damping = clampd(s.steering_damping.value, 0, 100);
    r.steering_strength = clampd(s.steering_strength.value, 0, 100);
    r.max_steering_force = clampd(s.max_steering_force.value, 0, 1000);
    r.direct_steering = clampd(s.direct_steering.value, 0, 1);
    r.slow_damping_speed = clampd(s.slow_damping_speed.value, 0, 100);
    r.slow_damping_factor = clampd(s.slow_damping_factor.value, 1, 10);
    r.land_damping_falloff = clampd(s.land_damping_falloff.value, 0, 0.5);
    r.land_damping_factor = clampd(s.land_damping_factor.value, 1, 3);
    r.full_lock_speed = clampd(s.full_lock_speed.value, 1, 100);
    r.restricted_lock_speed = clampd(s.restricted_lock_speed.value, 1, 100);
    r.restricted_lock = clampd(s.restricted_lock.value * DEG_TO_RAD, 0, M_PI / 4);
}

static bool chosen(const ChoiceSetting &c)
{
    // Only choice index 1 counts as on; 0 and any other index are off.
    return c.selected == 1;
}

void apply_setup_flags(Racer *racer, bool arcade_allowed)
{
    const BikeSetup &s = bike_setup();
    // "No", "Yes" (cut torque and release the front brake), "Front Only".
    static const int stop_wheelie_bits[3] = {0, 3, 2};
    int stop = s.stop_wheelies.selected;
    // A selection outside 0..2 sets no stop-wheelie bits.
    int flags = (stop >= 0 && stop < 3 ? stop_wheelie_bits[stop] : 0) << SETUP_STOP_WHEELIES_SHIFT;
    if (chosen(s.front_brake))
        flags |= SETUP_FRONT_ANTILOCK;
    if (chosen(s.rear_brake))
        flags |= SETUP_REAR_ANTILOCK;
    if (chosen(s.auto_shift))
        flags |= SETUP_AUTO_SHIFT;
    if (chosen(s.auto_dab))
        flags |= SETUP_AUTO_DAB;
    if (chosen(s.auto_align))
        flags |= SETUP_AUTO_ALIGN;
    racer->setup.flags = (uint8_t)flags;
    // Arcade needs both the game mode's permission and the setting; otherwise flags2 is cleared
    // entirely.
    racer->setup.flags2 = arcade_allowed && chosen(s.arcade) ? SETUP_ARCADE : 0;
}

void setup_forget_refusals()
{
    su.last_refused = NO_REFUSAL_YET;
}

bool apply_setup_at_speed(Racer *racer, double frame_speed, bool arcade_allowed)
{
    double now = game_clock();
    // Written as a negated <= so that a NaN speed counts as moving and is refused.
    if (!(frame_speed <= STILL_SPEED)) {
        // Each refusal restarts the window, so attempts every 5 s keep drawing the complaint,
        // while attempts 10 s or more apart stay silent.
        if (now - su.last_refused < MECHANIC_PATIENCE)
            game_message("Settings not applied.  Mechanic can't keep up error.");
        su.last_refused = now;
        return false;
    }

    const BikeSetup &s = bike_setup();
    const BikeModel &m = racer->model;
    RacerSetup &r = racer->setup;
    // The menu-applied parts come first, then the values that need a bike at rest.
    apply_assist_settings(racer);
    apply_setup_flags(racer, arcade_allowed);
    r.auto_clutch_rpms = clampd(s.auto_clutch_rpms.value, 0, 5000);
    r.brake_torque = clampd(s.brake_torque.value, 0, 500);
    r.rear_brake_torque = clampd(s.rear_brake_torque.value, 0, 500);
    // 20 mph gives about 29.3 ft/s; anything under about 4.8 mph lands on the 7 ft/s floor.
    r.max_dab_speed = clampd(s.max_dab_speed.value * MPH_TO_FEET_PER_SEC, 7, 100);

    int front = adjusted_sprocket(m.front_sprocket, s.front_sprocket_adjustment.value);
    int rear = adjusted_sprocket(m.rear_sprocket, s.rear_sprocket_adjustment.value);
    // E.g. rear 50 over front 13 gives ≈ 3.85, and rear 48 over front 14 gives ≈ 3.43.
    r.final_ratio = (double)rear / front;

    // Damping scales the catalogue's base value by 0.5..2, while springs, preload and oil level
    // are placed within the catalogue's min..max.
    r.fork_compression =
        m.fork_compression * damping_multiplier(s.fork_compression_adjustment.value);
    r.fork_rebound = m.fork_rebound * damping_multiplier(s.fork_rebound_adjustment.value);
    r.fork_spring_rate =
        lerp_setting(m.fork_spring_min, m.fork_spring_max, s.fork_spring_rate_adjustment.value);
    r.fork_preload =
        lerp_setting(m.fork_preload_min, m.fork_preload_max, s.fork_preload_adjustment.value);
    r.fork_oil_level =
        lerp_setting(m.fork_oil_level_min, m.fork_oil_level_max, s.fork_oil_level_adjustment.value);
    r.shock_compression =
        m.shock_compression * damping_multiplier(s.shock_compression_adjustment.value);
    r.shock_rebound = m.shock_rebound * damping_multiplier(s.shock_rebound_adjustment.value);
    r.shock_spring_rate =
        lerp_setting(m.shock_spring_min, m.shock_spring_max, s.shock_spring_rate_adjustment.value);
    r.shock_preload =
        lerp_setting(m.shock_preload_min, m.shock_preload_max, s.shock_preload_adjustment.value);
    r.rider_yspring = clampd(s.rider_yspring.value * 0.01, 0, 1);
    r.rider_ydamping = clampd(s.rider_ydamping.value * 0.01, 0, 1);
    r.rider_zspring = clampd(s.rider_zspring.value * 0.01, 0, 1);
    r.rider_zdamping = clampd(s.rider_zdamping.value * 0.01, 0, 1);

    // The distribution lives in the body masses as well as the setup block, so it is pushed into
    // the bodies at once.
    r.rider_mass_distribution = clampd(s.rider_mass_distribution.value, 0.33, 0.5);
    apply_rider_mass_distribution(racer, r.rider_mass_distribution);
    return true;
}

bool apply_setup(Racer *racer, bool arcade_allowed)
{
    return apply_setup_at_speed(racer, racer_frame_speed(racer), arcade_allowed);
}

// ---------------------------------------------------------------------------
// Gear selection

void request_shift(Racer *racer, int request)
{
    // Requests repeating the last one are ignored, so a held +1 shifts once; a 0 request re-arms
    // it. Crashed or out-of-range requests leave last_shift_request unchanged.
    if (racer->crash_countdown > 0 || request < -1 || request > 1 ||
        request == racer->last_shift_request)
        return;
    racer->last_shift_request = request;
    int gear = racer->gear + request;
    gear = gear < 0 ? 0 : gear >= GEAR_COUNT ? GEAR_COUNT - 1 : gear;
    // A gear whose ratio is 0 or less is absent: a shift into it falls back to the nearest lower
    // gear with a positive ratio. Gear 0 is never tested.
    while (gear > 0 && racer->model.gear_ratios[gear] <= 0)
        gear--;
    racer->gear = gear;
}

// ---------------------------------------------------------------------------
// Values of the rigid bodies. A racer without bodies (a bare record in a test)
// counts as standing still and keeps its masses.

double racer_frame_speed(const Racer *racer)
{
    dBodyID frame = racer->bodies[BODY_FRAME];
    if (!frame)
        return 0;
    const dReal *v = dBodyGetLinearVel(frame);
    // Full speed of the frame in world space, vertical motion included.
    return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double racer_forward_speed(const Racer *racer)
{
    dBodyID frame = racer->bodies[BODY_FRAME];
    if (!frame)
        return 0;
    const dReal *v = dBodyGetLinearVel(frame);
    dVector3 back;
    dBodyVectorToWorld(frame, 0, 0, 1, back);
    // The frame's local +z points backwards, so the dot product is negated; rolling backwards
    // gives a negative speed.
    return -(back[0] * v[0] + back[1] * v[1] + back[2] * v[2]);
}

// The rider's mass is shared between the rider body and the frame: more on the
// rider body makes a livelier bike.
void restore_default_racer_setup(Racer *racer)
{
    set_default_racer_setup(racer);
    // set_default_racer_setup only fills the setup block, so the default distribution is pushed
    // into the bodies here.
    apply_rider_mass_distribution(racer, racer->setup.rider_mass_distribution);
}

void apply_rider_mass_distribution(Racer *racer, double distribution)
{
    // Needs both bodies; otherwise the masses stay as they are, though callers may already have
    // stored the new distribution in the setup.
    if (!racer->bodies[BODY_FRAME] || !racer->bodies[BODY_RIDER])
        return;
    dMass mass;
    // The one dMass is filled twice: first the frame's share, then the rider's, each from the same
    // distribution.
    frame_mass_model(&racer->model, distribution, &mass);
    dBodySetMass(racer->bodies[BODY_FRAME], &mass);
    rider_mass_model(&racer->model, distribution, &mass);
    dBodySetMass(racer->bodies[BODY_RIDER], &mass);
}
