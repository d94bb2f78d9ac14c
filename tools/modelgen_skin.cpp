// The rider's skin weights. The rest pose stands with the arms stretched out
// sideways (shoulders at x = ±0.556, elbows at ±1.456) and the legs hanging
// straight (hips at y = -0.88, knees at -2.208); a vertex's bones follow from
// where it lies: arms and legs by side, blended with the torso around the
// shoulders and hips and between their two segments around elbows and knees, so
// that the skin bends smoothly instead of folding at the joints.
#include <algorithm>
#include <cmath>

#include "tools/modelgen.h"

namespace modelgen
{

namespace
{

enum {
    FOREARM_1,
    FOREARM_2,
    UPPER_ARM_1,
    UPPER_ARM_2,
    SHIN_1,
    SHIN_2,
    THIGH_1,
    THIGH_2,
    TORSO,
};

const double ELBOW_X = 1.456, KNEE_Y = -2.208;
const double ELBOW_BLEND = 0.14, KNEE_BLEND = 0.16;

double smoothstep(double a, double b, double x)
{
    double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace

void rider_weights(Vec p, double w[MAX_BONES])
{
    for (int k = 0; k < MAX_BONES; k++)
        w[k] = 0;
    int side = p.x < 0 ? 0 : 1;
    double ax = std::fabs(p.x);
    // The arms leave the torso at the shoulders, above the chest.
    double arm = smoothstep(0.48, 0.8, ax) * smoothstep(0.3, 0.55, p.y);
    // The legs leave it below the hips.
    double leg = smoothstep(-0.7, -1.05, p.y);
    double forearm = smoothstep(ELBOW_X - ELBOW_BLEND, ELBOW_X + ELBOW_BLEND, ax);
    double shin = smoothstep(KNEE_Y + KNEE_BLEND, KNEE_Y - KNEE_BLEND, p.y);
    w[UPPER_ARM_1 + side] = arm * (1 - forearm);
    w[FOREARM_1 + side] = arm * forearm;
    w[THIGH_1 + side] = leg * (1 - shin);
    w[SHIN_1 + side] = leg * shin;
    w[TORSO] = std::max(0.0, 1 - arm - leg);
}

} // namespace modelgen
