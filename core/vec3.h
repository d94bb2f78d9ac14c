// Small vector helpers over plain arrays of three, the way the simulation, the track
// and the drawing keep their points and directions. Each works on double or float
// arrays and computes in the type it is given (a float vector is never widened to
// double), so code that moves to them computes the same bits as before.
#pragma once

#include <cmath>

template <typename T> inline T vec3_dot(const T a[3], const T b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <typename T> inline T vec3_length(const T a[3])
{
    return std::sqrt(vec3_dot(a, a));
}

// a × b; out may be a or b.
template <typename T> inline void vec3_cross(const T a[3], const T b[3], T out[3])
{
    T x = a[1] * b[2] - a[2] * b[1];
    T y = a[2] * b[0] - a[0] * b[2];
    T z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Scales v to length 1. A zero, infinite or NaN length leaves v as it was and
// returns false, so the caller picks its own fallback.
template <typename T> inline bool vec3_normalise(T v[3])
{
    T length = vec3_length(v);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    for (int i = 0; i < 3; i++)
        v[i] /= length;
    return true;
}
