// ruttmoor-scene: a race set up and stepped as the game does it, drawn with the
// game's own scene from a rider's eyes into a window, for pictures and for timing
// the frame. Run it under Xvfb for a window of its own.
//
//   ruttmoor-scene TRACK [options]
//     --lineup CODES      lineup codes for slots 0, 1, ... (default "2": one computer
//                         rider); 1 is a rider driven here (who stands still)
//     --laps N            race length (default 3)
//     --skill N           computer riders' line file, 0..2 (default 1)
//     --play DEMO         play a demo back in the race (its riders are replayed)
//     --record            record the race as the default demo
//     --follow SLOT       whose eyes the camera is in (default: the driven slot)
//     --place N           the eyes of the rider N-th in the running order instead
//     --look YAW,PITCH    turn the camera from the rider's view, degrees (left, up)
//     --chase             the chase view instead: from behind and above the bike
//                         ("3rd Person Distance" and "3rd Person Height")
//     --chase-distance FT the chase view from FT behind the rider, a third of it up
//     --roost N           "Roost Density", 0..1000 (default: the setting's default)
//     --erode E           terrain erosion, 0..100 (default 0)
//     --size WxH          window size (default 1024x768)
//     --fov DEGREES       "Field Of View" (default: the setting's default)
//     --shot WHEN         a picture at WHEN (repeatable): seconds of race clock, or
//                         "drop+S" after the gate drops, or "finish+S" after the
//                         leader finished (the race runs until then)
//     --out PREFIX        pictures are PREFIX-1.png, PREFIX-2.png, ... (default "scene")
//     --bench FROM,TO     draw a frame every 1/30 s of race time from FROM to TO
//                         (same forms as --shot) and report the frame times
//     --preset NAME       the graphics preset: compatibility (the default),
//                         high-fps, normal or high-detail
//     --flares on|off     "Enable Lens Flares" (default: the settings' default)
//     --reflections on|off "Reflections" (default: the preset's)
//     --shaders on|off    "Use Shader Programs" (default: the settings' default)
//     --hide-rider        "Hide 1st Person Rider" (the own rider is not drawn)
//     --pile              a pile-up: at the start every rider is put down on one spot
//                         behind the grid, facing its middle, wheels across the
//                         neighbours' (bench it before the drop, "--bench 2,10")
//     --report            the render statistics of each picture
//
// Output: "shot N t=S file=F ... particles=P" per picture (P roost particles in flight),
// with --report "stats racers=R statues=S
// billboards=B texture_changes=T shader_changes=C model_polygons=P"; with --bench
// "frames N median_ms M p95_ms P worst_ms W cpu_median_ms C terrain=T% models=M%
// billboards=B% rest=R%" (a frame is the drawing, the wait for the driver and the
// simulation of 1/60 s of race; C is the process's CPU time for it, all threads, which a
// busy machine distorts less than the wall time; the shares are of the drawing time of
// every fourth frame, drawn apart for it with each part timed between glFinish calls),
// then "split sim_ms S draw_ms D wait_ms W" (medians: the game steps of 1/60 s of race,
// handing the frame to GL, and glFinish with the buffer swap).
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "autopilot/pilot.h"
#include "core/datafile.h"
#include "core/discovery.h"
#include "core/image.h"
#include "core/intern.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/settings.h"
#include "data_digests.h"
#include "platform/vrak.h"
#include "race/demo.h"
#include "race/order.h"
#include "race/race.h"
#include "race/race_observer.h"
#include "render/gl_setup.h"
#include "render/model.h"
#include "render/racer_graphics.h"
#include "render/render_stats.h"
#include "render/render_values.h"
#include "render/scene.h"
#include "render/scene_objects.h"
#include "render/scene_racers.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "sim/racer.h"
#include "sim/racer_pose.h"
#include "sim/world.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

const char USAGE[] =
    "usage: ruttmoor-scene TRACK [--lineup CODES] [--laps N] [--skill N] [--play DEMO]\n"
    "       [--record] [--follow SLOT] [--place N] [--look YAW,PITCH] [--size WxH]\n"
    "       [--fov DEGREES] [--shot WHEN]... [--out PREFIX] [--bench FROM,TO]\n"
    "       [--flares on|off] [--shaders on|off] [--reflections on|off] [--hide-rider]\n"
    "       [--chase] [--preset NAME]\n"
    "       [--chase-distance FT] [--roost N] [--erode E] [--pile] [--report]\n";

// A moment of the race: seconds of race clock, after the drop, or after the finish.
struct When {
    enum { CLOCK, DROP, FINISH } base = CLOCK;
    double seconds = 0;
};

struct Options {
    const char *track = nullptr;
    int lineup[RACER_SLOTS] = {};
    int laps = 3, skill = 1, follow = -1, place = 0;
    const char *play = nullptr;
    bool record = false, report = false, hide_rider = false, chase = false, pile = false;
    double yaw = 0, pitch = 0;
    int width = 1024, height = 768;
    std::vector<When> shots;
    bool bench = false;
    When bench_from, bench_to;
    const char *out = "scene";
    const char *preset = nullptr;
    int flares = -1, shaders = -1, reflections = -1;
    double fov = 0;
    double chase_distance = 0; // ft behind the rider for the chase view; 0: the settings'
    int roost = -1;            // "Roost Density"; -1: the setting's default
    double erode = 0;
};

bool parse_when(const char *text, When *w)
{
    const char *number = text;
    if (strncmp(text, "drop+", 5) == 0)
        w->base = When::DROP, number += 5;
    else if (strncmp(text, "finish+", 7) == 0)
        w->base = When::FINISH, number += 7;
    char *end;
    w->seconds = strtod(number, &end);
    return end != number && !*end && std::isfinite(w->seconds) && w->seconds >= 0 &&
           w->seconds < 36000;
}

bool on_off(const char *text, int *out)
{
    if (strcmp(text, "on") != 0 && strcmp(text, "off") != 0)
        return false;
    *out = strcmp(text, "on") == 0;
    return true;
}

bool parse(int argc, char **argv, Options *o)
{
    if (argc < 2 || argv[1][0] == '-')
        return false;
    o->track = argv[1];
    o->lineup[0] = LINEUP_AUTO_PILOT;
    for (int i = 2; i < argc; i++) {
        const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool flag = strcmp(a, "--record") == 0 || strcmp(a, "--report") == 0 ||
                    strcmp(a, "--hide-rider") == 0 || strcmp(a, "--chase") == 0 ||
                    strcmp(a, "--pile") == 0;
        if (!flag && !v)
            return false;
        if (!flag)
            i++;
        if (strcmp(a, "--record") == 0) {
            o->record = true;
        } else if (strcmp(a, "--report") == 0) {
            o->report = true;
        } else if (strcmp(a, "--hide-rider") == 0) {
            o->hide_rider = true;
        } else if (strcmp(a, "--chase") == 0) {
            o->chase = true;
        } else if (strcmp(a, "--pile") == 0) {
            o->pile = true;
        } else if (strcmp(a, "--preset") == 0) {
            o->preset = v;
        } else if (strcmp(a, "--lineup") == 0) {
            std::fill(o->lineup, o->lineup + RACER_SLOTS, 0);
            int slot = 0;
            for (const char *p = v; *p && slot < RACER_SLOTS; slot++) {
                char *end;
                long code = strtol(p, &end, 10);
                if (end == p || code < 0 || code > 1000 + 999)
                    return false;
                o->lineup[slot] = (int)code;
                p = *end == ',' ? end + 1 : end;
                if (*end && *end != ',')
                    return false;
            }
        } else if (strcmp(a, "--laps") == 0) {
            o->laps = atoi(v);
            if (o->laps < 1 || o->laps > 1000)
                return false;
        } else if (strcmp(a, "--skill") == 0) {
            o->skill = std::clamp(atoi(v), 0, 2);
        } else if (strcmp(a, "--play") == 0) {
            o->play = v;
        } else if (strcmp(a, "--follow") == 0) {
            o->follow = atoi(v);
            if (o->follow < 0 || o->follow >= RACER_SLOTS)
                return false;
        } else if (strcmp(a, "--place") == 0) {
            o->place = atoi(v);
            if (o->place < 1 || o->place > RACER_SLOTS)
                return false;
        } else if (strcmp(a, "--chase-distance") == 0) {
            o->chase = true;
            o->chase_distance = atof(v);
            if (!(o->chase_distance >= 1 && o->chase_distance <= 500))
                return false;
        } else if (strcmp(a, "--roost") == 0) {
            o->roost = atoi(v);
            if (o->roost < 0 || o->roost > 1000)
                return false;
        } else if (strcmp(a, "--erode") == 0) {
            o->erode = atof(v);
            if (!(o->erode >= 0 && o->erode <= 100))
                return false;
        } else if (strcmp(a, "--look") == 0) {
            if (sscanf(v, "%lf,%lf", &o->yaw, &o->pitch) != 2)
                return false;
        } else if (strcmp(a, "--size") == 0) {
            if (sscanf(v, "%dx%d", &o->width, &o->height) != 2 || o->width < 16 || o->height < 16 ||
                o->width > 4096 || o->height > 4096)
                return false;
        } else if (strcmp(a, "--fov") == 0) {
            o->fov = atof(v);
            if (!(o->fov >= 10 && o->fov <= 170))
                return false;
        } else if (strcmp(a, "--shot") == 0) {
            When w;
            if (!parse_when(v, &w))
                return false;
            o->shots.push_back(w);
        } else if (strcmp(a, "--out") == 0) {
            o->out = v;
        } else if (strcmp(a, "--bench") == 0) {
            std::string text = v;
            size_t comma = text.find(',');
            if (comma == std::string::npos ||
                !parse_when(text.substr(0, comma).c_str(), &o->bench_from) ||
                !parse_when(text.substr(comma + 1).c_str(), &o->bench_to))
                return false;
            o->bench = true;
        } else if (strcmp(a, "--reflections") == 0) {
            if (!on_off(v, &o->reflections))
                return false;
        } else if (strcmp(a, "--flares") == 0) {
            if (!on_off(v, &o->flares))
                return false;
        } else if (strcmp(a, "--shaders") == 0) {
            if (!on_off(v, &o->shaders))
                return false;
        } else {
            return false;
        }
    }
    return !o->shots.empty() || o->bench;
}

// The race frame a moment stands for; -1 while it is not known yet (the finish).
int32_t frame_of(const When &w)
{
    const RaceState &race = race_state();
    int32_t base = 0;
    if (w.base == When::DROP)
        base = race.start_frame;
    if (w.base == When::FINISH) {
        if (race.order_count <= 0 || !race.racers[race.order[0].slot] ||
            !racer_flagged(race.racers[race.order[0].slot]))
            return -1;
        static int32_t finished_at = -1;
        if (finished_at < 0)
            finished_at = race.frame;
        base = finished_at;
    }
    return base + (int32_t)std::lround(w.seconds / TICK);
}

// Steps the race to a moment; false when it cannot get there (the race stopped, or
// the leader never finishes within an hour of racing).
bool run_until(const When &w)
{
    for (int guard = 0; guard < 3600 * TICK_RATE; guard++) {
        const RaceState &race = race_state();
        if (race.stopped)
            return false;
        int32_t target = frame_of(w);
        if (target >= 0 && race.frame >= target)
            return true;
        game_step();
    }
    return false;
}

// The field after a pile-up: every racer put down on rings round one spot 12 ft
// behind the middle of the grid (clear of the starting gates), six on the inner
// ring of 5 ft and the rest on the outer one of 9 ft, each facing the middle, so
// that its wheels lie across its neighbours'. The bikes shove each other apart
// and fall into a heap that stays in contact, held by their brakes on the grid.
void crowd_racers()
{
    const RaceState &race = race_state();
    std::vector<int> slots;
    double cx = 0, cz = 0, bx = 0, bz = 0;
    for (int slot = 0; slot < RACER_SLOTS; slot++) {
        if (!race.racers[slot])
            continue;
        double x, z, heading;
        race_grid_position(slot, &x, &z, &heading);
        cx += x, cz += z;
        // The grid faces along its heading: forward is (-sin, -cos).
        bx += std::sin(heading), bz += std::cos(heading);
        slots.push_back(slot);
    }
    if (slots.empty())
        return;
    double n = (double)slots.size(), len = std::hypot(bx, bz);
    cx /= n, cz /= n;
    if (len > 1e-6)
        cx += 12 * bx / len, cz += 12 * bz / len;
    const Terrain *t = track_terrain();
    int outer = std::max((int)slots.size() - 6, 1);
    for (size_t i = 0; i < slots.size(); i++) {
        Racer *r = race_racer_to_ride(slots[i]);
        if (!r || !t)
            continue;
        bool inner = i < 6;
        int count = inner ? 6 : outer, place = inner ? (int)i : (int)i - 6;
        double radius = inner ? 5.0 : 9.0;
        double angle = 2 * M_PI * place / count + (inner ? 0 : 0.3);
        double x = cx + radius * std::cos(angle), z = cz + radius * std::sin(angle);
        // Placing turns the design pose, as the grid does.
        reset_racer_physics(r);
        place_racer(r, t, x, terrain_cell_height(t, x, z), z, std::atan2(x - cx, z - cz));
    }
}

// The rider whose eyes the camera is in.
int followed(const Options &o)
{
    const RaceState &race = race_state();
    if (o.place > 0 && o.place <= race.order_count)
        return race.order[o.place - 1].slot;
    return o.follow >= 0 ? o.follow : race.local_slot;
}

// The chase view: from behind the bike's heading and above its frame, looking at
// the frame; the settings' distance and height, or DISTANCE ft back and a third of
// it up when given.
bool chase_camera(int slot, double distance, SceneCamera *camera)
{
    const RaceState &race = race_state();
    const Racer *r = slot >= 0 && slot < RACER_SLOTS ? race.racers[slot] : nullptr;
    if (!r)
        return false;
    const Settings &s = settings();
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
    // The frame's back direction (its z axis) on the level.
    double bx = R[2], bz = R[10], len = std::hypot(bx, bz);
    if (!(len > 1e-6))
        bx = 0, bz = 1, len = 1;
    double d = distance > 0 ? distance : s.third_person_distance.value;
    double up = distance > 0 ? distance / 3 : s.third_person_height.value;
    float eye[3] = {(float)(p[0] + d * bx / len), (float)(p[1] + up), (float)(p[2] + d * bz / len)};
    float target[3] = {(float)p[0], (float)p[1] + (distance > 0 ? 1.0f : 0.0f), (float)p[2]};
    scene_look_at(camera, eye, target);
    for (int k = 0; k < 3; k++)
        camera->eye[k] = eye[k];
    camera->fov = (float)s.fov.value;
    return true;
}

// The followed rider's first-person view turned by --look, or the chase view.
void draw(GameWindow *window, const Options &o, int *width, int *height)
{
    // What the game's loop does once a frame for the ground that ruts changed.
    terrain_frame_refresh();
    vrak_begin_frame(window, width, height);
    int slot = followed(o);
    const Settings &s = settings();
    double eye[3];
    SceneCamera camera;
    if (o.chase) {
        if (chase_camera(slot, o.chase_distance, &camera)) {
            draw_scene(camera, *width, *height);
            render_stats_end_frame();
        }
        return;
    }
    if (!first_person_camera(slot, s.first_person_height.value, s.first_person_angle.value, eye,
                             camera.rotation))
        return;
    // Yaw about the world's vertical, then pitch about the camera's own right axis.
    double yaw = o.yaw * M_PI / 180, pitch = o.pitch * M_PI / 180;
    float *R = camera.rotation;
    for (int col = 0; col < 3; col++) {
        double x = R[col], z = R[6 + col];
        R[col] = (float)(x * std::cos(yaw) + z * std::sin(yaw));
        R[6 + col] = (float)(-x * std::sin(yaw) + z * std::cos(yaw));
    }
    for (int row = 0; row < 3; row++) {
        double y = R[3 * row + 1], z = R[3 * row + 2];
        R[3 * row + 1] = (float)(y * std::cos(pitch) + z * std::sin(pitch));
        R[3 * row + 2] = (float)(-y * std::sin(pitch) + z * std::cos(pitch));
    }
    for (int k = 0; k < 3; k++)
        camera.eye[k] = (float)eye[k];
    camera.fov = (float)s.fov.value;
    camera.viewer = slot;
    draw_scene(camera, *width, *height);
    render_stats_end_frame();
}

bool save_frame(const std::string &path, int width, int height)
{
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    read_frame_rgb(width, height, rgb.data());
    return write_png_rgb(path.c_str(), rgb.data(), width, height);
}

// The render statistics of the last frame drawn, as the HUD shows them, and what
// the scene's objects drew.
void report_stats()
{
    const SceneObjectStats &s = scene_object_stats();
    printf("stats racers=%d statues=%d billboards=%ld texture_changes=%ld shader_changes=%ld "
           "model_polygons=%ld ground_polygons=%ld decals=%ld\n",
           s.racers, s.statues, render_stat(STAT_BILLBOARDS).last,
           render_stat(STAT_TEXTURE_CHANGES).last, render_stat(STAT_SHADER_CHANGES).last,
           render_stat(STAT_MODEL_POLYGONS).last, render_stat(STAT_GROUND_POLYGONS).last,
           render_stat(STAT_DECALS).last);
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// A frame every 1/30 s of race time; each frame is timed with the game steps of
// 1/60 s of race, what the game runs between two frames at 60 frames a second (the
// steps of the other 1/60 s are run untimed).
int bench(GameWindow *window, const Options &o)
{
    if (!run_until(o.bench_from))
        return EXIT_FAILED;
    std::vector<double> frames, cpu, sim, drawing, wait;
    ScenePartTimes sum = {};
    double drawn = 0;
    const int32_t step = TICK_RATE / 30, timed_steps = TICK_RATE / 60;
    for (int count = 0;; count++) {
        int32_t end = frame_of(o.bench_to);
        if (end >= 0 && race_state().frame >= end)
            break;
        // Every fourth frame times the scene's parts, each between glFinish calls,
        // which keeps the driver from overlapping them: it counts for the shares only.
        if (count % 4 == 3) {
            int w, h;
            scene_set_profiling(true);
            auto t0 = std::chrono::steady_clock::now();
            draw(window, o, &w, &h);
            gl_finish();
            drawn += ms_since(t0);
            vrak_end_frame(window);
            scene_set_profiling(false);
            const ScenePartTimes &p = scene_part_times();
            sum.terrain += p.terrain;
            sum.models += p.models;
            sum.billboards += p.billboards;
            for (int k = 0; k < step; k++)
                game_step();
            continue;
        }
        auto t0 = std::chrono::steady_clock::now();
        std::clock_t c0 = std::clock();
        int w, h;
        draw(window, o, &w, &h);
        double d = ms_since(t0);
        auto t1 = std::chrono::steady_clock::now();
        gl_finish();
        vrak_end_frame(window);
        double wt = ms_since(t1);
        auto t2 = std::chrono::steady_clock::now();
        for (int k = 0; k < timed_steps; k++)
            game_step();
        double st = ms_since(t2);
        frames.push_back(d + wt + st);
        drawing.push_back(d);
        wait.push_back(wt);
        sim.push_back(st);
        cpu.push_back(1000.0 * (double)(std::clock() - c0) / CLOCKS_PER_SEC);
        for (int k = timed_steps; k < step; k++)
            game_step();
        if (race_state().stopped || frames.size() > 100000)
            break;
    }
    if (frames.empty() || drawn <= 0)
        return EXIT_FAILED;
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2], worst = sorted.back();
    double p95 = sorted[std::min(sorted.size() - 1, (size_t)std::ceil(0.95 * sorted.size()) - 1)];
    double rest = drawn - sum.terrain - sum.models - sum.billboards;
    printf("frames %zu median_ms %.2f p95_ms %.2f worst_ms %.2f cpu_median_ms %.2f terrain=%.0f%% "
           "models=%.0f%% billboards=%.0f%% rest=%.0f%%\n",
           frames.size(), median, p95, worst, median_of(cpu), 100 * sum.terrain / drawn,
           100 * sum.models / drawn, 100 * sum.billboards / drawn, 100 * rest / drawn);
    printf("split sim_ms %.2f draw_ms %.2f wait_ms %.2f\n", median_of(sim), median_of(drawing),
           median_of(wait));
    report_stats();
    return EXIT_OK;
}

RaceConfig scene_race(const Options &o)
{
    RaceConfig c;
    c.track = intern_string(o.track);
    c.lineup = o.lineup;
    c.laps = o.laps;
    c.skill = o.skill;
    c.record_demo = o.record;
    c.play_demo = o.play != nullptr;
    c.roost_limit = startup_options().roost_limit;
    c.erode = o.erode;
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    install_new_handler();
    data_set_log_name("ruttmoor-scene.log");
    if (!data_check_game_data(GAME_DATA_DIGEST)) {
        fprintf(stderr, "Can't find game data\n");
        return EXIT_FAILED;
    }
    data_check_fixed_files(FIXED_FILE_DIGEST);
    settings_reset();
    apply_graphics_preset(PRESET_COMPATIBILITY);
    if (o.preset) {
        static const char *const names[PRESET_COUNT] = {"compatibility", "high-fps", "normal",
                                                        "high-detail"};
        int p = 0;
        while (p < PRESET_COUNT && strcmp(names[p], o.preset) != 0)
            p++;
        if (p == PRESET_COUNT) {
            fprintf(stderr,
                    "Unknown preset '%.100s' (compatibility, high-fps, normal, "
                    "high-detail)\n",
                    o.preset);
            return EXIT_USAGE;
        }
        apply_graphics_preset((GraphicsPreset)p);
    }
    if (o.flares >= 0)
        settings_edit().lens_flare.selected = o.flares;
    if (o.reflections >= 0)
        settings_edit().reflections.selected = o.reflections;
    if (o.shaders >= 0)
        settings_edit().use_shader.selected = o.shaders;
    settings_edit().hide_rider.selected = o.hide_rider;
    if (o.fov > 0)
        settings_edit().fov.value = o.fov;
    if (o.roost >= 0)
        settings_edit().roost_density.value = o.roost;
    derive_render_values();
    derive_roost_limit();
    discover_tracks_and_demos();

    GameWindow *window = vrak_open_gl_window("ruttmoor-scene", o.width, o.height, 24, 8, 24, 0, 0);
    if (!window) {
        fprintf(stderr, "Can't open a window with a GL context (is DISPLAY set?)\n");
        return EXIT_FAILED;
    }
    probe_gl_capabilities();
    init_render_flags();
    set_start_gl_state(false);
    set_model_display_lists(true);
    load_fonts();
    create_physics_world();
    race_clear_slots();

    int status = EXIT_FAILED;
    const char *demo_track = nullptr;
    if (!pilot_install() || !scene_observe_races()) {
        fprintf(stderr, "Can't set up the race: %.900s\n", race_observer_failure());
    } else if (o.play && !open_demo_file(o.play, &demo_track)) {
        fprintf(stderr, "Can't play demo '%.900s'\n", o.play);
    } else if (!new_race(scene_race(o))) {
        fprintf(stderr, "Can't start a race on '%.900s'\n", o.track);
    } else {
        race_set_track_loaded(true);
        status = EXIT_OK;
        if (o.pile)
            crowd_racers();
        for (size_t i = 0; i < o.shots.size() && status == EXIT_OK; i++) {
            if (!run_until(o.shots[i])) {
                fprintf(stderr, "The race never reached shot %zu\n", i + 1);
                status = EXIT_FAILED;
                break;
            }
            int w, h;
            // The ground's textures fill in over the first frames at a new place, and
            // the ruts of a long race are lit and drawn in before the picture.
            terrain_refresh_stale(track_terrain(), -1);
            rebuild_split_radii(-1);
            for (int pass = 0; pass < 8 || (pass < 2000 && !terrain_textures_complete()); pass++)
                draw(window, o, &w, &h);
            std::string path = std::string(o.out) + "-" + std::to_string(i + 1) + ".png";
            if (!save_frame(path, w, h)) {
                fprintf(stderr, "Can't write %s\n", path.c_str());
                status = EXIT_FAILED;
            }
            vrak_end_frame(window);
            const RaceState &race = race_state();
            int slot = followed(o);
            const Racer *r = slot >= 0 && slot < RACER_SLOTS ? race.racers[slot] : nullptr;
            const dReal *p = r ? dBodyGetPosition(r->bodies[BODY_FRAME]) : nullptr;
            printf("shot %zu t=%.3f drop=%.3f file=%s rider=%d at=%.1f,%.1f,%.1f gates=%d "
                   "particles=%d\n",
                   i + 1, race.frame * TICK, race.start_frame * TICK, path.c_str(), slot,
                   p ? p[0] : 0.0, p ? p[1] : 0.0, p ? p[2] : 0.0, r ? r->gates.gates_passed : 0,
                   particles_in_flight());
            if (o.report)
                report_stats();
        }
        if (status == EXIT_OK && o.bench)
            status = bench(window, o);
    }
    free_racers();
    race_free_track();
    close_demo_file();
    free_demo_data();
    destroy_physics_world();
    racer_graphics_set_loaders(nullptr);
    free_all_models();
    destroy_shader_programs();
    vrak_close_gl_window(window);
    free_texture_lists();
    vrak_log(nullptr);
    return status;
}
