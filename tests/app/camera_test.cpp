// The outside cameras: the chase camera's direction rules, its clearance of the
// ground and of the statues between it and the rider, its bounded turning when the
// bike tumbles; the orbit and free-flight controls; the aim law following a racer
// and snapping at a switch; the TV cameras switching at the gates the track maps
// them to; the key camera's path and orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/camera.h"
#include "app/mainloop.h"
#include "core/constants.h"
#include "core/settings.h"
#include "render/scene.h"
#include "tests/sim/test_terrain.h"
#include "tests/support/physics_world.h"
#include "track/gates.h"
#include "track/shape.h"
#include "track/track.h"

namespace
{

const float PI = 3.14159265f;

ChaseInput riding_input(float heading_angle, float vx, float vz)
{
    ChaseInput in{};
    in.target[1] = 3;
    in.heading[0] = std::sin(heading_angle);
    in.heading[2] = std::cos(heading_angle);
    in.velocity[0] = vx;
    in.velocity[2] = vz;
    in.riding = true;
    in.distance = 10;
    in.height = 5;
    return in;
}

// The horizontal direction from the eye to the target, as an angle.
float view_angle(const ChaseInput &in, const float eye[3])
{
    return std::atan2(in.target[0] - eye[0], in.target[2] - eye[2]);
}

TEST(ChaseCamera, TrailsTheVelocityFastAndTheHeadingSlowUnlessRigid)
{
    Terrain flat = flat_terrain();
    struct Case {
        float speed;
        bool rigid;
        float expected; // view angle: heading along +z (0), velocity along +x (pi/2)
    } cases[] = {
        {30, false, PI / 2},
        {40, false, PI / 2},
        {10, false, 0},
        {5, false, 0},
        {30, true, 0},
        // Half-way between the heading (a unit vector) and the velocity (20 ft/s).
        {20, false, std::atan2(10.0f, 0.5f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        ChaseInput in = riding_input(0, c.speed, 0);
        in.rigid = c.rigid;
        float prev[2] = {0, 0}, eye[3];
        chase_eye(in, &flat, 0, prev, eye);
        EXPECT_NEAR(view_angle(in, eye), c.expected, 1e-4);
        EXPECT_NEAR(std::hypot(eye[0] - in.target[0], eye[2] - in.target[2]), 10, 1e-3);
    }
}

TEST(ChaseCamera, NeverComesCloserThanFiveFeetToTheSmoothedGround)
{
    // Rolling hills with a sharp ridge: the eye swings round a rider standing in
    // the dips and on the crests, with no height asked for.
    Terrain hills = test_terrain(4, 4, [](int i, int j) {
        return 6 * std::sin(i * 0.4) * std::cos(j * 0.3) + (i == 20 ? 12 : 0);
    });
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    for (int n = 0; n < 2000; n++) {
        ChaseInput in = riding_input(u(rng) * 2 * PI, 0, 0);
        in.target[0] = 20 + u(rng) * 90;
        in.target[2] = 20 + u(rng) * 90;
        in.target[1] = terrain_height(&hills, in.target[0], in.target[2]) + 1;
        in.height = 0;
        in.riding = n % 2 == 0;
        in.orbit_angle = u(rng) * 2 * PI - PI;
        in.distance = 0.25f + u(rng) * 30;
        float prev[2] = {0, 0}, eye[3];
        chase_eye(in, &hills, 1, prev, eye);
        float ground = smoothed_ground_height(&hills, eye[0], eye[2], 10);
        ASSERT_GE(eye[1], ground + 5 - 1e-3) << n;
        ASSERT_GE(eye[1], terrain_height(&hills, eye[0], eye[2]) + 1 - 1e-3) << n;
    }
}

TEST(ChaseCamera, FollowsATumblingBikeWithoutSpinning)
{
    Terrain flat = flat_terrain();
    float prev[2] = {0, 0}, eye[3];
    const float dt = 1.0f / 60;
    float angle = 0;
    ChaseInput in = riding_input(0, 0, 0);
    chase_eye(in, &flat, dt, prev, eye);
    float last = view_angle(in, eye), fastest = 0;
    // The frame cartwheels at 25 rad/s for two seconds while sliding slowly.
    for (int frame = 0; frame < 120; frame++) {
        angle += 25 * dt;
        in = riding_input(angle, 3 * std::sin(angle), 3 * std::cos(angle * 0.7f));
        // Now and then the frame points straight up: no heading at all.
        if (frame % 17 == 0)
            in.heading[0] = in.heading[2] = 0;
        chase_eye(in, &flat, dt, prev, eye);
        float now = view_angle(in, eye);
        float turn = std::fabs(std::remainder(now - last, 2 * PI));
        fastest = std::max(fastest, turn / dt);
        last = now;
        ASSERT_TRUE(std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2]));
    }
    EXPECT_LE(fastest, CHASE_MAX_TURN_RATE + 1e-3);
    EXPECT_GT(fastest, 0.5f * CHASE_MAX_TURN_RATE); // it does follow
}

class ChaseStatues : public PhysicsWorldTest
{
  protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        ASSERT_TRUE(write_bytes(data + "barrel.shp", "1\n0 0 0 3 1 25000 2500\n"));
    }
    void TearDown() override
    {
        track_free_objects();
        PhysicsWorldTest::TearDown();
    }
    // The track's only statue: a barrel of radius 3 with its middle 4 ft up.
    void place_barrel(float x, float z)
    {
        track_free_objects();
        ASSERT_EQ(create_statue(x, 4, z, 0, nullptr, nullptr, "@barrel.shp"), 0);
        track_rebuild_collision_grid();
    }
};

TEST_F(ChaseStatues, TheEyeStaysInFrontOfAStatueBehindTheRider)
{
    const float barrel[3] = {50, 4, 44}; // six feet behind a rider at z = 50 facing +z
    place_barrel(barrel[0], barrel[2]);
    Terrain flat = flat_terrain();
    ChaseInput in = riding_input(0, 0, 0);
    in.target[0] = 50;
    in.target[2] = 50;
    float prev[2] = {0, 0}, eye[3];
    chase_eye(in, &flat, 1, prev, eye);
    // The line of sight from the eye to the rider stays clear of the statue.
    float d[3] = {eye[0] - in.target[0], eye[1] - in.target[1], eye[2] - in.target[2]};
    for (int k = 0; k <= 100; k++) {
        float p[3] = {in.target[0] + d[0] * k / 100, in.target[1] + d[1] * k / 100,
                      in.target[2] + d[2] * k / 100};
        float r = std::sqrt((p[0] - barrel[0]) * (p[0] - barrel[0]) +
                            (p[1] - barrel[1]) * (p[1] - barrel[1]) +
                            (p[2] - barrel[2]) * (p[2] - barrel[2]));
        ASSERT_GE(r, 3) << k;
    }
    EXPECT_LT(std::hypot(d[0], d[2]), 10); // pulled in towards the rider
    // Far to the side the statue changes nothing.
    place_barrel(80, barrel[2]);
    chase_eye(in, &flat, 1, prev, eye);
    EXPECT_NEAR(std::hypot(eye[0] - 50, eye[2] - 50), 10, 1e-3);
}

TEST(OrbitControls, ThrottleStopsAtAQuarterAndTheBrakeHasNoLimit)
{
    OrbitCamera &orbit = orbit_camera();
    orbit.orbit_distance = 1;
    orbit.orbit_angle = 3.1f;
    ControlChannels ch{};
    ch.value[CH_THROTTLE] = 1;
    ch.value[CH_STEER] = 1;
    for (int i = 0; i < 200; i++)
        orbit_controls(ch);
    EXPECT_FLOAT_EQ(orbit.orbit_distance, 0.25f);
    EXPECT_LE(orbit.orbit_angle, PI); // wrapped
    ch = ControlChannels{};
    ch.value[CH_FRONT_BRAKE] = 1;
    for (int i = 0; i < 6400; i++)
        orbit_controls(ch);
    EXPECT_NEAR(orbit.orbit_distance, 100.25f, 1e-2);
}

TEST(AimCamera, FollowingSnapsOntoTheTargetAndManualTurningRampsUp)
{
    ControlChannels ch{};
    CameraRecord rec{0, 10, 0, 2, 0.5f, 0, 0, 90, 0};
    float target[3] = {30, 0, -40}, still[3] = {0, 0, 0};
    aim_camera(&rec, ch, true, target, still, true);
    EXPECT_NEAR(rec.yaw, std::atan2(30.0f, -40.0f), 1e-5);
    EXPECT_NEAR(rec.pitch, std::atan2(-10.0f, 50.0f), 1e-5);
    // Held on a still target it stays on it.
    for (int i = 0; i < 128; i++)
        aim_camera(&rec, ch, true, target, still, false);
    EXPECT_NEAR(rec.yaw, std::atan2(30.0f, -40.0f), 1e-3);

    // Manual: full steer; the rate grows by pi per second up to 3 pi / 8.
    CameraRecord manual{};
    ch.value[CH_STEER] = 1;
    aim_camera(&manual, ch, false, target, still, false);
    EXPECT_NEAR(manual.yaw_rate, PI / 128, 1e-6);
    for (int i = 0; i < 128; i++)
        aim_camera(&manual, ch, false, target, still, false);
    EXPECT_NEAR(manual.yaw_rate, 3 * PI / 8, 1e-5);

    // Zooming keeps an object of autofovsize filling the view.
    CameraRecord zoom{0, 0, 0, 0, 0, 0, 0, 90, 5};
    float far[3] = {0, 0, 100};
    aim_camera(&zoom, ControlChannels{}, true, far, still, true);
    EXPECT_NEAR(zoom.fov, 2 * std::atan(5.0f / 100) * 180 / PI, 1e-4);
}

class TvCameras : public PhysicsWorldTest
{
  protected:
    void TearDown() override
    {
        free_track();
        camera_set_choice(-1);
        PhysicsWorldTest::TearDown();
    }
};

TEST_F(TvCameras, SwitchAtTheGatesTheTrackMapsThemTo)
{
    // Three checkpoints, the first lap 0 1 2, then 1 2 0 round again; cameras 0 and 1
    // watch checkpoints 1 and 2, checkpoint 0 has none.
    ASSERT_TRUE(write_flat_track(data + "t", 32));
    ASSERT_TRUE(write_bytes(data + "t/timing_gates",
                            "checkpoints:\n10 [10 0 10] [0 0 1]\n10 [60 0 10] [1 0 0]\n"
                            "10 [60 0 60] [0 0 -1]\nfirstlap:\n0 1 2\nnormallap:\n1 2 0\n"));
    ASSERT_TRUE(write_bytes(data + "t/cameras", "fov 60\ngate 1\naddcamera 0 20 0\n"
                                                "fov 60\ngate 2\naddcamera 100 20 0\n"));
    ASSERT_EQ(load_track("t"), 1);
    ASSERT_EQ(track_camera_count(), 2);

    EXPECT_EQ(camera_for_gates(0), -1);
    EXPECT_EQ(camera_for_gates(1), 0);
    EXPECT_EQ(camera_for_gates(2), 1);
    EXPECT_EQ(camera_for_gates(3), 0); // second lap: entry F + 0 -> checkpoint 1
    EXPECT_EQ(camera_for_gates(5), -1);

    Racer *racer = make_racer();
    ASSERT_NE(racer, nullptr);
    dBodySetPosition(racer->bodies[BODY_FRAME], 50, 2, 30);
    ControlChannels ch{};
    // The free camera never switches, following or not.
    camera_set_choice(-1);
    ch.value[CH_DAB] = 1; // follow on
    racer->gates.gates_passed = 1;
    free_camera_tick(ch, racer, false);
    ASSERT_TRUE(camera_following());
    EXPECT_EQ(camera_choice(), -1);
    // A track camera switches to the mapped one and aims straight at the racer.
    camera_set_choice(1);
    free_camera_tick(ch, racer, false);
    EXPECT_EQ(camera_choice(), 0);
    const CameraRecord &rec = current_camera_record();
    EXPECT_NEAR(rec.yaw, std::atan2(50.0f, 30.0f), 0.01f);
    // An unmapped checkpoint keeps the current camera.
    racer->gates.gates_passed = 5;
    free_camera_tick(ch, racer, false);
    EXPECT_EQ(camera_choice(), 0);
    racer->gates.gates_passed = 2;
    free_camera_tick(ch, racer, false);
    EXPECT_EQ(camera_choice(), 1);
    ch.value[CH_DAB] = 0;
    free_camera_tick(ch, racer, false);
    ch.value[CH_DAB] = 1;
    free_camera_tick(ch, racer, false); // a second press: following off
    EXPECT_FALSE(camera_following());
}

TEST(FreeCamera, ThrottleAcceleratesToItsLimitAndReleasingStopsIt)
{
    ControlChannels ch{};
    ch.value[CH_THROTTLE] = 1;
    CameraRecord &f = free_camera();
    f = CameraRecord{0, 1000, 0, 0, 0, 0, 0, 90, 0};
    float z = f.z;
    for (int i = 0; i < 128 * 6; i++)
        free_camera_tick(ch, nullptr, false);
    // A net 20 ft/s^2 up to 100 - 60 tick ft/s.
    float speed = (f.z - z) / (float)TICK;
    z = f.z;
    free_camera_tick(ch, nullptr, false);
    speed = (f.z - z) / (float)TICK;
    EXPECT_NEAR(speed, 100 - 60 * TICK, 1e-2);
    ch.value[CH_THROTTLE] = 0;
    for (int i = 0; i < 128 * 2; i++)
        free_camera_tick(ch, nullptr, false);
    z = f.z;
    free_camera_tick(ch, nullptr, false);
    EXPECT_EQ(f.z, z);
}

TEST(KeyCamera, OneKeyHoldsItsViewAndTheOrientationMatchesTheRecord)
{
    CameraRecord rec{1, 2, 3, 0.7f, -0.3f, 0, 0, 75, 0};
    float from_record[9], from_key[9];
    camera_record_rotation(rec, from_record);
    CameraKey key = camera_key_from_record(rec, 100);
    quaternion_rotation(key.quaternion, from_key);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(from_key[i], from_record[i], 1e-5) << i;

    std::vector<CameraKey> &keys = key_camera_keys();
    keys = {key};
    SceneCamera view{};
    for (int frame : {0, 100, 5000}) {
        ASSERT_TRUE(key_camera_view(frame, &view));
        EXPECT_FLOAT_EQ(view.eye[0], 1);
        EXPECT_FLOAT_EQ(view.fov, 75);
    }
    // Two keys: half-way between them in position and fov.
    CameraRecord later{11, 2, 3, 0.9f, -0.3f, 0, 0, 95, 0};
    keys.push_back(camera_key_from_record(later, 200));
    ASSERT_TRUE(key_camera_view(150, &view));
    EXPECT_NEAR(view.eye[0], 6, 1e-4);
    EXPECT_NEAR(view.fov, 85, 1e-4);
    keys.clear();
    EXPECT_FALSE(key_camera_view(0, &view));
}

} // namespace
