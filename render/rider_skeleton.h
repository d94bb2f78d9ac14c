// The rider's skeleton: nine bones posed from the physics each frame, so that the
// skinned rider model has his hands on the grips and his feet on the pegs (or on
// the ground in a dab, or flailing in a crash), and the head's look direction.
// Nothing here changes the racer.
#pragma once

struct Racer;
struct Terrain;

enum RiderBone {
    BONE_FOREARM_1, // side 1 is the rider's left (-x)
    BONE_FOREARM_2,
    BONE_UPPER_ARM_1,
    BONE_UPPER_ARM_2,
    BONE_SHIN_1,
    BONE_SHIN_2,
    BONE_THIGH_1,
    BONE_THIGH_2,
    BONE_TORSO,
    RIDER_BONE_COUNT
};

// The rest pivots of the bones in the rider model's own coordinates: arms
// stretched sideways along x, legs hanging along -y.
extern const float rider_points[RIDER_BONE_COUNT][3];

// The posed skeleton, laid out as the skinned drawing and the vertex programs take
// it: per bone its rest pivot, its posed pivot (world) and its rotation as three
// columns, the bone's x, y and z axes in world space.
struct RiderBones {
    float centres[RIDER_BONE_COUNT * 3];
    float translations[RIDER_BONE_COUNT * 3];
    float rotations[RIDER_BONE_COUNT * 9];
};

// The rider body as it is drawn: the simulated pose, or one leaned back from it
// for the picture only (the simulation is never touched). Rotation in the physics
// library's layout: three rows of four.
struct RiderPose {
    double position[3];
    double rotation[12];
};
// The rider body's simulated pose.
void rider_pose_of(const Racer *racer, RiderPose *out);

// The middle joint of a two-segment limb from root (segment a) to end (segment
// b), bent toward hint. The limb never straightens past 95% of its length.
void solve_limb(const double root[3], double a, const double end[3], double b, const double hint[3],
                double joint[3]);
// The nine bones of a racer's rider with the rider body at pose (null: where it
// is); terrain (null: flat at 0) is where dabbing feet go.
void rider_bones(const Racer *racer, const RiderPose *pose, const Terrain *terrain,
                 RiderBones *out);
// Where the head is and which way it looks: rotation columns are the head's x, y
// and z axes (it faces along -z), stored row by row.
void head_pose(const Racer *racer, const RiderPose *pose, double position[3], double rotation[9]);
