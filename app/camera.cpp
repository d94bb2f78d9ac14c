// The outside cameras: their state (camera choice, following, the free camera, the
// track cameras' run-time records, the key frames), the aim law, the orbit and free
// flight controls, the chase camera's eye and the drawing of both views.
#include "app/camera.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/mainloop.h"
#include "core/constants.h"
#include "core/game_clock.h"
#include "core/settings.h"
#include "race/race.h"
#include "render/scene.h"
#include "sim/racer.h"
#include "track/gates.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"

static const float PI = 3.14159265358979f;
static const float GROUND_RADIUS = 10;   // the smoothing radius the cameras use
static const float CHASE_CLEARANCE = 5;  // ft above the smoothed ground
static const float FREE_CLEARANCE = 2;   // ft, the free camera
static const float STATUE_MARGIN = 0.5f; // ft kept between the eye and a statue
static const float RIDGE_CLEARANCE = 1;  // ft above the real ground under the eye
static const float FALL_LOOK_AHEAD = 20; // ft ahead of the rider, the aim as the rider gets up

static struct {
    int choice = -1;
    bool follow;
    float previous_dab;
    float free_speed;
    CameraRecord free = {0, 0, 0, 0, 0, 0, 0, 90, 0};
    // The loaded track's cameras with their run-time fields, rebuilt for a new track.
    std::vector<CameraRecord> track_records;
    std::string records_track;
    bool key_on;
    std::vector<CameraKey> keys;
    OrbitCamera orbit = {0, 10, 5, {0, 0, 0}};
    // The chase camera's horizontal direction and the game clock of its last frame.
    float chase_direction[2];
    // Game-clock time of the last frame drawn by either the chase view or the fallen-rider view.
    // The two views share it and chase_direction, so a switch between them keeps the turn limit's
    // starting direction.
    double chase_clock;
    CameraEar ear;
    // The rider's view after a fall: shown since the game clock's fall_clock, last
    // drawn at fallen_clock.
    bool fallen;
    double fall_clock;
    double fallen_clock;
} cam;

// Brings an angle into [-pi, pi] by one turn at most. That is enough for the sum or difference of
// two angles already in range: wrap(3.5) gives 3.5 - 6.283 = -2.78.
static float wrap(float a)
{
    if (a > PI)
        a -= 2 * PI;
    else if (a < -PI)
        a += 2 * PI;
    return a;
}

int camera_choice()
{
    return cam.choice;
}

void camera_set_choice(int choice)
{
    cam.choice = choice;
}

bool camera_following()
{
    return cam.follow;
}

CameraRecord &free_camera()
{
    return cam.free;
}

// The track camera records follow the loaded track: a new track starts them from
// its file's positions, fov and zoom size, turned to nothing.
static std::vector<CameraRecord> &track_records()
{
    const Track &t = track();
    // Rebuilds when the track directory changes or the camera count differs. Any other reload
    // keeps the aimed yaw, pitch, rates and zoomed fov of every record.
    if (cam.records_track != t.directory || cam.track_records.size() != t.cameras.size()) {
        cam.records_track = t.directory;
        cam.track_records.clear();
        for (const TrackCamera &c : t.cameras)
            cam.track_records.push_back({c.x, c.y, c.z, 0, 0, 0, 0, c.fov, c.autofovsize});
    }
    return cam.track_records;
}

CameraRecord &current_camera_record()
{
    std::vector<CameraRecord> &records = track_records();
    // A choice that is out of range for the loaded track, such as one kept from a track with more
    // cameras, falls back to the free camera's record.
    if (cam.choice < 0 || cam.choice >= (int)records.size())
        return cam.free;
    return records[(size_t)cam.choice];
}

float smoothed_ground_height(const Terrain *t, float x, float z, float r)
{
    if (!t || t->grid_size <= 0 || t->cell <= 0)
        return 0;
    int n = t->grid_size;
    float cell = t->cell;
    auto height_at = [&](int i, int j) {
        // Clamping the indices makes points beyond the grid take the edge heights, so a camera off
        // the map still gets a finite ground.
        i = std::clamp(i, 0, n - 1);
        j = std::clamp(j, 0, n - 1);
        // Heights are stored row by row, with j (along z) as the row and i (along x) as the
        // column.
        return t->heights[(size_t)j * n + i];
    };
    // Grid indices of the square that bounds the circle of radius r round (x, z), with grid point
    // (i, j) at world (i * cell, j * cell).
    int i0 = (int)std::floor((x - r) / cell), i1 = (int)std::ceil((x + r) / cell);
    int j0 = (int)std::floor((z - r) / cell), j1 = (int)std::ceil((z + r) / cell);
    double sum = 0, weights = 0;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float dx = i * cell - x, dz = j * cell - z;
            float e2 = dx * dx + dz * dz;
            float w;
            // Points within r weigh 1, and points in the next cell-wide ring fade linearly. For
            // example, r = 10 and cell = 4 give a point 12 away a weight of (14 - 12) / 4 = 0.5.
            if (e2 < r * r)
                w = 1;
            else if (e2 < (r + cell) * (r + cell))
                w = (r + cell - std::sqrt(e2)) / cell;
            else
                continue;
            sum += w * height_at(i, j);
            weights += w;
        }
    }
    // If no grid point weighs in, the corner height stands in, so the result is never a division
    // by zero.
    if (weights <= 0)
        return height_at(i0, j0);
    return (float)(sum / weights);
}

// A rate moved towards its target by at most step, not past it.
static float approach(float rate, float target, float step)
{
    // Works on the signed gap so that both directions share one rule. For example, rate 2, target
    // 0.5 and step 0.1 give 1.9, while a gap of 0.05 lands exactly on 0.5.
    float d = rate - target;
    if (d > 0)
        d = std::max(d - step, 0.0f);
    else
        d = std::min(d + step, 0.0f);
    return target + d;
}

void aim_camera(CameraRecord *rec, const ControlChannels &channels, bool following,
                const float target[3], const float velocity[3], bool snap)
{
    const float dt = (float)TICK;
    const float *ch = channels.value;
    float yaw_target, pitch_target;
    float base_yaw = rec->yaw, base_pitch = rec->pitch;
    // Manual aim: full steer asks for 3pi/8 rad/s of yaw and full shift for pi/4 rad/s of pitch. A
    // snap never applies here.
    if (!following) {
        snap = false;
        yaw_target = ch[CH_STEER] * 3 * PI / 8;
        pitch_target = ch[CH_SHIFT] * PI / 4;
    } else {
        // d runs from the camera to the target now, and p to where the target will be one tick
        // later. The change of bearing between the two gives the rate at which the camera must
        // turn to keep up.
        float d[3] = {target[0] - rec->x, target[1] - rec->y, target[2] - rec->z};
        float p[3] = {d[0] + velocity[0] * dt, d[1] + velocity[1] * dt, d[2] + velocity[2] * dt};
        // Bearing on the yaw convention: 0 along +z, positive toward +x.
        float alpha = std::atan2(d[0], d[2]);
        float f = std::clamp(wrap(std::atan2(p[0], p[2]) - alpha) / dt, -2 * PI, 2 * PI);
        // Yaw error, forced to 0 on a snap because the base yaw is then set to the bearing itself.
        float e = wrap(alpha - (snap ? alpha : rec->yaw));
        // When leading the target would turn against the correction of the error, the lead is
        // dropped so that the two do not fight.
        if ((f < 0) != (e < 0))
            f = 0;
        // The error, at most pi/2, is asked for as a rate in rad/s, so it would close in about a
        // second. The target's own turning rate is added on top.
        yaw_target = std::clamp(e, -PI / 2, PI / 2) + f;

        float beta = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
        float beta_p = std::atan2(p[1], std::sqrt(p[0] * p[0] + p[2] * p[2]));
        float g = std::clamp((beta_p - beta) / dt, -2 * PI, 2 * PI);
        float e2 = beta - (snap ? beta : rec->pitch);
        if ((g < 0) != (e2 < 0))
            g = 0;
        // Pitch uses the same lead rule, but its error is scaled by pi/4 rather than clamped.
        pitch_target = g + e2 * PI / 4;

        if (rec->autofovsize > 0) {
            float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // The fov that makes autofovsize fill the view. For example, size 5 at 50 ft gives 2 *
            // atan(0.1) = 11.4 degrees. A target at the eye itself gets 170 degrees.
            float wanted = dist > 0 ? 2 * std::atan(rec->autofovsize / dist) * 180 / PI : 170;
            if (snap) {
                rec->fov = wanted;
            } else {
                float delta = rec->fov - wanted;
                // The step grows with the gap (2 per second of the gap plus 1 degree per second),
                // and the result never passes the wanted fov.
                float step = dt * (2 * std::fabs(delta) + 1);
                rec->fov = delta >= 0 ? wanted + std::max(delta - step, 0.0f)
                                      : wanted + std::min(delta + step, 0.0f);
            }
        }
        if (snap) {
            base_yaw = alpha;
            base_pitch = beta;
        }
    }
    // A snap takes the target rates at once. Otherwise the rates change by at most pi * dt per
    // tick, an angular acceleration of pi rad/s².
    if (snap) {
        rec->yaw_rate = yaw_target;
        rec->pitch_rate = pitch_target;
    } else {
        rec->yaw_rate = approach(rec->yaw_rate, yaw_target, PI * dt);
        rec->pitch_rate = approach(rec->pitch_rate, pitch_target, PI * dt);
    }
    rec->yaw = wrap(base_yaw + rec->yaw_rate * dt);
    // Pitch is clamped rather than wrapped, so the camera never turns over the top.
    rec->pitch = std::clamp(base_pitch + rec->pitch_rate * dt, -PI / 2, PI / 2);
}

void camera_record_rotation(const CameraRecord &r, float m[9])
{
    float cy = std::cos(r.yaw), sy = std::sin(r.yaw);
    float cp = std::cos(r.pitch), sp = std::sin(r.pitch);
    // At yaw 0 and pitch 0 this gives diag(-1, 1, -1). The third column, (-sy cp, -sp, -cy cp), is
    // the negated look direction, and hear_from reads the first column, (-cy, 0, sy), as the right
    // axis.
    const float rows[9] = {-cy, -sp * sy, -sy * cp, 0, cp, -sp, sy, -sp * cy, -cy * cp};
    std::copy(rows, rows + 9, m);
}

// ---------------------------------------------------------------------------
// Chase and orbit

static float length2(float x, float z)
{
    return std::sqrt(x * x + z * z);
}

// The eye pulled towards the target in front of any statue that stands between
// them: the camera looks past a statue, never from inside one.
static void keep_out_of_statues(const float target[3], float eye[3])
{
    const Track &t = track();
    if (t.statues.empty())
        return;
    // Being static, the list keeps its storage between calls, and track_statues_near_into refills
    // it each time.
    static std::vector<int> near;
    track_statues_near_into(eye[0], eye[2], &near);
    // d runs from the target to the eye, and len2 is its squared length, the quadratic's leading
    // coefficient.
    float d[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (len2 <= 0)
        return;
    float s_limit = 1;
    for (int index : near) {
        if (index < 0 || index >= (int)t.statues.size())
            continue;
        const Statue &st = t.statues[(size_t)index];
        if (!st.shape)
            continue;
        float r = shape_bounding_radius(st.shape) + STATUE_MARGIN;
        // The segment target + s d (0 <= s <= 1) against the sphere round the statue.
        float m[3] = {target[0] - st.x, target[1] - st.y, target[2] - st.z};
        float b = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
        float c = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] - r * r;
        if (c <= 0)
            continue; // the racer is at the statue itself: nothing to look past
        float disc = b * b - len2 * c;
        if (disc < 0)
            continue;
        // The nearer root, where the segment enters the sphere. For example, an eye 10 ft out with
        // a statue sphere of radius 2 centred 6 ft along the segment gives b = -60, c = 32, disc =
        // 400 and s = 0.4, putting the eye 4 ft out on the sphere's near side.
        float s = (-b - std::sqrt(disc)) / len2;
        if (s >= 0 && s < s_limit)
            s_limit = s;
    }
    // Only the nearest statue met along the segment counts. The eye moves to its entry point,
    // keeping STATUE_MARGIN beyond its bounding radius.
    if (s_limit < 1)
        for (int k = 0; k < 3; k++)
            eye[k] = target[k] + d[k] * s_limit;
}

void chase_eye(const ChaseInput &in, const Terrain *terrain, float dt, float prev[2], float eye[3])
{
    float dir[2];
    // Orbit case: the eye stands at the target plus (sin, cos) of the orbit angle times the
    // distance.
    if (!in.riding) {
        dir[0] = -std::sin(in.orbit_angle);
        dir[1] = -std::cos(in.orbit_angle);
    } else {
        float h[2] = {in.heading[0], in.heading[2]};
        float v[2] = {in.velocity[0], in.velocity[2]};
        // A bike standing on its nose or tail has no heading to speak of.
        if (length2(h[0], h[1]) < 0.05f && length2(prev[0], prev[1]) > 0) {
            h[0] = prev[0];
            h[1] = prev[1];
        }
        if (in.rigid) {
            dir[0] = h[0];
            dir[1] = h[1];
        } else {
            float speed2 = v[0] * v[0] + v[1] * v[1];
            // At 30 ft/s or more (900 squared), the travel direction alone sets the camera. From
            // 10 to 30 ft/s it blends from the heading to the velocity: at 20 ft/s, k = 0.5.
            if (speed2 >= 900) {
                dir[0] = v[0];
                dir[1] = v[1];
            } else {
                float k = std::clamp((std::sqrt(speed2) - 10) * 0.05f, 0.0f, 1.0f);
                dir[0] = h[0] + k * (v[0] - h[0]);
                dir[1] = h[1] + k * (v[1] - h[1]);
            }
        }
        // Riding, the direction turns no faster than the bound: a crash tumbles the
        // frame many times a second, the picture must not follow it.
        float len = length2(dir[0], dir[1]);
        float plen = length2(prev[0], prev[1]);
        if (len > 1e-6f && plen > 1e-6f) {
            float want = std::atan2(dir[0], dir[1]);
            float have = std::atan2(prev[0], prev[1]);
            float turn = wrap(want - have);
            // A negative dt counts as 0, so a clock that goes back does not turn the camera.
            float limit = CHASE_MAX_TURN_RATE * std::max(dt, 0.0f);
            float a = have + std::clamp(turn, -limit, limit);
            dir[0] = std::sin(a);
            dir[1] = std::cos(a);
        } else if (len <= 1e-6f) {
            dir[0] = plen > 1e-6f ? prev[0] : 0;
            dir[1] = plen > 1e-6f ? prev[1] : 1;
        }
    }
    float len = length2(dir[0], dir[1]);
    if (len <= 1e-6f) {
        dir[0] = 0;
        dir[1] = 1;
        len = 1;
    }
    dir[0] /= len;
    dir[1] /= len;
    // Stored in every mode, orbit included, so a later riding frame starts its turn limit from the
    // direction just shown.
    prev[0] = dir[0];
    prev[1] = dir[1];
    eye[0] = in.target[0] - dir[0] * in.distance;
    eye[2] = in.target[2] - dir[1] * in.distance;
    float ground = terrain ? smoothed_ground_height(terrain, eye[0], eye[2], GROUND_RADIUS) : 0;
    // The eye keeps the higher of 5 ft above the smoothed ground and the requested height above
    // the target.
    eye[1] = std::max(ground + CHASE_CLEARANCE, in.target[1] + in.height);
    keep_out_of_statues(in.target, eye);
    // Pulled in over a rise, the eye still keeps its clearance of the ground there;
    // and the smoothing can hide a sharp ridge, whose real height counts as well.
    if (terrain) {
        float smooth = smoothed_ground_height(terrain, eye[0], eye[2], GROUND_RADIUS);
        float real = terrain_height(terrain, eye[0], eye[2]);
        eye[1] = std::max({eye[1], smooth + CHASE_CLEARANCE, real + RIDGE_CLEARANCE});
    }
}

OrbitCamera &orbit_camera()
{
    return cam.orbit;
}

void orbit_camera_reset(const float chase_centre[3])
{
    // The same start as the cam.orbit initializer, with the chase centre set.
    cam.orbit = OrbitCamera{0, 10, 5, {chase_centre[0], chase_centre[1], chase_centre[2]}};
}

void orbit_controls(const ControlChannels &channels)
{
    OrbitCamera &o = cam.orbit;
    const float *ch = channels.value;
    // Full steer turns pi/512 per tick, and the angle is kept within [-pi, pi].
    o.orbit_angle += ch[CH_STEER] * PI / 512;
    if (o.orbit_angle > PI)
        o.orbit_angle -= 2 * PI;
    if (o.orbit_angle < -PI)
        o.orbit_angle += 2 * PI;
    if (ch[CH_THROTTLE] > 0.5f)
        o.orbit_distance = std::max(o.orbit_distance - 1.0f / 64, 0.25f);
    if (ch[CH_FRONT_BRAKE] > 0.5f)
        o.orbit_distance += 1.0f / 64;
    // Height changes at 1 ft/s per unit of shift.
    o.orbit_height += (float)TICK * ch[CH_SHIFT];
}

static void frame_pose(const Racer *racer, const float centre_body[3], float target[3],
                       float heading[3], float velocity[3])
{
    dBodyID frame = racer->bodies[BODY_FRAME];
    dVector3 p;
    // The centre, given in the frame body's own coordinates, converted to a world point.
    dBodyGetRelPointPos(frame, centre_body[0], centre_body[1], centre_body[2], p);
    const dReal *r = dBodyGetRotation(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    for (int k = 0; k < 3; k++) {
        target[k] = (float)p[k];
        // Element (k, 2) of ODE's padded 3x4 rotation is the body's z axis in the world. It is
        // negated to give the forward direction.
        heading[k] = -(float)r[k * 4 + 2];
        velocity[k] = (float)v[k];
    }
}

static void hear_from(const SceneCamera &camera, const float velocity[3])
{
    for (int k = 0; k < 3; k++) {
        cam.ear.eye[k] = camera.eye[k];
        // rotation[0], rotation[3] and rotation[6] form the first column, which is the camera's
        // right axis.
        cam.ear.right[k] = camera.rotation[3 * k]; // the first column
        cam.ear.velocity[k] = velocity[k];
    }
}

const CameraEar &camera_ear()
{
    return cam.ear;
}

void draw_chase_view(const Racer *followed, bool riding)
{
    if (!followed)
        return;
    const LoopState &loop = main_loop_state();
    const OrbitCamera &o = cam.orbit;
    const Settings &s = settings();
    ChaseInput in{};
    frame_pose(followed, o.chase_centre, in.target, in.heading, in.velocity);
    in.riding = riding;
    in.rigid = s.rigid_camera.selected == 1;
    in.distance = riding ? (float)s.third_person_distance.value : o.orbit_distance;
    in.height = riding ? (float)s.third_person_height.value : o.orbit_height;
    in.orbit_angle = o.orbit_angle;
    double now = game_clock();
    // dt is bounded to [0, 0.125] s. After a pause or a jump of the clock, the camera can then
    // turn at most 0.125 s worth.
    float dt = (float)std::clamp(now - cam.chase_clock, 0.0, 0.125);
    cam.chase_clock = now;
    SceneCamera camera{};
    chase_eye(in, track_terrain(), dt, cam.chase_direction, camera.eye);
    scene_look_at(&camera, camera.eye, in.target);
    camera.fov = (float)s.fov.value;
    draw_scene(camera, loop.frame_width, loop.frame_height);
    hear_from(camera, in.velocity);
}

// ---------------------------------------------------------------------------
// The rider's view after a fall

float fallen_pull_back(double seconds)
{
    // A smoothstep over FALL_PULL_BACK_SECONDS: 0.25 s gives 0.156, and 0.5 s gives 0.5.
    float u = (float)std::clamp(seconds / FALL_PULL_BACK_SECONDS, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

void draw_fallen_rider_view(const Racer *followed)
{
    if (!followed)
        return;
    const LoopState &loop = main_loop_state();
    const Settings &s = settings();
    double now = game_clock();
    ChaseInput in{};
    static const float frame_centre[3] = {0, 0, 0};
    frame_pose(followed, frame_centre, in.target, in.heading, in.velocity);
    // A fall seen from another view, or a clock that went back (a new race, a replay
    // started again), starts the pull-back afresh rather than from a stale fall.
    if (cam.fallen && (now < cam.fallen_clock || now - cam.fallen_clock > 0.5))
        cam.fallen = false;
    cam.fallen_clock = now;
    if (!cam.fallen) {
        // The eye starts behind the rider's head, looking the way the bike went.
        cam.fallen = true;
        cam.fall_clock = now;
        // Setting the clock here makes the first dt 0, so the fresh direction is not turned at all
        // on the first frame.
        cam.chase_clock = now;
        float h = std::hypot(in.heading[0], in.heading[2]);
        // A heading that is nearly vertical, such as a bike on its nose, gives no usable
        // direction, so +z is used instead.
        cam.chase_direction[0] = h > 0.1f ? in.heading[0] / h : 0;
        cam.chase_direction[1] = h > 0.1f ? in.heading[2] / h : 1;
    }
    // The fallen rider is what the camera watches, wherever the bike went.
    const dReal *rider = dBodyGetPosition(followed->bodies[BODY_RIDER]);
    for (int k = 0; k < 3; k++)
        in.target[k] = (float)rider[k];
    // In the last second before the rider is seated the eye comes back in and its aim
    // moves ahead of the rider, so the rider's own view takes over without a jump.
    float coming_back = fallen_pull_back(followed->crash_countdown * TICK);
    float pull = std::min(fallen_pull_back(now - cam.fall_clock), coming_back);
    // Riding with rigid left false, the direction blends heading and velocity as the chase camera
    // does.
    in.riding = true;
    in.distance =
        FALL_START_DISTANCE + pull * ((float)s.third_person_distance.value - FALL_START_DISTANCE);
    in.height = pull * (float)s.third_person_height.value;
    float dt = (float)std::clamp(now - cam.chase_clock, 0.0, 0.125);
    cam.chase_clock = now;
    SceneCamera camera{};
    chase_eye(in, track_terrain(), dt, cam.chase_direction, camera.eye);
    // No look-ahead until the last second. Then it grows to 20 ft along the camera direction. For
    // example, with 0.5 s left, ahead is 10 ft.
    float ahead = (1 - coming_back) * FALL_LOOK_AHEAD;
    float look[3] = {in.target[0] + ahead * cam.chase_direction[0], in.target[1],
                     in.target[2] + ahead * cam.chase_direction[1]};
    scene_look_at(&camera, camera.eye, look);
    camera.fov = (float)s.fov.value;
    draw_scene(camera, loop.frame_width, loop.frame_height);
    hear_from(camera, in.velocity);
}

void camera_rider_seated()
{
    // The next draw of the fallen view then starts a new fall.
    cam.fallen = false;
}

// ---------------------------------------------------------------------------
// Free view

int camera_for_gates(int32_t gates_passed)
{
    const TimingTables &t = timing_tables();
    // Without normal laps in the timing tables, there is no checkpoint mapping and no track
    // camera.
    if (t.normal_lap_count <= 0)
        return -1;
    int checkpoint = race_gate_checkpoint(gates_passed);
    if (checkpoint < 0 || checkpoint >= TRACK_GATE_CAMERAS)
        return -1;
    return track().gate_camera[checkpoint];
}

void free_camera_tick(const ControlChannels &channels, const Racer *followed, bool paused)
{
    const float *ch = channels.value;
    const float dt = (float)TICK;
    // Only a rising edge across 0.5 toggles following, so holding dab toggles once.
    if (cam.previous_dab < 0.5f && ch[CH_DAB] >= 0.5f)
        cam.follow = !cam.follow;
    cam.previous_dab = ch[CH_DAB];

    bool snap = false;
    if (cam.follow && followed) {
        int mapped = camera_for_gates(followed->gates.gates_passed);
        // Switching happens only while a track camera is already chosen. The free camera stays
        // free even when following.
        if (mapped != -1 && cam.choice != -1 && mapped != cam.choice) {
            cam.choice = mapped;
            snap = true;
        }
    }
    float target[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    if (followed) {
        dBodyID frame = followed->bodies[BODY_FRAME];
        const dReal *p = dBodyGetPosition(frame);
        const dReal *v = dBodyGetLinearVel(frame);
        for (int k = 0; k < 3; k++) {
            target[k] = (float)p[k];
            // While paused, the velocity is zero, so the lead does not keep turning a camera onto
            // a racer that is standing still.
            velocity[k] = paused ? 0 : (float)v[k];
        }
    }
    CameraRecord &rec = current_camera_record();
    // A snap is never applied to the free camera's record, which may be the one returned for an
    // out-of-range choice.
    aim_camera(&rec, channels, cam.follow && followed, target, velocity, snap && &rec != &cam.free);

    // Free flight moves the free camera whichever camera is shown.
    float s = cam.free_speed;
    if (ch[CH_THROTTLE] > 0.5f)
        s = std::min(s + 80 * dt, 100.0f);
    if (ch[CH_FRONT_BRAKE] > 0.5f)
        s = std::max(s - 80 * dt, -100.0f);
    // Drag of 60 ft/s² toward zero applies every tick, so holding throttle gains a net 20 ft/s² up
    // to 100 ft/s. The brake does the same in reverse down to -100.
    s = s >= 0 ? std::max(0.0f, s - 60 * dt) : std::min(0.0f, s + 60 * dt);
    cam.free_speed = s;
    CameraRecord &f = cam.free;
    if (std::fabs(s) > 0.0001f) {
        float cp = std::cos(f.pitch);
        f.x += s * dt * std::sin(f.yaw) * cp;
        f.y += s * dt * std::sin(f.pitch);
        f.z += s * dt * std::cos(f.yaw) * cp;
        if (const Terrain *t = track_terrain())
            f.y =
                std::max(f.y, smoothed_ground_height(t, f.x, f.z, GROUND_RADIUS) + FREE_CLEARANCE);
    }
    // The free camera's fov follows the setting on every tick.
    f.fov = (float)settings().fov.value;
}

// ---------------------------------------------------------------------------
// Key camera

void key_camera_set(bool on)
{
    cam.key_on = on;
}

bool key_camera_on()
{
    return cam.key_on;
}

std::vector<CameraKey> &key_camera_keys()
{
    return cam.keys;
}

CameraKey camera_key_from_record(const CameraRecord &r, int32_t frame)
{
    float cy = std::cos(r.yaw / 2), sy = std::sin(r.yaw / 2);
    float cp = std::cos(r.pitch / 2), sp = std::sin(r.pitch / 2);
    // The half-angle product of a turn by yaw about y with a turn by pitch about x, in x, y, z, w
    // order.
    return CameraKey{{r.x, r.y, r.z}, {cy * sp, sy * cp, -sy * sp, cy * cp}, r.fov, frame};
}

void quaternion_rotation(const float q[4], float m[9])
{
    float x = q[0], y = q[1], z = q[2], w = q[3];
    const float rows[9] = {
        -(1 - 2 * (y * y + z * z)), -(2 * (x * y - w * z)),  -(2 * (x * z + w * y)),
        2 * (x * y + w * z),        1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
        -(2 * (x * z - w * y)),     -(2 * (y * z + w * x)),  -(1 - 2 * (x * x + y * y)),
    };
    std::copy(rows, rows + 9, m);
}

bool key_camera_view(int32_t frame, SceneCamera *camera)
{
    const std::vector<CameraKey> &keys = cam.keys;
    if (keys.empty())
        return false;
    size_t later = 0;
    // later is the first key whose time is past the frame. This requires the keys to be sorted by
    // time.
    while (later < keys.size() && keys[later].time <= frame)
        later++;
    CameraKey k;
    // Before the first key or at or after the last key, that end key is held unchanged.
    if (later == 0 || later == keys.size()) {
        k = later == 0 ? keys.front() : keys.back();
    } else {
        const CameraKey &a = keys[later - 1], &b = keys[later];
        // For example, keys at frames 100 and 200 give t = 0.5 at frame 150.
        float t = b.time == a.time ? 0 : (float)(frame - a.time) / (float)(b.time - a.time);
        t = std::clamp(t, 0.0f, 1.0f);
        float qa[4];
        float dot = 0;
        for (int i = 0; i < 4; i++)
            dot += a.quaternion[i] * b.quaternion[i];
        for (int i = 0; i < 4; i++)
            qa[i] = dot < 0 ? -a.quaternion[i] : a.quaternion[i];
        float norm = 0;
        for (int i = 0; i < 4; i++) {
            k.quaternion[i] = qa[i] + t * (b.quaternion[i] - qa[i]);
            norm += k.quaternion[i] * k.quaternion[i];
        }
        norm = norm > 0 ? std::sqrt(norm) : 1;
        for (float &c : k.quaternion)
            c /= norm;
        for (int i = 0; i < 3; i++)
            k.position[i] = a.position[i] + t * (b.position[i] - a.position[i]);
        k.fov = a.fov + t * (b.fov - a.fov);
        k.time = frame;
    }
    std::copy(k.position, k.position + 3, camera->eye);
    quaternion_rotation(k.quaternion, camera->rotation);
    camera->fov = k.fov;
    return true;
}

void camera_new_race(const Racer *followed)
{
    if (!followed)
        return;
    const dReal *p = dBodyGetPosition(followed->bodies[BODY_FRAME]);
    cam.free.x = (float)p[0];
    // Only the position moves. The free camera's aim, speed and fov carry over from the last race.
    cam.free.y = (float)p[1] + 5;
    cam.free.z = (float)p[2];
}

void draw_free_view()
{
    const LoopState &loop = main_loop_state();
    const float still[3] = {0, 0, 0};
    SceneCamera camera{};
    // The key camera, when on and holding keys, replaces both the free and the track cameras and
    // shows no TV overlay.
    if (cam.key_on && key_camera_view(race_state().frame, &camera)) {
        draw_scene(camera, loop.frame_width, loop.frame_height);
        hear_from(camera, still);
        return;
    }
    const CameraRecord &rec = current_camera_record();
    camera.eye[0] = rec.x;
    camera.eye[1] = rec.y;
    camera.eye[2] = rec.z;
    camera_record_rotation(rec, camera.rotation);
    camera.fov = rec.fov;
    draw_scene(camera, loop.frame_width, loop.frame_height);
    hear_from(camera, still);
    // The overlay is drawn whenever the choice is not -1.
    if (cam.choice != -1)
        draw_tv_overlay();
}
