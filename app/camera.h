// The cameras that look at the followed racer from outside: the chase camera behind
// the bike being ridden, the orbit camera round a racer the player is not riding,
// the free camera the player flies, the track's fixed TV cameras (switching as the
// followed racer passes the checkpoints, with the TV overlay) and the key camera
// that plays a path of key frames. The state lives for the whole run.
#pragma once

#include <cstdint>
#include <vector>

struct ControlChannels;
struct Racer;
struct SceneCamera;
struct Terrain;

// One aimable camera: the free camera, and a record per track camera.
struct CameraRecord {
    float x, y, z;
    float yaw;                  // rad, [-pi, pi]; 0 looks along +z, positive turns toward +x
    float pitch;                // rad, [-pi/2, pi/2]; positive looks up
    float yaw_rate, pitch_rate; // rad/s
    float fov;                  // degrees
    float autofovsize;          // 0 = fixed fov; else the size that fills the view (following)
};

// A key frame of the key camera.
struct CameraKey {
    float position[3];
    float quaternion[4]; // x, y, z, w
    float fov;
    int32_t time; // race frame
};

// -1 = the free camera, otherwise a track camera index.
int camera_choice();
void camera_set_choice(int choice);
bool camera_following();
CameraRecord &free_camera();
// The record the free view aims and draws: the free camera, or the chosen track
// camera when the choice is one of the loaded track's.
CameraRecord &current_camera_record();

// The ground height the outside cameras keep clear of: the heights within radius of
// (x, z) averaged, the ring one cell wide beyond it fading out.
float smoothed_ground_height(const Terrain *terrain, float x, float z, float radius);

// The turning law of a record: manual rates from the channels, or following the
// target (aiming at it, leading it by its velocity, zooming when autofovsize > 0);
// snap takes the aim at once.
void aim_camera(CameraRecord *record, const ControlChannels &channels, bool following,
                const float target[3], const float velocity[3], bool snap);
// The orientation handed to the scene for a record (rows; columns right, up, back).
void camera_record_rotation(const CameraRecord &record, float rotation[9]);

// What the chase camera needs of the followed racer, and what it gives.
struct ChaseInput {
    float target[3];   // the chase centre in the world
    float heading[3];  // the frame's forward (its -z axis)
    float velocity[3]; // the frame's linear velocity
    bool riding;
    bool rigid;        // "Rigid 3rd person camera"
    float distance;    // third_person_distance, or the orbit distance
    float height;      // third_person_height, or the orbit height
    float orbit_angle; // not riding
};
// The chase (or orbit) camera's eye for one frame. previous_direction carries the
// camera's horizontal direction from frame to frame (zero at first): it turns at
// most CHASE_MAX_TURN_RATE rad/s of game time, dt, so a tumbling bike does not spin
// the picture. The eye stays 5 ft above the smoothed ground and out of the statues
// between it and the target.
static const float CHASE_MAX_TURN_RATE = 3.0f;
void chase_eye(const ChaseInput &in, const Terrain *terrain, float dt, float previous_direction[2],
               float eye[3]);

// The orbit camera round a racer the player does not ride (the chase view), and the
// point on the followed bike that the chase and orbit cameras look at.
struct OrbitCamera {
    float orbit_angle;     // rad, [-pi, pi]; 0 looks along +z
    float orbit_distance;  // ft from the centre, at least 0.25
    float orbit_height;    // ft above the centre
    float chase_centre[3]; // in the bike frame's own coordinates
};
OrbitCamera &orbit_camera();
// Back to the start: looking along +z from 10 ft away and 5 ft up, at the given
// centre (the --chase-center option).
void orbit_camera_reset(const float chase_centre[3]);
// Per tick, `chase view`, not riding: the orbit camera follows the channels.
void orbit_controls(const ControlChannels &channels);
// Per tick, `free view`, not riding: following, camera switching, aiming, flight.
void free_camera_tick(const ControlChannels &channels, const Racer *followed, bool paused);
// The track camera mapped to the checkpoint after gates_passed race gates, or -1.
int camera_for_gates(int32_t gates_passed);

// The key camera (the console adds and removes keys).
void key_camera_set(bool on);
bool key_camera_on();
std::vector<CameraKey> &key_camera_keys();
// The key made from a free camera record at a race frame.
CameraKey camera_key_from_record(const CameraRecord &record, int32_t frame);
// The key camera's view at a race frame; false when it has no keys.
bool key_camera_view(int32_t frame, SceneCamera *camera);
// The standard rotation of a unit quaternion with its first and third rows negated:
// the scene's orientation for a key.
void quaternion_rotation(const float q[4], float rotation[9]);

// A new race moves the free camera 5 ft above the followed racer; the rest of the
// camera state lives on.
void camera_new_race(const Racer *followed);
// Per frame in `chase view` and `free view`.
void draw_chase_view(const Racer *followed, bool riding);
// The rider's own view while the rider is down: the eye draws back from behind the
// rider's head to the chase camera's distance and height over the first
// FALL_PULL_BACK_SECONDS, watching the fallen rider, until camera_rider_seated()
// says the rider is back on the bike. In the crash's last FALL_PULL_BACK_SECONDS
// (crash_countdown) the eye comes back in the same way, aiming ahead along the way
// the bike went, so that the rider's own view follows without a jump. A fall the view did not see
// from its start (it was drawn last more than half a second of game time ago, or the clock went
// back) starts the pull-back afresh.
const double FALL_PULL_BACK_SECONDS = 1.0;
const float FALL_START_DISTANCE = 1.5f; // ft behind the rider at the fall
// How far the eye has drawn back (0 at the fall, 1 at the chase camera's place).
float fallen_pull_back(double seconds_since_fall);
void draw_fallen_rider_view(const Racer *followed);
void camera_rider_seated();
void draw_free_view();
// Where the outside camera drawn last stood (the fallen rider's view included, though
// the rider view hears from the rider), so the engine sound is heard from it:
// its eye, its right axis (for panning) and its velocity (the followed frame's for
// the chase and orbit cameras, none for the free, track and key cameras).
struct CameraEar {
    float eye[3];
    float right[3];
    float velocity[3];
};
const CameraEar &camera_ear();
// The TV overlay over a track camera: the running order scrolling along the top and
// the lap box (app/tv_overlay.cpp).
void draw_tv_overlay();
