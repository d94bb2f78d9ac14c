// Where the rider's eyes are, in the rider body's frame: the seat camera and the
// ear the engines are heard from. "1st Person Height" h runs from the low eye (0)
// to the rider's own eyes over the bars (1).
#pragma once

// The rider crouches over the bars (his neck is above the bar clamp), so an eye
// in his head or chest sees the bar only as a tube across the bottom edge, the
// grips and his hands beside and below the view. The low eye sits back and up
// from his chest, over his back, so that the cockpit is in the view looking a
// little down: the bar from grip to grip with his hands on them, the levers, the
// crossbar pad and the clamp, the front wheel beside the plate when he steers.
constexpr double RIDER_EYE_LOW[3] = {0, 0.9, 0.3};
constexpr double RIDER_EYE_HIGH[3] = {0, 1.0583830, -1.1933695};

inline void rider_eye_point(double h, double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = RIDER_EYE_LOW[i] + h * (RIDER_EYE_HIGH[i] - RIDER_EYE_LOW[i]);
}
