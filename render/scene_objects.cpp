// The scene's objects, drawn in a fixed order: opaque racers with the alpha test
// cutting their textures' holes, statues, then the billboards blended farthest
// first without writing depth, then the replayed riders that are fading, blended
// over all of it; the lens flares go over the finished picture.
#include "render/scene_objects.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>

#include "autopilot/lines.h"
#include "core/options.h"
#include "race/race.h"
#include "render/billboards.h"
#include "render/lens_flares.h"
#include "render/model.h"
#include "render/racer_draw.h"
#include "render/render_stats.h"
#include "render/scene_racers.h"
#include "render/shaders.h"
#include "render/statues.h"
#include "render/terrain_render.h"
#include "render/texture_cache.h"
#include "render/view_volume.h"
#include "track/track.h"
#include "track/track_edit.h"

static SceneObjectStats stats;
static bool profiling;
static ScenePartTimes times;

void scene_set_profiling(bool on)
{
    profiling = on;
}

const ScenePartTimes &scene_part_times()
{
    return times;
}

double scene_profile_mark()
{
    if (!profiling)
        return 0;
    glFinish();
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void scene_profile_terrain(double ms)
{
    times.terrain = ms;
}

void scene_objects_begin_frame()
{
    times = ScenePartTimes{};
    update_flaggers();
    update_animations(race_state().frame);
}

// The computer riders' learnt lines, brighter near the eye.
static void draw_lines(const double eye[3])
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int segment = 0; segment < line_segment_count(); segment++) {
        for (int i = 0;; i++) {
            LineSlot *slot = line_slot(segment, i);
            if (!slot)
                break;
            if (slot->points.empty())
                continue;
            glBegin(GL_LINE_STRIP);
            for (const LinePoint &p : slot->points) {
                double dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
                double a = std::clamp(1 - 0.001 * (dx * dx + dy * dy + dz * dz), 0.0625, 1.0);
                glColor4f(1, 1, 1, (float)a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    }
}

void draw_scene_objects(const SceneEye &camera)
{
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    const ViewVolume volume = view_volume_from_gl();
    double t0 = scene_profile_mark();
    stats.racers = draw_scene_racers(false, camera.eye, camera.viewer_index, volume);
    stats.statues = draw_statues(camera.eye, 1, volume);
    double t1 = scene_profile_mark();
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    stats.billboards = draw_billboards(camera.eye, camera.rotation);
    double t2 = scene_profile_mark();
    stats.racers += draw_scene_racers(true, camera.eye, camera.viewer_index, volume);
    double t3 = scene_profile_mark();
    times.models = (t1 - t0) + (t3 - t2);
    times.billboards = t2 - t1;
    stats.texture_changes = statue_texture_changes() + billboard_texture_changes();
    // Model polygons and vertices are counted by the model drawing since the frame
    // began (draw_scene resets them); the texture binds of racers, statues and
    // billboards went through render_bind_texture.
    render_stat_add(STAT_MODEL_POLYGONS, model_statistics().polygons);
    render_stat_add(STAT_MODEL_VERTICES, model_statistics().vertices);
    render_stat_add(STAT_BILLBOARDS, stats.billboards);
    use_program(PROGRAM_FIXED);
    glDisable(GL_LIGHTING);
    if (startup_options().debug >= 2)
        draw_lines(camera.eye);
}

void draw_scene_flares(const SceneEye &camera)
{
    draw_lens_flares(camera.eye, camera.rotation);
}

const SceneObjectStats &scene_object_stats()
{
    return stats;
}

void scene_objects_set_environment(unsigned env_texture)
{
    statues_set_environment(env_texture);
    set_racer_environment(env_texture, track().terrain);
}

void scene_objects_track_loaded()
{
    statues_track_loaded();
    billboards_track_loaded();
    lens_flares_track_loaded();
}

void scene_objects_track_freed()
{
    lens_flares_track_freed();
    billboards_track_freed();
    statues_track_freed();
    set_racer_environment(0, nullptr);
}

// Billboards need nothing here: their pictures follow the track's names each frame.
static void edited_objects(int kind)
{
    if (kind == TRACK_OBJECT_STATUE)
        statues_track_loaded();
    else if (kind == TRACK_OBJECT_DECAL)
        terrain_decals_changed();
}

const TrackEditListener *scene_edit_listener()
{
    // Markers are chosen from the gate tables each frame: gates need nothing here.
    static const TrackEditListener listener = {
        .name = "render",
        .terrain_changed = mark_terrain_dirty,
        .objects_changed = edited_objects,
        .gates_changed = nullptr,
    };
    return &listener;
}
