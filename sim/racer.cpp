/*
 * Turns a tick's controls into racer state and builds control records. apply_input copies the
 * values input_as_applied settles on, then sends the shift request to the gearbox unless the shift
 * is kept. racer_controls reads the present controls back with every bit kept, and input_give sets
 * one control and clears its keep bit.
 */
#include "sim/racer.h"

#include <algorithm>

#include "sim/drivetrain.h"
#include "sim/setup.h"
#include "sim/world.h"

bool racer_in_air(const Racer *racer)
{
    // Written as a negated comparison, so a NaN depth also counts as not touching.
    return !(racer->wheel_contacts[0].depth > 0) && !(racer->wheel_contacts[1].depth > 0);
}

float clutch_from_lever(float current, float lever)
{
    // Example: lever 0.5 gives 1 - 0.571 = 0.429; from 7/8 on the target is 0.
    float target = std::clamp(1 - lever * 8.0f / 7.0f, 0.0f, 1.0f);
    // Engaging is rate-limited; disengaging returns the target at once.
    if (target > current)
        return std::min(target, current + 4 * (float)TICK);
    return target;
}

void apply_input(Racer *racer, const RacerInput &in)
{
    RacerInput c = input_as_applied(racer, in);
    racer->steer = c.steer;
    racer->front_brake = c.front_brake;
    racer->rear_brake = c.rear_brake;
    racer->throttle = c.throttle;
    racer->dab = c.dab;
    racer->back_up = c.back_up;
    racer->lean = c.lean;
    racer->clutch = c.clutch;
    if (in.keep & INPUT_SHIFT)
        return;
    // Any other value is clamped to -1..1 before the gearbox sees it.
    racer->shift_request = in.shift < -1 ? -1 : in.shift > 1 ? 1 : in.shift;
    request_shift(racer, racer->shift_request);
}

RacerInput racer_controls(const Racer *racer)
{
    RacerInput in;
    in.steer = racer->steer;
    in.front_brake = racer->front_brake;
    in.rear_brake = racer->rear_brake;
    in.throttle = racer->throttle;
    in.dab = racer->dab;
    in.back_up = racer->back_up;
    in.lean = racer->lean;
    in.clutch = racer->clutch;
    in.shift = racer->shift_request;
    in.keep = INPUT_ALL;
    return in;
}

void input_give(RacerInput *in, RacerInputField field, float value)
{
    switch (field) {
    case INPUT_STEER:
        in->steer = value;
        break;
    case INPUT_FRONT_BRAKE:
        in->front_brake = value;
        break;
    case INPUT_REAR_BRAKE:
        in->rear_brake = value;
        break;
    case INPUT_THROTTLE:
        in->throttle = value;
        break;
    case INPUT_DAB:
        in->dab = value;
        break;
    case INPUT_BACK_UP:
        in->back_up = value;
        break;
    case INPUT_LEAN:
        in->lean = value;
        break;
    case INPUT_CLUTCH:
        in->clutch = value;
        break;
    // INPUT_SHIFT and unknown fields leave the record and its keep mask unchanged.
    default:
        return;
    }
    in->keep &= ~(unsigned)field;
}
