// The rider's skeleton from the physics state: two-segment limbs from the
// shoulders to the grips and from the hips to the feet, the torso from the rider
// body, and the head turned toward where the rider is going.
#include "render/rider_skeleton.h"

#include <cmath>

#include <ode/ode.h>

#include "sim/racer.h"
#include "sim/rider_feet.h"

const float rider_points[RIDER_BONE_COUNT][3] = {
    {-1.456f, 0.875f, 0.01f},  {1.456f, 0.875f, 0.01f},  // forearms: the elbows
    {-0.556f, 0.875f, 0.01f},  {0.556f, 0.875f, 0.01f},  // upper arms: the shoulders
    {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f}, // shins: the knees
    {-0.269f, -0.88f, 0.01f},  {0.269f, -0.88f, 0.01f},  // thighs: the hips
    {0, -0.88f, 0.01f},                                  // torso: the pelvis
};

namespace
{

struct V3 {
    double x, y, z;
};

V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
double dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(V3 a)
{
    return std::sqrt(dot(a, a));
}
// A zero vector stays zero rather than becoming NaN.
V3 normalize(V3 a)
{
    double l = length(a);
    return l > 0 ? a * (1 / l) : a;
}
V3 from(const double v[3])
{
    return {v[0], v[1], v[2]};
}

V3 pose_point(const RiderPose &p, V3 v)
{
    const double *R = p.rotation;
    return {R[0] * v.x + R[1] * v.y + R[2] * v.z + p.position[0],
            R[4] * v.x + R[5] * v.y + R[6] * v.z + p.position[1],
            R[8] * v.x + R[9] * v.y + R[10] * v.z + p.position[2]};
}
V3 pose_vector(const RiderPose &p, V3 v)
{
    const double *R = p.rotation;
    return {R[0] * v.x + R[1] * v.y + R[2] * v.z, R[4] * v.x + R[5] * v.y + R[6] * v.z,
            R[8] * v.x + R[9] * v.y + R[10] * v.z};
}

V3 world_point(dBodyID body, V3 local)
{
    dVector3 w;
    dBodyGetRelPointPos(body, local.x, local.y, local.z, w);
    return from(w);
}

// Any unit vector at right angles to u.
V3 perpendicular(V3 u)
{
    V3 p = cross(u, std::fabs(u.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0});
    return normalize(p);
}

void set_bone(RiderBones *out, int bone, V3 t, V3 x, V3 y, V3 z)
{
    for (int k = 0; k < 3; k++)
        out->centres[3 * bone + k] = rider_points[bone][k];
    out->translations[3 * bone + 0] = (float)t.x;
    out->translations[3 * bone + 1] = (float)t.y;
    out->translations[3 * bone + 2] = (float)t.z;
    const V3 columns[3] = {x, y, z};
    for (int c = 0; c < 3; c++) {
        out->rotations[9 * bone + 3 * c + 0] = (float)columns[c].x;
        out->rotations[9 * bone + 3 * c + 1] = (float)columns[c].y;
        out->rotations[9 * bone + 3 * c + 2] = (float)columns[c].z;
    }
}

V3 solve(V3 root, double a, V3 end, double b, V3 hint)
{
    double r[3] = {root.x, root.y, root.z}, e[3] = {end.x, end.y, end.z};
    double h[3] = {hint.x, hint.y, hint.z}, j[3];
    solve_limb(r, a, e, b, h, j);
    return from(j);
}

// The pose to draw from: the given one or the rider body's own.
RiderPose pose_or_body(const Racer *racer, const RiderPose *pose)
{
    RiderPose p;
    if (pose)
        p = *pose;
    else
        rider_pose_of(racer, &p);
    return p;
}

} // namespace

void rider_pose_of(const Racer *racer, RiderPose *out)
{
    dBodyID rider = racer->bodies[BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider), *R = dBodyGetRotation(rider);
    for (int k = 0; k < 3; k++)
        out->position[k] = p[k];
    for (int k = 0; k < 12; k++)
        out->rotation[k] = R[k];
}

void solve_limb(const double root[3], double a, const double end[3], double b, const double hint[3],
                double joint[3])
{
    V3 A = from(root), H = from(hint);
    V3 d = from(end) - A;
    double D = length(d);
    // An end on the root has no direction: reach toward the hint instead.
    V3 u = D > 1e-9 ? d * (1 / D) : normalize(H - A);
    if (length(u) == 0)
        u = {0, -1, 0};
    D = std::fmin(D, 0.95 * (a + b));
    // Ends nearer than |a - b| cannot be reached by a bent limb either: fold it.
    double x = D > 1e-9 ? (a * a + D * D - b * b) / (2 * D) : 0;
    x = std::fmax(-a, std::fmin(a, x));
    double h = std::sqrt(std::fmax(0.0, a * a - x * x));
    V3 q = (H - A) - u * dot(H - A, u);
    q = length(q) > 1e-9 ? normalize(q) : perpendicular(u);
    V3 j = A + u * x + q * h;
    joint[0] = j.x;
    joint[1] = j.y;
    joint[2] = j.z;
}

void rider_bones(const Racer *racer, const RiderPose *pose, const Terrain *terrain, RiderBones *out)
{
    const RiderPose rider = pose_or_body(racer, pose);
    dBodyID fork = racer->bodies[BODY_FORK_UPPER];
    const V3 s1 = from(RIDER_ARM_ROOTS[0]), s2 = from(RIDER_ARM_ROOTS[1]);
    const V3 h1 = from(RIDER_HIPS[0]), h2 = from(RIDER_HIPS[1]);
    V3 S1 = pose_point(rider, s1), S2 = pose_point(rider, s2);
    V3 G1 = world_point(fork, from(RIDER_GRIPS[0])), G2 = world_point(fork, from(RIDER_GRIPS[1]));
    V3 H1 = pose_point(rider, h1), H2 = pose_point(rider, h2);
    V3 up = pose_vector(rider, {0, s1.y - h1.y, s1.z - h1.z});
    V3 dS = S2 - S1, dG = G2 - G1, dH = H2 - H1;

    // Elbows out and back; the throttle hand's elbow drops as the throttle opens.
    V3 hint1 = pose_point(rider, {s1.x - 0.5, s1.y - (1.5 * std::fmax(0.0, dS.y) + 1), s1.z + 2});
    V3 E1 = solve(S1, RIDER_UPPER_ARM, G1, RIDER_FOREARM, hint1 - dG);
    double drop = 1.5 * std::fmax(0.0, -dS.y) + 0.125 * racer->throttle + 0.9;
    V3 hint2 = pose_point(rider, {s2.x + 0.5, s2.y - drop, s2.z + 2});
    V3 E2 = solve(S2, RIDER_UPPER_ARM, G2, RIDER_FOREARM, hint2 + dG);

    V3 x = normalize(E1 - G1), y = normalize(cross(G1 - G2, x));
    set_bone(out, BONE_FOREARM_1, E1, x, y, cross(x, y));
    x = normalize(G2 - E2);
    y = normalize(cross(dG, x));
    set_bone(out, BONE_FOREARM_2, E2, x, y, cross(x, y));
    x = normalize(S1 - E1);
    V3 z = normalize(cross(x, up));
    set_bone(out, BONE_UPPER_ARM_1, S1, x, cross(z, x), z);
    x = normalize(E2 - S2);
    z = normalize(cross(x, up));
    set_bone(out, BONE_UPPER_ARM_2, S2, x, cross(z, x), z);

    FootTargets feet;
    foot_targets(racer, terrain, &feet);
    const V3 H[2] = {H1, H2};
    const V3 knee_hint[2] = {pose_point(rider, {h1.x - 0.5, h1.y, h1.z - 2}),
                             pose_point(rider, {h2.x + 0.5, h2.y, h2.z - 2})};
    for (int i = 0; i < 2; i++) {
        V3 F = from(feet.feet[i]);
        V3 K = solve(H[i], RIDER_THIGH, F, RIDER_SHIN, knee_hint[i]);
        y = normalize(H[i] - K);
        z = normalize(cross(dH, y));
        set_bone(out, BONE_THIGH_1 + i, H[i], cross(y, z), y, z);
        // The shin turns with the hips on the pegs and with the knee's own plane
        // as the foot follows the ground or a flung leg.
        y = normalize(K - F);
        V3 n = cross(H[i] - K, F - K);
        V3 r = dot(n, n) >= 0.001 ? dH + (n - dH) * feet.weights[i] : dH;
        z = normalize(cross(r, y));
        set_bone(out, BONE_SHIN_1 + i, K, cross(y, z), y, z);
    }

    V3 P = pose_point(rider, {0, h1.y, h1.z});
    x = pose_vector(rider, {1, 0, 0});
    y = normalize(pose_point(rider, {0, s1.y, s1.z}) - P);
    set_bone(out, BONE_TORSO, P, x, y, cross(x, y));
}

void head_pose(const Racer *racer, const RiderPose *pose, double position[3], double rotation[9])
{
    const RiderPose rider = pose_or_body(racer, pose);
    V3 neck = pose_point(rider, from(RIDER_NECK));
    V3 Y = pose_vector(rider, {0, 1, 0}), Z = pose_vector(rider, {0, 0, 1});
    const dReal *v = dBodyGetLinearVel(racer->bodies[BODY_RIDER]);
    V3 V = {v[0], v[1], v[2]};
    // Only forward motion turns the head.
    if (dot(Z, V) >= 0)
        V = V - Z * dot(Z, V);
    V3 L = Z - V;
    double l = length(L);
    if (l < 32)
        L = Z + (L - Z) * (l / 32);
    double s = std::sqrt(L.x * L.x + L.z * L.z);
    V3 D = normalize({L.x, std::fmax(0.0, s * (60 - s) * 0.0058333) + s / 4, L.z});

    const double k = 0.5547002; // 1 / sqrt(3.25)
    V3 U = (Y * 1.5 - Z) * k, N = (Y * 1.5 + Z) * k;
    V3 e = V3{0, 1, 0} - U;
    double el = length(e);
    V3 head_up = el > 0.5 ? U + e * (0.5 / el) : V3{0, 1, 0};

    // The look is held near the neutral one; up and down count three times.
    V3 D1 = D + U * (2 * dot(D, U));
    V3 off = D1 - N;
    double ol = length(off);
    if (ol > 0.75)
        D1 = N + off * (0.75 / ol);
    double a = dot(D1, U);
    V3 D2 = D1 - U * a + U * (a / 3);

    V3 x = normalize(cross(head_up, D2));
    V3 y = normalize(cross(D2, x));
    V3 z = normalize(D2);
    position[0] = neck.x;
    position[1] = neck.y;
    position[2] = neck.z;
    const V3 columns[3] = {x, y, z};
    for (int c = 0; c < 3; c++) {
        rotation[0 + c] = columns[c].x;
        rotation[3 + c] = columns[c].y;
        rotation[6 + c] = columns[c].z;
    }
}
