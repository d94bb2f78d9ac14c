// The 3-D world for one camera: sky box, fog, sunlight, the ground, then the bikes
// and riders, statues, billboards and flaggers, and the lens flares. The camera
// is an eye point and a rotation given row by row whose columns are the camera's
// right, up and back directions in the world (the view looks along −back), the
// layout of a physics body's rotation, so a body's rotation can be passed as it is.
#pragma once

struct SceneCamera {
    float eye[3];
    float rotation[9]; // rows
    float fov;         // degrees, the horizontal angle of a 4:3 view
    int viewer = 160;  // the slot whose rider the camera is in; 160 = none
};

// The rotation of a camera at `eye` looking at `target`, level (no roll).
void scene_look_at(SceneCamera *camera, const float eye[3], const float target[3]);
void draw_scene(const SceneCamera &camera, int width, int height);
// The scene from a racer's own eyes ("1st Person Height" and "1st Person Angle"),
// the racer drawn as its rider sees it; nothing without a racer in the slot.
void first_person_view(int slot, int width, int height);

// Loads the track's sky and sets up its ground when a track is loaded (with the
// clip planes of its lighting), frees them with the track.
void scene_track_loaded();
void scene_track_freed();
// Sets the racers' model and texture loaders and adds the renderer's one race
// observer, which passes each event on in the order the renderer needs: the texture
// cache, the scene, the objects on the ground, the racers' graphics and the HUD's
// map. The game and the scene tool call it once at start-up; false when the race
// has no room for it (race_observer_failure() says so).
[[nodiscard]] bool scene_observe_races();
