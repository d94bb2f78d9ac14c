#include "sim/racer.h"

#include <algorithm>

#include "sim/drivetrain.h"
#include "sim/setup.h"
#include "sim/world.h"

bool racer_in_air(const Racer *racer)
{
    return !(racer->wheel_contacts[0].depth > 0) && !(racer->wheel_contacts[1].depth > 0);
}

float clutch_from_lever(float current, float lever)
{
    float target = std::clamp(1 - lever * 8.0f / 7.0f, 0.0f, 1.0f);
    if (target > current)
        return std::min(target, current + 4 * (float)TICK);
    return target;
}

// Each input goes through its own setter, which knows what a crashed bike ignores.
void apply_input(Racer *racer, const RacerInput &in)
{
    set_steer(racer, in.steer);
    set_front_brake(racer, in.front_brake);
    set_rear_brake(racer, in.rear_brake);
    set_throttle(racer, in.throttle);
    set_dab(racer, in.dab);
    set_back_up(racer, in.back_up);
    set_lean(racer, in.lean);
    set_clutch(racer, in.clutch);
    racer->shift_request = in.shift < -1 ? -1 : in.shift > 1 ? 1 : in.shift;
    request_shift(racer, racer->shift_request);
}
