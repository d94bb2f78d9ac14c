// Pad rumble on a crash and a hard landing of the bike ridden here. The racer is
// watched tick by tick: a crash is a rise of its crash count, a landing the first
// tick with a wheel on the ground after a time with both in the air, judged by the
// frame's vertical speed in the last airborne tick.
#include "app/pad_feedback.h"

#include <algorithm>

#include "core/settings.h"
#include "platform/vrak.h"
#include "sim/racer.h"

enum {
    MIN_AIRBORNE_TICKS = 16, // 1/8 s: a hop over a bump is no landing
    CRASH_RUMBLE_MS = 400,
};

// Downward speeds in ft/s: a drop of a metre or so lands at about 15; from 20 a
// landing is felt, from 40 it is as hard as it gets.
static const double HARD_LANDING_SPEED = 20;
static const double HARDEST_LANDING_SPEED = 40;

static struct {
    const Racer *racer;
    int crash_count;
    int airborne_ticks;
    double vertical_speed;
} feedback;

float hard_landing_strength(int airborne_ticks, double vertical_speed)
{
    if (airborne_ticks < MIN_AIRBORNE_TICKS)
        return 0;
    double s =
        (-vertical_speed - HARD_LANDING_SPEED) / (HARDEST_LANDING_SPEED - HARD_LANDING_SPEED);
    return (float)std::clamp(s, 0.0, 1.0);
}

void pad_feedback_tick(GameWindow *window, const Racer *racer)
{
    if (racer != feedback.racer) {
        // Another bike (or none): its history is not ours to feel.
        feedback.racer = racer;
        feedback.crash_count = racer ? racer->crash_count : 0;
        feedback.airborne_ticks = 0;
        return;
    }
    if (!racer)
        return;
    bool crashed = racer->crash_count > feedback.crash_count;
    feedback.crash_count = racer->crash_count;
    bool in_air = racer->wheel_contacts[0].depth <= 0 && racer->wheel_contacts[1].depth <= 0;
    float landing = 0;
    if (in_air) {
        feedback.airborne_ticks++;
        if (racer->bodies[BODY_FRAME])
            feedback.vertical_speed = dBodyGetLinearVel(racer->bodies[BODY_FRAME])[1];
    } else {
        landing = hard_landing_strength(feedback.airborne_ticks, feedback.vertical_speed);
        feedback.airborne_ticks = 0;
    }
    if (settings().pad_rumble.selected != 1)
        return;
    if (crashed)
        vrak_rumble(window, 1.0f, 1.0f, CRASH_RUMBLE_MS);
    else if (landing > 0)
        vrak_rumble(window, 0.6f * landing, landing, (int)(150 + 150 * landing));
}
