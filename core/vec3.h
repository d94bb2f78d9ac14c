// Small vector helpers over plain arrays of three, the way the simulation, the track
// and the drawing keep their points and directions. Each comes for double and for
// float and keeps the arithmetic of the type it is given (a float vector is never
// widened to double), so code that moves to them computes the same bits as before.
#pragma once

#include <cmath>

inline double vec3_dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float vec3_dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double vec3_length(const double a[3])
{
    return std::sqrt(vec3_dot(a, a));
}
inline float vec3_length(const float a[3])
{
    return std::sqrt(vec3_dot(a, a));
}

// a × b; out may be a or b.
inline void vec3_cross(const double a[3], const double b[3], double out[3])
{
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
inline void vec3_cross(const float a[3], const float b[3], float out[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Scales v to length 1. A zero, infinite or NaN length leaves v as it was and
// returns false, so the caller picks its own fallback.
inline bool vec3_normalise(float v[3])
{
    float length = vec3_length(v);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    for (int i = 0; i < 3; i++)
        v[i] /= length;
    return true;
}
