// ruttmoor-view: the model viewer for developers and artists. It draws one model,
// or whole racers posed by the game's own simulation, with the game's own drawing
// code into a window (off screen under Xvfb) and writes the picture as a PNG.
// Other checks read its pictures: keep the command line stable.
//
//   ruttmoor-view model NAME [--texture TEX] [COMMON]
//       one model file (for example @crf450v2013_frame.vm) with the texture
//       that goes with it (guessed from the name unless given); a skinned model
//       in its rest pose
//   ruttmoor-view racer [--bike NAME]... [--pose POSE | --script FILE --at S]
//       [--livery TEX] [--wheels TEX] [--rider TEX] [--helmet TEX] [--plate TEXT]
//       [--mode outside|own|own-hidden] [COMMON]
//       racers (one per --bike, side by side 5 ft apart; default crf450(2013))
//       ridden on flat ground by a control script and drawn as they are at S
//       seconds. POSE is one of the built-in rides (view_poses.cpp): rest (stopped,
//       a foot down), ride, lean (full lean in a turn), wheelie, crash (mid-crash)
//   ruttmoor-view ground ... | ground-bench ...
//       a track's ground and sky from a fixed camera, and the ground's frame time
//       round a lap (view_ground.cpp gives the command line)
//   ruttmoor-view load-all
//       loads every model of the game data (with its levels of detail and display
//       lists) and prints "models=N parts=N triangles=N model_kb=K seconds=S
//       rss_kb=K" (model_kb: the cache's arrays; rss_kb: the whole process)
//   COMMON: --out FILE.png (required) --size WxH (800x600)
//       --angle YAW[,PITCH] degrees: where the camera stands round the subject, 0
//       on its right (+x), 90 in front, 180 on its left, 270 behind; pitch above
//       the horizon (default 12)
//       --distance FT (default: the subject fills the picture) --fov DEG (40)
//       --lod-distance FT  pretend the eye is this far away when choosing levels of
//                          detail (default: the real distance)
//       --shaders on|off (on: the shader programs when the driver runs them)
//       --report  also prints "racers=N models=N triangles=N model_kb=K rss_kb=K"
//                 once the racers are loaded and drawn
//
// Exit status: 0 picture written, 1 the data, a model or the window failed, 2 bad
// usage.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "core/datafile.h"
#include "core/image.h"
#include "core/memory.h"
#include "core/settings.h"
#include "data_digests.h"
#include "platform/vrak.h"
#include "race/race_observer.h"
#include "render/gl_setup.h"
#include "render/model.h"
#include "render/racer_draw.h"
#include "render/racer_graphics.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "sim/catalogue.h"
#include "sim/racer_body.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "tools/sim_tool.h"
#include "tools/view_ground.h"
#include "tools/view_poses.h"
#include "track/terrain.h"

namespace
{

const char *const USAGE =
    "usage: ruttmoor-view model NAME [--texture TEX] [COMMON]\n"
    "       ruttmoor-view racer [--bike NAME]... [--pose rest|ride|lean|wheelie|crash |\n"
    "                     --script FILE --at SECONDS] [--livery TEX] [--wheels TEX]\n"
    "                     [--rider TEX] [--helmet TEX] [--plate TEXT]\n"
    "                     [--mode outside|own|own-hidden] [COMMON]\n"
    "       ruttmoor-view load-all\n"
    "COMMON: --out FILE.png [--size WxH] [--angle YAW[,PITCH]] [--distance FT]\n"
    "        [--fov DEG] [--lod-distance FT] [--shaders on|off] [--report]\n" VIEW_GROUND_USAGE;

struct Options {
    bool racer = false, load_all = false, report = false;
    std::string model, texture;
    std::vector<std::string> bikes;
    std::string pose = "ride", script;
    double at = -1;
    const char *livery = nullptr, *wheels = nullptr, *rider = nullptr, *helmet = nullptr;
    std::string plate = "7";
    RacerDrawMode mode = RACER_OUTSIDE;
    std::string out;
    int width = 800, height = 600;
    double yaw = 0, pitch = 12, distance = 0, fov = 40, lod_distance = 0;
    bool shaders = true;
};

bool number(const char *t, double lo, double hi, double *out)
{
    char *end;
    *out = strtod(t, &end);
    return end != t && *end == '\0' && std::isfinite(*out) && *out >= lo && *out <= hi;
}

bool parse(int argc, char **argv, Options *o)
{
    if (argc < 2)
        return false;
    int i = 2;
    if (strcmp(argv[1], "model") == 0) {
        if (argc < 3 || argv[2][0] == '-')
            return false;
        o->model = argv[2];
        i = 3;
    } else if (strcmp(argv[1], "racer") == 0) {
        o->racer = true;
    } else if (strcmp(argv[1], "load-all") == 0 && argc == 2) {
        o->load_all = true;
        return true;
    } else {
        return false;
    }
    for (; i < argc; i++) {
        const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(a, "--report") == 0) {
            o->report = true;
            continue;
        }
        if (!v)
            return false;
        i++;
        double x;
        if (strcmp(a, "--out") == 0) {
            o->out = v;
        } else if (strcmp(a, "--size") == 0) {
            if (sscanf(v, "%dx%d", &o->width, &o->height) != 2 || o->width < 16 || o->height < 16 ||
                o->width > 4096 || o->height > 4096)
                return false;
        } else if (strcmp(a, "--angle") == 0) {
            char *end;
            o->yaw = strtod(v, &end);
            if (end == v || !std::isfinite(o->yaw))
                return false;
            if (*end == ',' && !number(end + 1, -89, 89, &o->pitch))
                return false;
            if (*end != ',' && *end != '\0')
                return false;
        } else if (strcmp(a, "--distance") == 0) {
            if (!number(v, 0.5, 10000, &o->distance))
                return false;
        } else if (strcmp(a, "--lod-distance") == 0) {
            if (!number(v, 0, 100000, &o->lod_distance))
                return false;
        } else if (strcmp(a, "--fov") == 0) {
            if (!number(v, 5, 150, &o->fov))
                return false;
        } else if (strcmp(a, "--shaders") == 0) {
            if (strcmp(v, "on") != 0 && strcmp(v, "off") != 0)
                return false;
            o->shaders = strcmp(v, "on") == 0;
        } else if (strcmp(a, "--texture") == 0 && !o->racer) {
            o->texture = v;
        } else if (!o->racer) {
            return false;
        } else if (strcmp(a, "--bike") == 0) {
            o->bikes.push_back(v);
        } else if (strcmp(a, "--pose") == 0) {
            o->pose = v;
        } else if (strcmp(a, "--script") == 0) {
            o->script = v;
        } else if (strcmp(a, "--at") == 0) {
            if (!number(v, 0, 3600, &x))
                return false;
            o->at = x;
        } else if (strcmp(a, "--livery") == 0) {
            o->livery = v;
        } else if (strcmp(a, "--wheels") == 0) {
            o->wheels = v;
        } else if (strcmp(a, "--rider") == 0) {
            o->rider = v;
        } else if (strcmp(a, "--helmet") == 0) {
            o->helmet = v;
        } else if (strcmp(a, "--plate") == 0) {
            o->plate = v;
        } else if (strcmp(a, "--mode") == 0) {
            if (strcmp(v, "outside") == 0)
                o->mode = RACER_OUTSIDE;
            else if (strcmp(v, "own") == 0)
                o->mode = RACER_OWN_SHOWN;
            else if (strcmp(v, "own-hidden") == 0)
                o->mode = RACER_OWN_HIDDEN;
            else
                return false;
        } else {
            return false;
        }
    }
    if (o->bikes.empty())
        o->bikes.push_back("crf450(2013)");
    return !o->out.empty() && (o->script.empty() || o->at >= 0);
}

// The texture a model file goes with, from its name: a bike part takes its stem's
// livery, the wheels, rider and helmet their default sets, anything else the
// texture of its own name.
std::string guess_texture(const std::string &model)
{
    std::string base = model;
    size_t lod = base.find("_lod");
    if (lod != std::string::npos)
        base = base.substr(0, lod) + ".vm";
    static const char *const suffixes[] = {"_frame.vm",       "_side_plates.vm", "_fork_upper.vm",
                                           "_front_plate.vm", "_fork_lower.vm",  "_swingarm.vm"};
    for (const char *s : suffixes) {
        size_t n = strlen(s);
        if (base.size() > n && base.compare(base.size() - n, n, s) == 0)
            return base.substr(0, base.size() - n) + ".png";
    }
    if (base.find("wheel") != std::string::npos)
        return "@wheels.png";
    if (base.find("rider_head") != std::string::npos)
        return "@rider_head.png";
    if (base.find("rider_") != std::string::npos)
        return "@rider_body.png";
    std::string stem = base.substr(0, base.rfind('.'));
    std::string png = stem + ".png";
    DataFile *f = data_open(png.c_str(), "rb");
    if (f) {
        data_close(f);
        return png;
    }
    return stem + ".ppm";
}

// The camera: where it stands and its axes (columns of a rotation).
struct Camera {
    double eye[3];
    double R[9]; // row by row; columns right, up, back
};

Camera look_at(const double target[3], double yaw_deg, double pitch_deg, double distance)
{
    double yaw = yaw_deg * M_PI / 180, pitch = pitch_deg * M_PI / 180;
    // From the target toward the camera: yaw 0 on +x, 90 toward -z (the front).
    double back[3] = {std::cos(pitch) * std::cos(yaw), std::sin(pitch),
                      -std::cos(pitch) * std::sin(yaw)};
    Camera c;
    for (int k = 0; k < 3; k++)
        c.eye[k] = target[k] + back[k] * distance;
    double up0[3] = {0, 1, 0};
    double right[3] = {up0[1] * back[2] - up0[2] * back[1], up0[2] * back[0] - up0[0] * back[2],
                       up0[0] * back[1] - up0[1] * back[0]};
    double rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    for (double &v : right)
        v /= rl;
    double up[3] = {back[1] * right[2] - back[2] * right[1],
                    back[2] * right[0] - back[0] * right[2],
                    back[0] * right[1] - back[1] * right[0]};
    for (int row = 0; row < 3; row++) {
        c.R[row * 3 + 0] = right[row];
        c.R[row * 3 + 1] = up[row];
        c.R[row * 3 + 2] = back[row];
    }
    return c;
}

// The scene's lighting: the sun from the front left, high; a fair share of ambient.
const float SUN[4] = {-0.45f, 0.8f, -0.4f, 0};
const float SUN_COLOUR[4] = {0.85f, 0.83f, 0.78f, 1};
const float AMBIENT[3] = {0.42f, 0.42f, 0.45f};
const float GLOBAL_AMBIENT[3] = {0.18f, 0.18f, 0.2f};

void begin_picture(const Options &o, const Camera &c, const double target[3])
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0.55f, 0.68f, 0.82f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_projection(o.width, o.height, o.fov);
    // Model-view: the camera's rotation turned round, then the eye moved to 0.
    double m[16] = {};
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            m[col * 4 + row] = c.R[col * 3 + row];
    }
    m[15] = 1;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
    if (render_flags().use_shaders) {
        float env[9];
        for (int k = 0; k < 9; k++)
            env[k] = (float)c.R[k];
        set_env_matrix(env);
    }
    glTranslated(-c.eye[0], -c.eye[1], -c.eye[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);

    // A plain ground under everything, a little darker away from the middle.
    glBegin(GL_QUADS);
    for (int i = -12; i < 12; i++) {
        for (int j = -12; j < 12; j++) {
            float shade = ((i + j) & 1) ? 0.46f : 0.43f;
            glColor3f(shade * 1.05f, shade * 0.92f, shade * 0.7f);
            float x = (float)(std::floor(target[0] / 20) * 20) + i * 10.0f;
            float z = (float)(std::floor(target[2] / 20) * 20) + j * 10.0f;
            glVertex3f(x, 0, z);
            glVertex3f(x, 0, z + 10);
            glVertex3f(x + 10, 0, z + 10);
            glVertex3f(x + 10, 0, z);
        }
    }
    glEnd();

    // No fog: the programs fog by the density whether or not fog is enabled.
    glDisable(GL_FOG);
    glFogf(GL_FOG_DENSITY, 0);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    float ambient[4] = {AMBIENT[0], AMBIENT[1], AMBIENT[2], 1};
    float global[4] = {GLOBAL_AMBIENT[0], GLOBAL_AMBIENT[1], GLOBAL_AMBIENT[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_POSITION, SUN);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, SUN_COLOUR);
    glLightfv(GL_LIGHT0, GL_SPECULAR, SUN_COLOUR);
    set_model_ambient(AMBIENT, GLOBAL_AMBIENT);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    glColor4f(1, 1, 1, 1);
}

// An environment texture for the reflections: the track's sky when the data has
// one, else a made-up sky over brown ground.
unsigned environment_texture()
{
    if (unsigned tid = load_texture("@sky-env.ppm"))
        return tid;
    const int n = 64;
    std::vector<uint8_t> chain;
    for (int w = n; w >= 1; w /= 2) {
        for (int y = 0; y < w; y++) {
            for (int x = 0; x < w; x++) {
                double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / w - 0.5;
                double r = std::sqrt(dx * dx + dy * dy) * 2; // 0 straight up, 1 down
                bool sky = r < 0.5;
                double t = sky ? r / 0.5 : (r - 0.5) / 0.5;
                uint8_t px[3] = {(uint8_t)(sky ? 120 + 100 * t : 110 - 40 * t),
                                 (uint8_t)(sky ? 170 + 70 * t : 90 - 30 * t),
                                 (uint8_t)(sky ? 230 + 20 * t : 60 - 20 * t)};
                chain.insert(chain.end(), px, px + 3);
            }
        }
    }
    return upload_texture_mipmapped(chain.data(), n, n, 3);
}

// The process's resident memory in KiB, 0 when the system does not say.
long resident_kb()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "VmRSS: %ld", &kb) == 1)
            break;
    }
    fclose(f);
    return kb;
}

// Models, parts, triangles and the bytes of their arrays in the cache, levels of
// detail included.
struct CacheCount {
    long models = 0, parts = 0, triangles = 0, kb = 0;
};

CacheCount count_models()
{
    CacheCount c;
    size_t bytes = 0;
    for (const ModelPart *m : cached_models()) {
        for (const ModelPart *level = m; level; level = level->lod_next) {
            c.models++;
            for (const ModelPart *p = level; p; p = p->next) {
                c.parts++;
                c.triangles += p->triangle_count;
                bytes += sizeof *p +
                         4 * (p->positions.capacity() + p->normals.capacity() +
                              p->tangents.capacity() + p->uvs.capacity() + p->weights.capacity() +
                              p->bone_indices.capacity() + p->triangles.capacity());
            }
        }
    }
    c.kb = (long)(bytes >> 10);
    return c;
}

int load_all()
{
    VrakTime t0 = vrak_clock();
    for (const std::string &name : data_list_files()) {
        // Levels of detail come with their models.
        bool model = name.size() > 3 && name.compare(name.size() - 3, 3, ".vm") == 0;
        bool gz = name.size() > 6 && name.compare(name.size() - 6, 6, ".vm.gz") == 0;
        if ((!model && !gz) || name.find("_lod") != std::string::npos)
            continue;
        std::string data_name = "@" + name.substr(0, name.size() - (gz ? 3 : 0));
        if (!load_model(data_name.c_str()))
            fprintf(stderr, "Can't load model '%.900s'\n", data_name.c_str());
    }
    glFinish();
    double seconds = vrak_time_to_seconds(vrak_clock()) - vrak_time_to_seconds(t0);
    CacheCount c = count_models();
    printf("models=%ld parts=%ld triangles=%ld model_kb=%ld seconds=%.3f rss_kb=%ld\n", c.models,
           c.parts, c.triangles, c.kb, seconds, resident_kb());
    return EXIT_DONE;
}

bool write_picture(const Options &o)
{
    return view_write_picture(o.out.c_str(), o.width, o.height);
}

int view_model(const Options &o)
{
    ModelPart *model = load_model(o.model.c_str());
    if (!model) {
        fprintf(stderr, "Can't load model '%.900s'\n", o.model.c_str());
        return EXIT_FAILED;
    }
    std::string texture = o.texture.empty() ? guess_texture(o.model) : o.texture;
    unsigned tid = load_texture(texture.c_str());
    // Frame the model: the middle of its bounds, far enough to hold its radius.
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (const ModelPart *p = model; p; p = p->next) {
        for (int i = 0; i < p->vertex_count; i++) {
            for (int k = 0; k < 3; k++) {
                double v = p->positions[(p->bone_count ? 3 * p->vertex_count : 0) + 3 * i + k];
                lo[k] = std::min(lo[k], v);
                hi[k] = std::max(hi[k], v);
            }
        }
    }
    double centre[3], radius = 0;
    for (int k = 0; k < 3; k++) {
        centre[k] = (lo[k] + hi[k]) / 2;
        radius = std::max(radius, (hi[k] - lo[k]) / 2);
    }
    // Stand it on the ground.
    double lift = -lo[1];
    double target[3] = {centre[0], centre[1] + lift, centre[2]};
    double distance =
        o.distance > 0 ? o.distance : radius * 1.8 / std::tan(o.fov * M_PI / 360) + 0.5;
    Camera c = look_at(target, o.yaw, o.pitch, distance);
    begin_picture(o, c, target);
    double eye[3] = {c.eye[0], c.eye[1] - lift, c.eye[2]};
    double at[3] = {0, 0, 0};
    if (o.lod_distance > 0) {
        // The eye put at the given distance for the level choice only.
        eye[0] = at[0] + o.lod_distance;
        eye[1] = at[1];
        eye[2] = at[2];
    }
    set_model_eye(eye);
    glPushMatrix();
    glTranslated(0, lift, 0);
    bind_material(tid, find_normal_map(texture.c_str(), nullptr),
                  find_specular_map(texture.c_str(), nullptr));
    if (model->bone_count > 0) {
        // The rest pose: every bone where it was modelled.
        std::vector<float> centres(3 * model->bone_count, 0), rotations(9 * model->bone_count, 0);
        for (int b = 0; b < model->bone_count; b++) {
            for (int k = 0; k < 3; k++)
                rotations[9 * b + 4 * k] = 1;
        }
        draw_skinned_model(model, at, model->bone_count, centres.data(), centres.data(),
                           rotations.data());
    } else {
        draw_model(model, at);
    }
    if (model_needs_reflection(model)) {
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, environment_texture());
        bind_reflection_material(0);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        draw_model_reflection(model, c.eye, at, identity);
    }
    use_program(PROGRAM_FIXED);
    glPopMatrix();
    return write_picture(o) ? EXIT_DONE : EXIT_FAILED;
}

int view_racers(const Options &o)
{
    std::vector<ControlLine> script;
    PoseStart start;
    double at;
    if (!o.script.empty()) {
        if (!read_control_script(o.script.c_str(), &script))
            return EXIT_FAILED;
        at = o.at;
    } else if (!builtin_pose(o.pose.c_str(), &script, &start, &at)) {
        fprintf(stderr, "Unknown pose '%.200s'\n", o.pose.c_str());
        return EXIT_USAGE;
    }
    if (o.at >= 0)
        at = o.at;
    for (const std::string &b : o.bikes) {
        if (!known_bike(b.c_str()))
            return EXIT_USAGE;
    }
    Terrain flat = {};
    make_flat_terrain(&flat, 1);
    if (!create_physics_world()) {
        fprintf(stderr, "Can't start the physics world\n");
        return EXIT_FAILED;
    }
    bike_setup_reset();
    std::vector<Racer *> racers;
    const double spacing = 5;
    for (size_t i = 0; i < o.bikes.size(); i++) {
        Racer *r = create_racer(o.bikes[i].c_str(), 0, o.plate.c_str(), o.rider, o.helmet, o.livery,
                                o.wheels);
        if (!r) {
            fprintf(stderr, "Can't create the racer\n");
            return EXIT_FAILED;
        }
        apply_setup(r, true);
        start_racer(r, flat.extent / 2 + spacing * i, flat.extent / 2, start);
        racers.push_back(r);
        racer_graphics_created((int)i, r);
    }
    ride_racers(racers, &flat, script, at);
    set_racer_environment(environment_texture(), &flat);

    // Frame the racers: the box round their bodies, with room for the wheels and the
    // rider's head, arms and legs round the body centres.
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (Racer *r : racers) {
        for (int b = 0; b < RACER_BODY_COUNT; b++) {
            const dReal *p = dBodyGetPosition(r->bodies[b]);
            double reach = b == BODY_RIDER                                 ? 2.2
                           : b == BODY_FRONT_WHEEL || b == BODY_REAR_WHEEL ? 1.2
                                                                           : 0.5;
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], p[k] - reach);
                hi[k] = std::max(hi[k], p[k] + reach);
            }
        }
        for (const RacerLegPoint &leg : r->leg_points) {
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], leg.position[k] - 0.3);
                hi[k] = std::max(hi[k], leg.position[k] + 0.3);
            }
        }
    }
    double target[3], radius = 0;
    for (int k = 0; k < 3; k++) {
        target[k] = (lo[k] + hi[k]) / 2;
        radius += (hi[k] - lo[k]) * (hi[k] - lo[k]) / 4;
    }
    radius = std::sqrt(radius);
    double distance = o.distance > 0 ? o.distance : radius * 0.95 / std::tan(o.fov * M_PI / 360);
    Camera c = look_at(target, o.yaw, o.pitch, distance);
    begin_picture(o, c, target);
    for (size_t i = 0; i < racers.size(); i++) {
        double eye[3] = {c.eye[0], c.eye[1], c.eye[2]};
        if (o.lod_distance > 0) {
            const dReal *p = dBodyGetPosition(racers[i]->bodies[BODY_FRAME]);
            eye[0] = p[0] + o.lod_distance;
            eye[1] = p[1];
            eye[2] = p[2];
        }
        draw_racer((int)i, racers[i], o.mode, eye, 1);
    }
    bool ok = write_picture(o);
    if (o.report) {
        CacheCount c = count_models();
        printf("racers=%zu models=%ld triangles=%ld model_kb=%ld rss_kb=%ld\n", racers.size(),
               c.models, c.triangles, c.kb, resident_kb());
    }
    for (size_t i = 0; i < racers.size(); i++) {
        racer_graphics_freed((int)i, racers[i]);
        destroy_racer(racers[i]);
    }
    destroy_physics_world();
    return ok ? EXIT_DONE : EXIT_FAILED;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && view_ground_command(argv[1]))
        return view_ground(argc, argv);
    Options o;
    if (!parse(argc, argv, &o)) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    install_new_handler();
    // The log goes beside the game's, not over its "lastlog.txt".
    data_set_log_name("ruttmoor-view.log");
    if (!data_check_game_data(GAME_DATA_DIGEST)) {
        fprintf(stderr, "Can't find game data\n");
        return EXIT_FAILED;
    }
    GameWindow *window = vrak_open_gl_window("ruttmoor-view", o.width, o.height, 24, 8, 24, 0, 0);
    if (!window) {
        fprintf(stderr, "Can't open a window with a GL context (is DISPLAY set?)\n");
        return EXIT_FAILED;
    }
    probe_gl_capabilities();
    settings_edit().use_shader.selected = o.shaders ? 1 : 0;
    init_render_flags();
    set_start_gl_state(false);
    set_depth_range(0.5, 2000);
    set_model_display_lists(true);
    load_fonts(); // the number plates are written with the digit fonts
    racer_graphics_set_loaders(render_graphics_loaders());
    int w, h;
    vrak_begin_frame(window, &w, &h);
    int status = o.load_all ? load_all() : o.racer ? view_racers(o) : view_model(o);
    vrak_end_frame(window);
    racer_graphics_set_loaders(nullptr);
    free_all_models();
    destroy_shader_programs();
    vrak_close_gl_window(window);
    vrak_log(nullptr);
    return status;
}
