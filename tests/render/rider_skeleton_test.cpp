// The rider's skeleton on a posed bike: across a table of poses the hands stay on
// the grips and the feet on the pegs, the bones keep their lengths and meet at
// their joints, and knees and elbows bend the way people's do. Also the limb
// solver at and beyond its reach, and where the feet go in a dab and a crash.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "render/rider_skeleton.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"
#include "sim/rider_feet.h"
#include "sim/world.h"
#include "tests/support/temp_home.h"

namespace
{

struct P3 {
    double x, y, z;
};
P3 operator-(P3 a, P3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
P3 operator+(P3 a, P3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P3 operator*(P3 a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
double dot(P3 a, P3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double dist(P3 a, P3 b)
{
    return std::sqrt(dot(a - b, a - b));
}

P3 body_point(dBodyID body, const double local[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
    return {w[0], w[1], w[2]};
}
P3 body_axis(dBodyID body, double x, double y, double z)
{
    dVector3 w;
    dBodyVectorToWorld(body, x, y, z, w);
    return {w[0], w[1], w[2]};
}

// Where a point of the rest model goes with one bone: R (v - c) + t.
P3 posed(const RiderBones &b, int bone, P3 v)
{
    P3 d = v - P3{rider_points[bone][0], rider_points[bone][1], rider_points[bone][2]};
    const float *r = &b.rotations[9 * bone];
    const float *t = &b.translations[3 * bone];
    return {r[0] * d.x + r[3] * d.y + r[6] * d.z + t[0],
            r[1] * d.x + r[4] * d.y + r[7] * d.z + t[1],
            r[2] * d.x + r[5] * d.y + r[8] * d.z + t[2]};
}
P3 pivot(const RiderBones &b, int bone)
{
    return {b.translations[3 * bone], b.translations[3 * bone + 1], b.translations[3 * bone + 2]};
}
P3 rest(int bone)
{
    return {rider_points[bone][0], rider_points[bone][1], rider_points[bone][2]};
}

class Skeleton : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(create_physics_world());
        racer = create_racer("crf450(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(racer, nullptr);
    }
    void TearDown() override
    {
        destroy_racer(racer);
        destroy_physics_world();
        TempHomeTest::TearDown();
    }
    // The bike rolled by roll (rad, positive toward its -x side) about its forward
    // axis, the rider seated at the design point moved by the offset (rider-body
    // coordinates: y up, z back) and pitched by the given angle.
    void pose(double steer, double roll, double swingarm, double fork, P3 rider_offset = {},
              double rider_pitch = 0)
    {
        const BikeModel &m = racer->model;
        double q[4] = {std::cos(roll / 2), 0, 0, std::sin(roll / 2)};
        double frame_at[3] = {100, m.frame_position.y, 100};
        dMatrix3 rf;
        dQtoR(q, rf);
        double q_pitch[4] = {std::cos(rider_pitch / 2), std::sin(rider_pitch / 2), 0, 0};
        RiderPlacement rp = {};
        dQMultiply0(rp.orientation, q, q_pitch);
        P3 seat = {m.rider_position.x - m.frame_position.x + rider_offset.x,
                   m.rider_position.y - m.frame_position.y + rider_offset.y,
                   m.rider_position.z - m.frame_position.z + rider_offset.z};
        for (int r = 0; r < 3; r++)
            rp.offset[r] = rf[4 * r] * seat.x + rf[4 * r + 1] * seat.y + rf[4 * r + 2] * seat.z;
        pose_racer(racer, frame_at, q, steer, swingarm, fork, &rp, 0, 0);
    }

    Racer *racer = nullptr;
};

struct BikePose {
    const char *name;
    double steer, roll, swingarm, fork;
    P3 rider_offset;
    double rider_pitch;
};

const BikePose poses[] = {
    {"upright at sag", 0, 0, -0.15, -0.25, {}, 0},
    {"full steer left", M_PI / 4, 0, -0.15, -0.25, {}, 0},
    {"full steer right", -M_PI / 4, 0, -0.15, -0.25, {}, 0},
    {"full lean left", 0.2, 0.9, -0.3, -0.5, {}, 0},
    {"full lean right", -0.2, -0.9, -0.3, -0.5, {}, 0},
    {"fully compressed", 0, 0, -0.55, -1, {}, 0},
    {"fully extended", 0, 0, 0, 0, {}, 0},
    {"rider back on the seat", 0.3, 0, -0.15, -0.25, {0, 0, 0.4}, 0},
    {"rider forward over the bars", -0.3, 0, -0.15, -0.25, {0, 0.2, -0.4}, 0},
    {"rider standing, turned in lean", 0.5, 0.5, -0.2, -0.3, {0, 0.4, 0}, 0.2},
};

TEST_F(Skeleton, HandsOnGripsFeetOnPegsAcrossPoses)
{
    const P3 hand_rest[2] = {rest(BONE_FOREARM_1) - P3{RIDER_FOREARM, 0, 0},
                             rest(BONE_FOREARM_2) + P3{RIDER_FOREARM, 0, 0}};
    const P3 foot_rest[2] = {rest(BONE_SHIN_1) - P3{0, RIDER_SHIN, 0},
                             rest(BONE_SHIN_2) - P3{0, RIDER_SHIN, 0}};
    for (const BikePose &p : poses) {
        SCOPED_TRACE(p.name);
        pose(p.steer, p.roll, p.swingarm, p.fork, p.rider_offset, p.rider_pitch);
        RiderBones b;
        rider_bones(racer, nullptr, nullptr, &b);
        for (int i = 0; i < 2; i++) {
            P3 grip = body_point(racer->bodies[BODY_FORK_UPPER], RIDER_GRIPS[i]);
            P3 peg = body_point(racer->bodies[BODY_FRAME], RIDER_PEGS[i]);
            EXPECT_LT(dist(posed(b, BONE_FOREARM_1 + i, hand_rest[i]), grip), 0.05) << "hand " << i;
            EXPECT_LT(dist(posed(b, BONE_SHIN_1 + i, foot_rest[i]), peg), 0.05) << "foot " << i;
        }
    }
}

TEST_F(Skeleton, BonesKeepTheirLengthsAndMeetAtTheJoints)
{
    // Each bone's far end, carried by its own rotation, is the next bone's pivot;
    // with rotations that are proper rotations that is the same as every segment
    // keeping its length.
    struct Link {
        int bone, child;
    } links[] = {
        {BONE_UPPER_ARM_1, BONE_FOREARM_1}, {BONE_UPPER_ARM_2, BONE_FOREARM_2},
        {BONE_THIGH_1, BONE_SHIN_1},        {BONE_THIGH_2, BONE_SHIN_2},
        {BONE_TORSO, BONE_UPPER_ARM_1},     {BONE_TORSO, BONE_UPPER_ARM_2},
        {BONE_TORSO, BONE_THIGH_1},         {BONE_TORSO, BONE_THIGH_2},
    };
    for (const BikePose &p : poses) {
        SCOPED_TRACE(p.name);
        pose(p.steer, p.roll, p.swingarm, p.fork, p.rider_offset, p.rider_pitch);
        RiderBones b;
        rider_bones(racer, nullptr, nullptr, &b);
        for (int bone = 0; bone < RIDER_BONE_COUNT; bone++) {
            const float *r = &b.rotations[9 * bone];
            for (int c = 0; c < 3; c++) {
                for (int d = 0; d < 3; d++) {
                    double e = r[3 * c] * r[3 * d] + r[3 * c + 1] * r[3 * d + 1] +
                               r[3 * c + 2] * r[3 * d + 2];
                    EXPECT_NEAR(e, c == d ? 1 : 0, 1e-5) << "bone " << bone;
                }
            }
            double det = r[0] * (r[4] * r[8] - r[7] * r[5]) - r[3] * (r[1] * r[8] - r[7] * r[2]) +
                         r[6] * (r[1] * r[5] - r[4] * r[2]);
            EXPECT_NEAR(det, 1, 1e-5) << "bone " << bone;
        }
        // The rest pivots and the rider-body points agree to 4e-4 ft (the torso's
        // shoulder-to-pelvis length).
        for (const Link &l : links)
            EXPECT_LT(dist(posed(b, l.bone, rest(l.child)), pivot(b, l.child)), 1e-3)
                << l.bone << " to " << l.child;
    }
}

TEST_F(Skeleton, KneesBendForwardElbowsBendBack)
{
    for (const BikePose &p : poses) {
        SCOPED_TRACE(p.name);
        pose(p.steer, p.roll, p.swingarm, p.fork, p.rider_offset, p.rider_pitch);
        RiderBones b;
        rider_bones(racer, nullptr, nullptr, &b);
        P3 back = body_axis(racer->bodies[BODY_RIDER], 0, 0, 1);
        for (int i = 0; i < 2; i++) {
            // How far a joint stands off the straight line between its neighbours,
            // measured along a direction.
            auto bend = [](P3 a, P3 joint, P3 c, P3 toward) {
                P3 u = (c - a) * (1 / dist(c, a));
                P3 on_line = a + u * dot(joint - a, u);
                return dot(joint - on_line, toward);
            };
            P3 hip = pivot(b, BONE_THIGH_1 + i), knee = pivot(b, BONE_SHIN_1 + i);
            P3 foot = posed(b, BONE_SHIN_1 + i, rest(BONE_SHIN_1 + i) - P3{0, RIDER_SHIN, 0});
            EXPECT_GT(bend(hip, knee, foot, back * -1), 0.1) << "knee " << i;
            P3 shoulder = pivot(b, BONE_UPPER_ARM_1 + i), elbow = pivot(b, BONE_FOREARM_1 + i);
            P3 grip = body_point(racer->bodies[BODY_FORK_UPPER], RIDER_GRIPS[i]);
            EXPECT_GT(bend(shoulder, elbow, grip, back), 0.05) << "elbow " << i;
        }
    }
}

TEST(SolveLimb, WithinReachBeyondReachAndDegenerate)
{
    const double root[3] = {0, 0, 0}, hint[3] = {0, 1, 0};
    double j[3];
    // A 3-4-5 triangle: the joint sits where both segments have their lengths.
    const double end[3] = {5 * 0.9, 0, 0};
    solve_limb(root, 3 * 0.9, end, 4 * 0.9, hint, j);
    EXPECT_NEAR(std::hypot(j[0], j[1], j[2]), 2.7, 1e-9);
    EXPECT_NEAR(std::hypot(j[0] - end[0], j[1], j[2]), 3.6, 1e-9);
    EXPECT_GT(j[1], 0); // toward the hint

    // Too far: the joint is placed as for a reach of 95% of the limb, on the line.
    const double far_end[3] = {10, 0, 0}, near_end[3] = {0.95 * 2, 0, 0};
    double k[3];
    solve_limb(root, 1, far_end, 1, hint, j);
    solve_limb(root, 1, near_end, 1, hint, k);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(j[c], k[c], 1e-12);

    // No direction to bend in, or no direction at all: still a finite joint at the
    // first segment's length.
    const double on_line_hint[3] = {3, 0, 0}, at_root[3] = {0, 0, 0};
    for (const double *e : {far_end, at_root}) {
        solve_limb(root, 1.328, e, 1.701, e == at_root ? hint : on_line_hint, j);
        for (double v : j)
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(std::hypot(j[0], j[1], j[2]), 1.328, 1e-9);
    }
}

TEST_F(Skeleton, FeetDabToTheGroundAndFollowTheLegsInACrash)
{
    pose(0, 0, -0.15, -0.25);
    FootTargets f;
    P3 peg[2];
    for (int i = 0; i < 2; i++)
        peg[i] = body_point(racer->bodies[BODY_FRAME], RIDER_PEGS[i]);

    // Upright with dab_anim 1: both feet on the flat ground, 0.125 ft up.
    racer->dab_anim = 1;
    foot_targets(racer, nullptr, &f);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(f.feet[i][1], 0.125, 1e-9);
        EXPECT_EQ(f.weights[i], 1);
    }
    // Leaning toward -x (positive roll) only the -x foot comes down.
    pose(0, 0.4, -0.15, -0.25);
    foot_targets(racer, nullptr, &f);
    EXPECT_NEAR(f.feet[0][1], 0.125, 1e-9);
    EXPECT_EQ(f.weights[1], 0);
    // Half way through the dab, half way down.
    pose(0, 0, -0.15, -0.25);
    racer->dab_anim = 0.5f;
    foot_targets(racer, nullptr, &f);
    EXPECT_NEAR(f.feet[0][1], 0.5 * (peg[0].y + 0.125), 1e-6);
    racer->dab_anim = 0;
    foot_targets(racer, nullptr, &f);
    for (int i = 0; i < 2; i++) {
        EXPECT_LT(dist({f.feet[i][0], f.feet[i][1], f.feet[i][2]}, peg[i]), 1e-9);
        EXPECT_EQ(f.weights[i], 0);
    }

    // Crashed: at 128 ticks or more exactly on the leg points, whatever the dab; as
    // the count runs from 128 to 64 back toward the displaced peg targets; from 64
    // on 1/128 of the way to the leg points.
    racer->leg_points[0].position[0] = 90;
    racer->leg_points[1].position[0] = 110;
    for (auto &leg : racer->leg_points) {
        leg.position[1] = 2;
        leg.position[2] = 95;
    }
    racer->dab_anim = 1;
    for (int k : {600, 128}) {
        racer->crash_countdown = k;
        foot_targets(racer, nullptr, &f);
        for (int i = 0; i < 2; i++) {
            EXPECT_NEAR(f.feet[i][0], racer->leg_points[i].position[0], 1e-9);
            EXPECT_NEAR(f.feet[i][1], 2, 1e-9);
            EXPECT_EQ(f.weights[i], 1);
        }
    }
    // The pegs as the crash displaces them (side 1): spread, raised and moved back
    // as the count grows.
    auto displaced_peg = [&](int k) {
        double q = std::min(k, 128);
        double sx = 0.5 * std::clamp(2 * q / 128 - 1, 0.0, 1.0);
        double sy = std::clamp(2 * q / 128, 0.0, 1.0), sz = std::clamp(q / 128 * 4 / 3, 0.0, 1.0);
        const double t[3] = {RIDER_PEGS[0][0] - sx, RIDER_PEGS[0][1] + 1.75 * sy,
                             RIDER_PEGS[0][2] + sz};
        return body_point(racer->bodies[BODY_FRAME], t);
    };
    racer->dab_anim = 0;
    const P3 leg = {90, 2, 95};
    for (int k : {112, 96, 80, 64, 40, 1}) {
        SCOPED_TRACE(k);
        racer->crash_countdown = k;
        foot_targets(racer, nullptr, &f);
        P3 target = displaced_peg(k);
        double g = std::max(2 * k - 128, 1) / 128.0;
        P3 expect = target + (leg - target) * g;
        EXPECT_LT(dist({f.feet[0][0], f.feet[0][1], f.feet[0][2]}, expect), 1e-9);
    }
}

TEST_F(Skeleton, HeadLooksAheadAndSomewhatDown)
{
    pose(0, 0, -0.15, -0.25);
    dBodySetLinearVel(racer->bodies[BODY_RIDER], 0, 0, -40); // riding forward (-z)
    double at[3], r[9];
    head_pose(racer, nullptr, at, r);
    P3 neck = body_point(racer->bodies[BODY_RIDER], RIDER_NECK);
    EXPECT_LT(dist({at[0], at[1], at[2]}, neck), 1e-9);
    // The head faces along its -z axis: forward, and down, not up.
    P3 face = {-r[2], -r[5], -r[8]};
    EXPECT_LT(face.z, -0.5);
    EXPECT_LT(face.y, 0);
    // Its up axis points mostly up.
    EXPECT_GT(r[4], 0.5);
    // Riding backwards does not turn the head round.
    dBodySetLinearVel(racer->bodies[BODY_RIDER], 0, 0, 40);
    head_pose(racer, nullptr, at, r);
    EXPECT_LT(-r[8], 0);
}

} // namespace
