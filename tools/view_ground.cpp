// The viewer's ground modes: a track's ground and sky drawn by the game's own
// renderer from a fixed camera into a PNG, and the ground's frame time with the
// camera riding the designed racing line round the lap.
//
//   ground TRACK [--eye X,H,Z] [--look X,H,Z] [--method M] [GROUND] [--out FILE.png]
//                [--size WxH] [--fov DEG]
//       H is feet above the ground at (X, Z). Without --eye the camera stands on the
//       starting grid at a rider's eye height looking down the start straight.
//   ground-bench TRACK [--method M] [GROUND] [--frames N] [--size WxH] [--fov DEG]
//                [--objects yes|no]
//       rides the camera along the track's "route" at its speeds, 60 frames a
//       second of game time, drawing the ground and sky (with --objects yes the
//       track's statues and billboards too), and prints "first_ms=F method=M frames=N median_ms=F
//       p99_ms=F worst_ms=F cpu_median_ms=F rebuild_ms=F rebuild_worst_ms=F
//       polygons=N" (first_ms: the first frame, which fills the low-detail layer and
//       is left out of the rest; cpu_median_ms: the processor time of a frame, the
//       driver's drawing threads included, which a busy machine distorts less than
//       the wall clock; rebuild_ms, rebuild_worst_ms: one terrain texture rendered
//       again after the ground changed under the camera, median and slowest)
//   M: software, copy, direct, shaders-copy, shaders-direct (the five "Terrain
//   Rendering Method" choices; default: the setting's default)
//   GROUND: --resolution PX (ground texture resolution), --detail N (ground
//   geometric detail 0..100), --levels N (ground texture levels 0..10),
//   --mipmaps yes|no
//
// Exit status: 0 done, 1 the data, the track or the window failed, 2 bad usage.
#include "core/memory.h"
#include "tools/view_ground.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/image.h"
#include "core/options.h"
#include "core/settings.h"
#include "data_digests.h"
#include "platform/vrak.h"
#include "render/gl_setup.h"
#include "render/render_values.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/texture_cache.h"
#include "tools/sim_tool.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

enum { DONE = 0, FAILED = 1, USAGE = 2 };

const char *const METHODS[5] = {"software", "copy", "direct", "shaders-copy", "shaders-direct"};

struct GroundOptions {
    bool bench = false;
    std::string track, out;
    bool have_eye = false, have_look = false;
    double eye[3] = {0, 0, 0}, look[3] = {0, 0, 0};
    int method = -1; // index into METHODS, -1 the default
    int resolution = 0, detail = -1, levels = -1, mipmaps = -1;
    int width = 1024, height = 768;
    double fov = 90;
    int frames = 0;
    bool objects = false; // the track's statues and billboards drawn too
};

bool number(const char *t, double lo, double hi, double *out)
{
    char *end;
    *out = strtod(t, &end);
    return end != t && *end == '\0' && std::isfinite(*out) && *out >= lo && *out <= hi;
}

bool triple(const char *t, double out[3])
{
    char extra;
    return sscanf(t, "%lf,%lf,%lf%c", &out[0], &out[1], &out[2], &extra) == 3 &&
           std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

bool parse(int argc, char **argv, GroundOptions *o)
{
    o->bench = strcmp(argv[1], "ground-bench") == 0;
    if (argc < 3 || argv[2][0] == '-')
        return false;
    o->track = argv[2];
    for (int i = 3; i < argc; i++) {
        const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v)
            return false;
        i++;
        double x;
        if (strcmp(a, "--eye") == 0 && !o->bench) {
            if (!triple(v, o->eye))
                return false;
            o->have_eye = true;
        } else if (strcmp(a, "--look") == 0 && !o->bench) {
            if (!triple(v, o->look))
                return false;
            o->have_look = true;
        } else if (strcmp(a, "--out") == 0 && !o->bench) {
            o->out = v;
        } else if (strcmp(a, "--frames") == 0 && o->bench) {
            if (!number(v, 1, 1e6, &x))
                return false;
            o->frames = (int)x;
        } else if (strcmp(a, "--objects") == 0 && o->bench) {
            if (strcmp(v, "yes") && strcmp(v, "no"))
                return false;
            o->objects = strcmp(v, "yes") == 0;
        } else if (strcmp(a, "--method") == 0) {
            o->method = -1;
            for (int m = 0; m < 5; m++)
                if (strcmp(v, METHODS[m]) == 0)
                    o->method = m;
            if (o->method < 0)
                return false;
        } else if (strcmp(a, "--resolution") == 0) {
            if (!number(v, 32, 1024, &x))
                return false;
            o->resolution = (int)x;
        } else if (strcmp(a, "--detail") == 0) {
            if (!number(v, 0, 100, &x))
                return false;
            o->detail = (int)x;
        } else if (strcmp(a, "--levels") == 0) {
            if (!number(v, 0, 10, &x))
                return false;
            o->levels = (int)x;
        } else if (strcmp(a, "--mipmaps") == 0) {
            if (strcmp(v, "yes") != 0 && strcmp(v, "no") != 0)
                return false;
            o->mipmaps = strcmp(v, "yes") == 0;
        } else if (strcmp(a, "--size") == 0) {
            char extra;
            if (sscanf(v, "%dx%d%c", &o->width, &o->height, &extra) != 2 || o->width < 16 ||
                o->height < 16 || o->width > 4096 || o->height > 4096)
                return false;
        } else if (strcmp(a, "--fov") == 0) {
            if (!number(v, 5, 150, &o->fov))
                return false;
        } else {
            return false;
        }
    }
    return o->bench || !o->out.empty();
}

// The graphics settings the options ask for, and the values derived from them.
void apply_settings(const GroundOptions &o)
{
    Settings &s = settings_edit();
    if (o.method >= 0)
        s.render_texture.selected = o.method;
    if (o.detail >= 0)
        s.ground_detail.value = o.detail;
    if (o.levels >= 0)
        s.ground_texture_detail.value = o.levels;
    if (o.mipmaps >= 0)
        s.ground_mipmaps.selected = o.mipmaps;
    if (o.resolution > 0) {
        int choice = 0;
        while (choice < 5 && (32 << (choice + 1)) <= o.resolution)
            choice++;
        s.ground_texture_dim.selected = choice;
    }
    s.use_shader.selected = 1;
    derive_render_values();
}

float ground_at(double x, double z)
{
    return terrain_height(track().terrain, (float)x, (float)z);
}

// On the grid: the middle of the front row of starting gates, a rider's eye height
// above the ground, looking the way the bikes face.
void grid_camera(double eye[3], double look[3])
{
    const TimingTables &t = timing_tables();
    double x = 0, z = 0, a = 0;
    int n = 0;
    for (int g = 0; g < t.starting_gate_count; g++) {
        // The front row: the gates within a few feet of the first one's line.
        const StartingGate &s = t.starting_gates[g];
        const StartingGate &f = t.starting_gates[0];
        double ahead = -(s.x - f.x) * sin(f.angle) - (s.z - f.z) * cos(f.angle);
        if (fabs(ahead) < 3) {
            x += s.x, z += s.z, a = f.angle, n++;
        }
    }
    if (n == 0) {
        const Terrain *tr = track().terrain;
        x = z = tr->extent / 2;
    } else {
        x /= n, z /= n;
    }
    // A rider's eyes sit about 5 ft up and 4 ft behind the gate.
    eye[0] = x + 4 * sin(a), eye[2] = z + 4 * cos(a), eye[1] = 5;
    look[0] = x - 150 * sin(a), look[2] = z - 150 * cos(a), look[1] = 3;
}

SceneCamera camera_at(const double eye[3], const double look[3], double fov)
{
    float e[3] = {(float)eye[0], ground_at(eye[0], eye[2]) + (float)eye[1], (float)eye[2]};
    float l[3] = {(float)look[0], ground_at(look[0], look[2]) + (float)look[1], (float)look[2]};
    SceneCamera c;
    scene_look_at(&c, e, l);
    c.fov = (float)fov;
    return c;
}

int picture(GameWindow *window, const GroundOptions &o)
{
    double eye[3], look[3];
    grid_camera(eye, look);
    if (o.have_eye)
        memcpy(eye, o.eye, sizeof eye);
    if (o.have_look)
        memcpy(look, o.look, sizeof look);
    SceneCamera c = camera_at(eye, look, o.fov);
    // Every texture the camera needs, as a player sees them after a moment.
    for (int frame = 0; frame < 2000; frame++) {
        float dir[3] = {-c.rotation[2], -c.rotation[5], -c.rotation[8]};
        terrain_set_view(c.eye, dir);
        update_terrain_textures();
        if (terrain_textures_complete())
            break;
    }
    int w, h;
    vrak_begin_frame(window, &w, &h);
    draw_scene(c, o.width, o.height);
    bool ok = view_write_picture(o.out.c_str(), o.width, o.height);
    vrak_end_frame(window);
    return ok ? DONE : FAILED;
}

double seconds_now()
{
    return vrak_time_to_seconds(vrak_clock());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The time of one terrain texture rendered and ready to draw, as the frame renders
// them after the ground changed: round the camera where it stands, every window
// level and the low-detail layer, a few times over.
std::vector<double> time_rebuilds(const float eye[3])
{
    Terrain *t = track_terrain();
    int cx = (int)(eye[0] / t->cell), cz = (int)(eye[2] / t->cell);
    std::vector<double> ms;
    for (int round = 0; round < 8; round++) {
        t->modification_count++;
        mark_terrain_dirty(t, cx, cz, cx, cz);
        while (!terrain_textures_complete()) {
            double t0 = seconds_now();
            update_terrain_textures();
            glFinish();
            ms.push_back((seconds_now() - t0) * 1000);
        }
    }
    if (ms.empty())
        ms.push_back(0);
    return ms;
}

// The camera rides the route: a rider's eye height above it, looking 60 ft ahead.
int bench(GameWindow *window, const GroundOptions &o)
{
    std::vector<RoutePoint> route;
    if (!read_route(o.track.c_str(), &route)) {
        fprintf(stderr, "Can't read the route of '%.900s'\n", o.track.c_str());
        return FAILED;
    }
    // Distance along the route at each point.
    std::vector<double> along(route.size(), 0);
    for (size_t i = 1; i < route.size(); i++)
        along[i] = along[i - 1] + hypot(route[i].x - route[i - 1].x, route[i].z - route[i - 1].z);
    double lap = along.back();
    auto point_at = [&](double s, double out[2]) {
        s = fmod(s, lap);
        size_t i = std::upper_bound(along.begin(), along.end(), s) - along.begin();
        i = std::clamp<size_t>(i, 1, route.size() - 1);
        double f = (s - along[i - 1]) / std::max(along[i] - along[i - 1], 1e-9);
        out[0] = route[i - 1].x + (route[i].x - route[i - 1].x) * f;
        out[1] = route[i - 1].z + (route[i].z - route[i - 1].z) * f;
        return route[i - 1].speed + (route[i].speed - route[i - 1].speed) * f;
    };
    int frames = o.frames > 0 ? o.frames : 0;
    std::vector<double> frame_ms, cpu_ms;
    float last_eye[3] = {0, 0, 0};
    double s = 0;
    long polygons = 0;
    for (int frame = 0; frames == 0 ? s < lap : frame < frames; frame++) {
        double p[2], ahead[2];
        double speed = point_at(s, p);
        point_at(s + 60, ahead);
        double eye[3] = {p[0], 5, p[1]}, look[3] = {ahead[0], 3, ahead[1]};
        SceneCamera c = camera_at(eye, look, o.fov);
        memcpy(last_eye, c.eye, sizeof last_eye);
        int w, h;
        vrak_begin_frame(window, &w, &h);
        double t0 = seconds_now();
        std::clock_t c0 = std::clock();
        draw_scene(c, o.width, o.height);
        glFinish();
        double ms = (seconds_now() - t0) * 1000;
        double cpu = (double)(std::clock() - c0) * 1000 / CLOCKS_PER_SEC;
        const TerrainRenderStats &stats = terrain_render_stats();
        polygons = std::max(polygons, stats.ground_polygons);
        // The first frame fills the low-detail layer: reported apart.
        if (frame > 0) {
            frame_ms.push_back(ms);
            cpu_ms.push_back(cpu);
        } else
            printf("first_ms=%.1f ", ms);
        vrak_end_frame(window);
        s += speed / 60;
    }
    if (frame_ms.empty())
        frame_ms.push_back(0);
    std::vector<double> rebuild_ms = time_rebuilds(last_eye);
    std::vector<double> sorted = frame_ms;
    std::sort(sorted.begin(), sorted.end());
    printf("method=%s frames=%zu median_ms=%.2f p99_ms=%.2f worst_ms=%.2f cpu_median_ms=%.2f "
           "rebuild_ms=%.2f rebuild_worst_ms=%.2f polygons=%ld\n",
           METHODS[settings().render_texture.selected], frame_ms.size() + 1, median(frame_ms),
           sorted[sorted.size() * 99 / 100], sorted.back(), median(cpu_ms), median(rebuild_ms),
           *std::max_element(rebuild_ms.begin(), rebuild_ms.end()), polygons);
    return DONE;
}

} // namespace

bool view_write_picture(const char *path, int width, int height)
{
    std::vector<unsigned char> rgb((size_t)width * height * 3);
    glFinish();
    read_frame_rgb(width, height, rgb.data());
    if (!write_png_rgb(path, rgb.data(), width, height)) {
        fprintf(stderr, "Can't write '%.900s'\n", path);
        return false;
    }
    return true;
}

bool view_ground_command(const char *name)
{
    return strcmp(name, "ground") == 0 || strcmp(name, "ground-bench") == 0;
}

int view_ground(int argc, char **argv)
{
    GroundOptions o;
    if (!parse(argc, argv, &o)) {
        fputs(VIEW_GROUND_USAGE, stderr);
        return USAGE;
    }
    install_new_handler();
    data_set_log_name("ruttmoor-view.log");
    if (!data_check_game_data(GAME_DATA_DIGEST)) {
        fprintf(stderr, "Can't find game data\n");
        return FAILED;
    }
    settings_reset();
    apply_graphics_preset(PRESET_COMPATIBILITY);
    apply_settings(o);
    GameWindow *window = vrak_open_gl_window("ruttmoor-view", o.width, o.height, 24, 8, 24, 0, 0);
    if (!window) {
        fprintf(stderr, "Can't open a window with a GL context (is DISPLAY set?)\n");
        return FAILED;
    }
    int w, h;
    vrak_begin_frame(window, &w, &h);
    probe_gl_capabilities();
    init_render_flags();
    set_start_gl_state(false);
    int status = FAILED;
    if (!load_track(o.track.c_str())) {
        fprintf(stderr, "Can't load track '%.900s'\n", o.track.c_str());
    } else {
        scene_track_loaded();
        if (!terrain_render_info().method)
            fprintf(stderr, "Can't set up the ground's textures\n");
        else if (!o.bench)
            status = picture(window, o);
        else {
            // The ground and sky alone, unless the track's objects are asked for.
            if (!o.objects)
                track_free_objects();
            status = bench(window, o);
        }
        scene_track_freed();
        free_track();
    }
    destroy_shader_programs();
    free_texture_lists();
    vrak_close_gl_window(window);
    vrak_log(nullptr);
    return status;
}
