// The racers in the scene and the camera in a rider's own eyes.
#include "render/scene_racers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/options.h"
#include "core/settings.h"
#include "race/demo.h"
#include "race/race.h"
#include "render/gl_setup.h"
#include "render/racer_draw.h"
#include "render/render_values.h"
#include "sim/racer.h"
#include "sim/rider_eye.h"

float ghost_fade(double d, double D)
{
    if (!(D > 0))
        return 1;
    return (float)std::clamp((d - D / 2) / (D / 2), 0.0, 1.0);
}

static int first_local_slot(const RaceState &race)
{
    for (int slot = 0; slot < RACER_SLOTS; slot++)
        if (race.racers[slot] && race.kind[slot] == LocalRider)
            return slot;
    return NO_SLOT;
}

float racer_opacity(int slot)
{
    const RaceState &race = race_state();
    if (slot < 0 || slot >= RACER_SLOTS || !race.racers[slot])
        return 0;
    // A replayed rider with no recorded state near this moment is not on the track,
    // wherever its bodies were left.
    if (is_ghost(slot))
        return 0;
    int local = first_local_slot(race);
    if (race.network || local == NO_SLOT || race.kind[slot] != Replayed)
        return 1;
    const dReal *a = dBodyGetPosition(race.racers[slot]->bodies[BODY_FRAME]);
    const dReal *b = dBodyGetPosition(race.racers[local]->bodies[BODY_FRAME]);
    double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
    return ghost_fade(d, settings().ghost_fade_distance.value);
}

// Farther from the frame or rider body than this, no part of a bike and its rider
// lies (the wheels' rims about 3.5 ft, the helmet about 3 ft).
constexpr double RACER_REACH = 5;

bool racer_in_view(const Racer *racer, const ViewVolume &volume)
{
    const dReal *a = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    const dReal *b = racer->bodies[BODY_RIDER] ? dBodyGetPosition(racer->bodies[BODY_RIDER]) : a;
    double centre[3], half = 0;
    for (int k = 0; k < 3; k++) {
        centre[k] = (a[k] + b[k]) / 2;
        half += (a[k] - b[k]) * (a[k] - b[k]) / 4;
    }
    return view_volume_sees(volume, centre, std::sqrt(half) + RACER_REACH);
}

int draw_scene_racers(bool translucent, const double eye[3], int viewer_index,
                      const ViewVolume &volume)
{
    const RaceState &race = race_state();
    const RacerDrawMode own = settings().hide_rider.selected ? RACER_OWN_HIDDEN : RACER_OWN_SHOWN;
    struct Visible {
        double d2;
        int slot;
        float opacity;
    };
    static Visible visible[RACER_SLOTS];
    int count = 0;
    for (int slot = 0; slot < RACER_SLOTS; slot++) {
        const Racer *racer = race.racers[slot];
        if (!racer || !racer->bodies[BODY_FRAME])
            continue;
        float f = racer_opacity(slot);
        // An invisible racer would still write depth: it is left out.
        if (translucent ? !(f > 0 && f < 1) : f < 1)
            continue;
        if (!racer_in_view(racer, volume))
            continue;
        const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
        double d2 = 0;
        for (int k = 0; k < 3; k++)
            d2 += (p[k] - eye[k]) * (p[k] - eye[k]);
        visible[count++] = {d2, slot, f};
    }
    // Opaque racers nearest first: in a pack the near ones hide much of the far
    // ones, whose hidden pixels then fail the depth test before they are shaded,
    // which is most of a racer's cost on a software rasteriser. The blended ones
    // keep the slot order.
    if (!translucent)
        std::sort(visible, visible + count, [](const Visible &a, const Visible &b) {
            return a.d2 < b.d2 || (a.d2 == b.d2 && a.slot < b.slot);
        });
    // Other riders beyond the distance are lit per vertex (render_values.h).
    const double near = render_values().program_distance;
    for (int i = 0; i < count; i++) {
        const Visible &v = visible[i];
        render_hold_programs(v.slot != viewer_index && v.d2 > near * near);
        draw_racer(v.slot, race.racers[v.slot], v.slot == viewer_index ? own : RACER_OUTSIDE, eye,
                   v.opacity);
        render_hold_programs(false);
    }
    return count;
}

bool first_person_camera(int slot, double h, double angle, double eye[3], float rotation[9])
{
    const RaceState &race = race_state();
    if (slot < 0 || slot >= RACER_SLOTS || !race.racers[slot] ||
        !race.racers[slot]->bodies[BODY_RIDER])
        return false;
    dBodyID rider = race.racers[slot]->bodies[BODY_RIDER];
    dVector3 at;
    double local[3];
    rider_eye_point(h, local);
    dBodyGetRelPointPos(rider, local[0], local[1], local[2], at);
    const dReal *R = dBodyGetRotation(rider);
    double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
    for (int row = 0; row < 3; row++) {
        eye[row] = at[row];
        double x = R[4 * row], y = R[4 * row + 1], z = R[4 * row + 2];
        rotation[3 * row] = (float)x;
        rotation[3 * row + 1] = (float)(y * c - z * s);
        rotation[3 * row + 2] = (float)(y * s + z * c);
    }
    if (startup_options().print_orientation) {
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", race.frame * TICK,
               eye[0], eye[1], eye[2], R[0], R[4], R[8], R[2], R[6], R[10]);
        // Whole lines as they come: the program reading them follows the ride.
        fflush(stdout);
    }
    return true;
}
