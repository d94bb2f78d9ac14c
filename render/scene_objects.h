// Everything the scene draws besides the sky and the ground: the racers, the track's
// statues, billboards and flaggers, the computer riders' lines (--super-debug) and
// the lens flares, in the order that keeps translucent things over opaque ones.
#pragma once

struct TrackEditListener;

// The camera the objects are drawn for: eye, rotation (rows; columns right, up,
// back) and the slot whose rider the camera sits in (none: RACER_SLOTS or more).
struct SceneEye {
    double eye[3];
    float rotation[9];
    int viewer_index;
};

// Before anything is drawn: the flaggers choose their pictures and animated
// textures move on to the race's frame.
void scene_objects_begin_frame();
// After the ground, with the world's model-view and the light set: opaque racers,
// statues, billboards, then the translucent racers, and the lines with
// --super-debug. Leaves program 0 bound.
void draw_scene_objects(const SceneEye &camera);
// Last, with the identity model-view and the depth test set to always: lens flares.
void draw_scene_flares(const SceneEye &camera);

// What the last frame drew (the render statistics take them).
struct SceneObjectStats {
    int racers;
    int statues;
    int billboards;
    int texture_changes; // statue and billboard binds
};
const SceneObjectStats &scene_object_stats();

// Where a frame's time goes, for the frame-time benchmark: with profiling on, each
// part is timed between glFinish calls (which slows the frame a little), in ms.
struct ScenePartTimes {
    double terrain, models, billboards;
};
void scene_set_profiling(bool on);
const ScenePartTimes &scene_part_times();
// With profiling on: glFinish, then the clock in ms; 0 otherwise. The ground's
// drawing adds its own time with scene_profile_terrain.
double scene_profile_mark();
void scene_profile_terrain(double ms);

// The environment texture reflections show (the sky's), for racers and statues.
void scene_objects_set_environment(unsigned env_texture);
// Loads what the track's statues, billboards, flaggers and flares show when a track
// is loaded, and forgets it when the track is freed.
void scene_objects_track_loaded();
void scene_objects_track_freed();
// What the renderer follows of the track's changes: the ground over a changed
// rectangle, the statues' models and the decals when they are edited.
const TrackEditListener *scene_edit_listener();
