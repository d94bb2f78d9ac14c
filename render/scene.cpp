// One frame of the world: the flaggers' pictures and the animations moved on, the
// ground's textures brought up to date, the projection and camera, the sky box, fog
// and the sun, the ground, the objects on it, and the lens flares over it all.
#include "core/vec3.h"
#include "render/scene.h"

#include <GL/gl.h>

#include <cmath>

#include "core/options.h"
#include "core/settings.h"
#include "race/race_observer.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/render_stats.h"
#include "render/model.h"
#include "render/racer_graphics.h"
#include "render/scene_objects.h"
#include "render/scene_racers.h"
#include "render/shaders.h"
#include "render/sky.h"
#include "render/texture_cache.h"
#include "render/terrain_render.h"
#include "track/track.h"
#include "track/track_edit.h"

void scene_look_at(SceneCamera *camera, const float eye[3], const float target[3])
{
    float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    vec3_normalise(back);
    float up[3] = {0, 1, 0}, right[3];
    vec3_cross(up, back, right);
    if (right[0] == 0 && right[1] == 0 && right[2] == 0)
        right[0] = 1; // straight up or down: any heading
    vec3_normalise(right);
    vec3_cross(back, right, up);
    for (int k = 0; k < 3; k++) {
        camera->eye[k] = eye[k];
        camera->rotation[3 * k] = right[k];
        camera->rotation[3 * k + 1] = up[k];
        camera->rotation[3 * k + 2] = back[k];
    }
}

static void set_light(GLenum name, const float rgb[3], float w)
{
    float v[4] = {rgb[0], rgb[1], rgb[2], w};
    glLightfv(GL_LIGHT0, name, v);
}

void draw_scene(const SceneCamera &camera, int width, int height)
{
    const TrackLighting &l = track().lighting;
    const float *r = camera.rotation;
    terrain_reset_stats();
    reset_model_statistics();
    scene_objects_begin_frame();

    float view_dir[3] = {-r[2], -r[5], -r[8]};
    terrain_set_view(camera.eye, view_dir);
    update_terrain_textures();

    set_projection(width, height, camera.fov);
    // The world-to-camera rotation is the transpose of the camera's; column-major,
    // that is the rows of the rotation laid out as columns.
    const float view[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0,
                            r[6], r[7], r[8], 0, 0,    0,    0,    1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    if (render_flags().use_shaders) {
        set_env_matrix(r);
        glLoadMatrixf(view);
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    bool sky = !startup_options().fugly;
    glClear(sky ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The shader programs fog by the density whether fog is on or not: a track
    // without fog gets density 0 (the driver's own default is 1).
    float fog_colour[4] = {l.fog_color[0], l.fog_color[1], l.fog_color[2], 1};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l.fog_density > 0 ? l.fog_density : 0);
    glFogfv(GL_FOG_COLOR, fog_colour);
    if (l.fog_density > 0)
        glEnable(GL_FOG);
    glTranslatef(-camera.eye[0], -camera.eye[1], -camera.eye[2]);

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    set_light(GL_POSITION, l.sun_vector, 0);
    set_light(GL_AMBIENT, l.ambient, 1);
    set_light(GL_DIFFUSE, l.sun_color, 1);
    set_light(GL_SPECULAR, l.sun_color, 1);

    double t0 = scene_profile_mark();
    draw_terrain();
    // The ground's own counts join the frame's render statistics.
    const TerrainRenderStats &ground = terrain_render_stats();
    render_stat_add(STAT_GROUND_POLYGONS, ground.ground_polygons);
    render_stat_add(STAT_DECALS, ground.texture_quads);
    scene_profile_terrain(scene_profile_mark() - t0);
    if (sky) {
        // What the ground left empty, before anything blended is drawn over it.
        glPushMatrix();
        glLoadMatrixf(view);
        draw_sky();
        glPopMatrix();
    }

    SceneEye objects;
    for (int k = 0; k < 3; k++)
        objects.eye[k] = camera.eye[k];
    for (int k = 0; k < 9; k++)
        objects.rotation[k] = camera.rotation[k];
    objects.viewer_index = camera.viewer;
    scene_objects_set_environment(sky_environment_texture());
    draw_scene_objects(objects);

    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    draw_scene_flares(objects);
}

void first_person_view(int slot, int width, int height)
{
    const Settings &s = settings();
    double eye[3];
    SceneCamera camera;
    if (!first_person_camera(slot, s.first_person_height.value, s.first_person_angle.value, eye,
                             camera.rotation))
        return;
    for (int k = 0; k < 3; k++)
        camera.eye[k] = (float)eye[k];
    camera.fov = (float)s.fov.value;
    camera.viewer = slot;
    draw_scene(camera, width, height);
}

void scene_track_loaded()
{
    const Track &t = track();
    const TrackLighting &l = t.lighting;
    set_depth_range(l.near_plane, l.far_plane);
    sky_load(l);
    set_model_ambient(l.ambient, l.global_ambient);
    if (t.terrain)
        terrain_setup_rendering(t.terrain, terrain_render_choice(l.dynamic_lighting));
}

void scene_track_freed()
{
    terrain_free_rendering();
    sky_free();
}

static void render_track_loading()
{
    texture_cache_track_loading();
}

static void render_track_loaded()
{
    scene_track_loaded();
    scene_objects_track_loaded();
    hud_track_loaded();
}

static void render_track_freed()
{
    scene_track_freed();
    scene_objects_track_freed();
    hud_track_freed();
}

static void render_race_started()
{
    texture_cache_race_started();
}

bool scene_observe_races()
{
    static const RaceObserver observer = {
        .name = "render",
        .track_loaded = render_track_loaded,
        .track_freed = render_track_freed,
        .racer_created = racer_graphics_created,
        .racer_freed = racer_graphics_freed,
        .race_started = render_race_started,
        .track_loading = render_track_loading,
    };
    racer_graphics_set_loaders(render_graphics_loaders());
    if (!race_add_observer(&observer))
        return false;
    // Both or neither: a ground that hears of loads but not of edits would go stale.
    if (!track_edit_listen(scene_edit_listener())) {
        race_remove_observer(&observer);
        return false;
    }
    return true;
}
