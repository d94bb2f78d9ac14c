// The console's camera commands: aiming the camera, the field of view, and the key
// camera's key frames.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/camera.h"
#include "app/console.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/messages.h"
#include "core/settings.h"
#include "race/race.h"

void key_frames_add(std::vector<CameraKey> *keys, const CameraKey &key)
{
    auto later = std::find_if(keys->begin(), keys->end(),
                              [&](const CameraKey &k) { return k.time > key.time; });
    keys->insert(later, key);
}

// With fewer than two keys the list is emptied. Otherwise the frame's neighbours
// are the first key later than it and the key before that; the nearer in time
// goes, the earlier on a tie. With no key later the last goes, with every key
// later the first.
bool key_frames_delete(std::vector<CameraKey> *keys, int32_t frame)
{
    if (keys->empty())
        return false;
    if (keys->size() < 2) {
        keys->clear();
        return true;
    }
    auto later = std::find_if(keys->begin(), keys->end(),
                              [&](const CameraKey &k) { return k.time > frame; });
    if (later == keys->end()) {
        keys->pop_back();
        return true;
    }
    if (later == keys->begin()) {
        keys->erase(keys->begin());
        return true;
    }
    auto before = later - 1;
    int64_t to_before = (int64_t)frame - before->time;
    int64_t to_later = (int64_t)later->time - frame;
    keys->erase(to_later < to_before ? later : before);
    return true;
}

static void add_key_command(const char *)
{
    int32_t frame = race_state().frame;
    key_frames_add(&key_camera_keys(), camera_key_from_record(free_camera(), frame));
    game_message("Keyframe added");
}

static void delete_key_command(const char *)
{
    key_frames_delete(&key_camera_keys(), race_state().frame);
    game_message("Keyframe deleted");
}

static void clear_keys_command(const char *)
{
    key_camera_keys().clear();
    game_message("Keyframes cleared");
}

static void list_keys_command(const char *)
{
    for (const CameraKey &k : key_camera_keys()) {
        char line[MESSAGE_LENGTH + 1];
        snprintf(line, sizeof line,
                 "pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                 (double)k.position[0], (double)k.position[1], (double)k.position[2],
                 (double)k.quaternion[0], (double)k.quaternion[1], (double)k.quaternion[2],
                 (double)k.quaternion[3], k.time * TICK);
        game_message(line);
    }
}

static void key_camera_command(const char *)
{
    key_camera_set(!key_camera_on());
    game_message(key_camera_on() ? "Keycam mode ON" : "Keycam mode OFF");
}

// Radians, as the camera keeps them: the yaw is taken round to -pi..pi, the pitch
// held to straight up or down.
static void camera_angle_command(const char *args)
{
    float v[2];
    if (!console_float_args(args, v, 2)) {
        game_message("Usage: camangle <yaw> <pitch>");
        return;
    }
    CameraRecord &r = current_camera_record();
    r.yaw = (float)std::remainder((double)v[0], 2 * M_PI);
    r.pitch = std::clamp(v[1], (float)-M_PI_2, (float)M_PI_2);
    game_message("Camera aimed");
}

static void fov_command(const char *args)
{
    float degrees;
    if (!console_float_args(args, &degrees, 1)) {
        game_message("Usage: fov <degrees>");
        return;
    }
    NumberSetting &fov = settings_edit().fov;
    fov.value = std::clamp((double)degrees, fov.minimum, fov.maximum);
    game_message("fov set");
}

static const ConsoleCommand camera_commands[] = {
    {"camangle", "<yaw> <pitch>", camera_angle_command, "aims the camera (radians)"},
    {"fov", "<degrees>", fov_command, "sets the field of view"},
    {"addkey", "", add_key_command, "adds a key frame from the free camera at this moment"},
    {"deletekey", "", delete_key_command, "removes the key frame nearest this moment"},
    {"rmkey", "", delete_key_command, "removes the key frame nearest this moment"},
    {"clearkeys", "", clear_keys_command, "removes every key frame"},
    {"listkeys", "", list_keys_command, "lists the key frames"},
    {"togglekeycam", "", key_camera_command, "plays the key frames as the camera"},
};

void console_register_camera_commands()
{
    console_register(camera_commands, (int)(sizeof camera_commands / sizeof camera_commands[0]));
}
