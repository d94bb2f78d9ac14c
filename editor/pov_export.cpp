// The track as a POV-Ray scene (pov_export.h), with the bikes on it when the game
// writes it. POV-Ray's axes are left-handed, ours
// right-handed with the same y up: every point goes over with its z negated. The
// ground carries its baked shading in its colours, so it glows by itself rather
// than being lit by the scene's sun a second time; the models and billboards are
// lit by the sun.
#include "editor/pov_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/image.h"
#include "platform/vrak.h"
#include "race/race.h"
#include "render/model.h"
#include "render/racer_graphics.h"
#include "sim/racer.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// The ground's mesh has at most this many samples a side (the field is thinned
// by a whole step), which keeps the file to a few megabytes.
enum { POV_GROUND_SIDE = 257, POV_SHADES = 24 };

static void colour_of_texture(const char *name, float rgb[3])
{
    rgb[0] = 0.45f, rgb[1] = 0.4f, rgb[2] = 0.3f;
    if (!name || !name[0])
        return;
    ImageChain image;
    std::string plain = name[0] == '@' ? name : std::string("@") + name;
    if (!read_image_file(plain.c_str(), 3, &image) || image.width <= 0 || image.height <= 0 ||
        image.channels < 3)
        return;
    double sum[3] = {0, 0, 0};
    size_t pixels = (size_t)image.width * image.height;
    for (size_t i = 0; i < pixels; i++)
        for (int k = 0; k < 3; k++)
            sum[k] += image.pixels[i * image.channels + k];
    for (int k = 0; k < 3; k++)
        rgb[k] = (float)(sum[k] / pixels / 255.0);
}

static void write_ground(FILE *out, const Terrain &t)
{
    int n = t.grid_size;
    int step = 1;
    while ((n - 1) / step + 1 > POV_GROUND_SIDE)
        step *= 2;
    int side = (n - 1) / step + 1;
    std::vector<std::array<float, 3>> tiles(t.tile_count);
    for (int i = 0; i < t.tile_count; i++)
        colour_of_texture(t.tiles[i].texture, tiles[i].data());

    fprintf(out, "// The ground: %d x %d samples, %g ft apart\n", side, side, t.cell * step);
    fprintf(out, "mesh2 {\n  vertex_vectors {\n    %d,\n", side * side);
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) {
            float h = t.heights[(size_t)(j * step) * n + i * step];
            bool last = i == side - 1 && j == side - 1;
            fprintf(out, "    <%.2f, %.3f, %.2f>%s\n", i * step * t.cell, h, -(j * step * t.cell),
                    last ? "" : ",");
        }
    // One texture per tile type and shade of its baked light.
    fprintf(out, "  }\n  texture_list {\n    %d,\n", t.tile_count * POV_SHADES);
    for (int k = 0; k < t.tile_count; k++)
        for (int s = 0; s < POV_SHADES; s++) {
            float light = 1.6f * s / (POV_SHADES - 1);
            fprintf(out,
                    "    texture { pigment { rgb <%.3f, %.3f, %.3f> } finish { ambient 0 "
                    "emission 1 diffuse 0 } }%s\n",
                    std::min(1.0f, tiles[k][0] * light), std::min(1.0f, tiles[k][1] * light),
                    std::min(1.0f, tiles[k][2] * light),
                    k + 1 == t.tile_count && s + 1 == POV_SHADES ? "" : ",");
        }
    auto texture = [&](int i, int j) {
        int si = i * step, sj = j * step;
        int tile = t.tile_map[(size_t)std::min(sj / 2, t.tile_map_size - 1) * t.tile_map_size +
                              std::min(si / 2, t.tile_map_size - 1)];
        const uint8_t *c = &t.shading[((size_t)sj * n + si) * 3];
        float light = (c[0] + c[1] + c[2]) / 3.0f * 2 / 255.0f; // stored at half intensity
        int shade =
            std::clamp((int)std::lround(light / 1.6f * (POV_SHADES - 1)), 0, POV_SHADES - 1);
        return tile * POV_SHADES + shade;
    };
    int faces = 2 * (side - 1) * (side - 1);
    fprintf(out, "  }\n  face_indices {\n    %d,\n", faces);
    for (int j = 0; j + 1 < side; j++)
        for (int i = 0; i + 1 < side; i++) {
            int a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            int ta = texture(i, j), tb = texture(i + 1, j), tc = texture(i, j + 1),
                td = texture(i + 1, j + 1);
            bool last = i + 2 == side && j + 2 == side;
            fprintf(out, "    <%d, %d, %d>, %d, %d, %d,\n    <%d, %d, %d>, %d, %d, %d%s\n", a, b, d,
                    ta, tb, td, a, d, c, ta, td, tc, last ? "" : ",");
        }
    fprintf(out, "  }\n}\n\n");
}

static ModelPart *read_model(const char *name)
{
    DataFile *f = data_open(name, "rb");
    if (!f)
        return nullptr;
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = data_read(f, buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    data_close(f);
    return parse_model(text.data(), text.size(), name);
}

static void write_statues(FILE *out, const Track &t)
{
    std::map<std::string, int> declared; // model name -> number, -1 when unreadable
    for (const Statue &s : t.statues) {
        if (!s.model_name || declared.count(s.model_name))
            continue;
        ModelPart *model = read_model(s.model_name);
        int number = (int)declared.size();
        bool any = false;
        for (ModelPart *p = model; p; p = p->next)
            any = any || (p->triangle_count > 0 && p->vertex_count > 0);
        if (!any) {
            declared[s.model_name] = -1;
            free_model(model);
            continue;
        }
        int parts = 0;
        for (ModelPart *p = model; p; p = p->next)
            parts += p->triangle_count > 0 && p->vertex_count > 0;
        // A union wants two members at least: a model of one part is its mesh alone.
        fprintf(out, "// %.200s\n#declare Model%d = %s\n", s.model_name, number,
                parts > 1 ? "union {" : "");
        for (ModelPart *p = model; p; p = p->next)
            if (p->triangle_count > 0 && p->vertex_count > 0)
                write_povray_mesh(p, out);
        if (parts > 1)
            fprintf(out, "}\n");
        free_model(model);
        declared[s.model_name] = number;
    }
    fprintf(out, "\n// Statues\n");
    for (const Statue &s : t.statues) {
        if (!s.model_name || declared[s.model_name] < 0)
            continue;
        const float(*r)[3] = s.orientation;
        fprintf(out,
                "object { Model%d texture { pigment { rgb <0.7, 0.68, 0.62> } } matrix "
                "<%g, %g, %g, %g, %g, %g, %g, %g, %g, %.3f, %.3f, %.3f> }\n",
                declared[s.model_name], r[0][0], r[0][1], -r[0][2], r[1][0], r[1][1], -r[1][2],
                r[2][0], r[2][1], -r[2][2], s.x, s.y, -s.z);
    }
}

// Billboards are upright cards turned towards the camera, coloured like their
// picture: size_a high and size_a x size_b wide, standing on their point.
static void write_billboards(FILE *out, const Track &t, const float eye[3])
{
    std::map<std::string, std::array<float, 3>> colours;
    fprintf(out, "\n// Billboards\n");
    for (size_t i = t.billboard_file_first; i < t.billboards.size(); i++) {
        const Billboard &b = t.billboards[i];
        if (!b.texture_name || !(b.size_a > 0) || !(b.size_b > 0))
            continue;
        auto found = colours.find(b.texture_name);
        if (found == colours.end()) {
            std::array<float, 3> c;
            colour_of_texture(b.texture_name, c.data());
            found = colours.emplace(b.texture_name, c).first;
        }
        const std::array<float, 3> &c = found->second;
        // The card's normal points at the eye; its width lies across it. In POV-Ray's
        // frame (z negated) those are (sin a, 0, -cos a) and (cos a, 0, sin a).
        float a = atan2f(eye[0] - b.x, eye[2] - b.z);
        float ca = cosf(a), sa = sinf(a);
        fprintf(out,
                "box { <%.3f, 0, -0.05>, <%.3f, %.3f, 0.05> texture { pigment { rgb <%.3f, %.3f, "
                "%.3f> } } matrix <%.4f, 0, %.4f, 0, 1, 0, %.4f, 0, %.4f, %.3f, %.3f, %.3f> }\n",
                -b.size_a * b.size_b / 2, b.size_a * b.size_b / 2, b.size_a,
                c[0] * b.tint[0] / 255.0f, c[1] * b.tint[1] / 255.0f, c[2] * b.tint[2] / 255.0f, ca,
                sa, sa, -ca, b.x, b.y, -b.z);
    }
}

// The bikes on the track, part by part on their bodies as the game draws them (the
// riders, whose skin bends, are left out). Only the game has the models loaded.
static void write_bikes(FILE *out)
{
    static const struct {
        int model, body;
    } parts[] = {
        {MODEL_FRAME, BODY_FRAME},
        {MODEL_SIDE_PLATES, BODY_FRAME},
        {MODEL_FORK_UPPER, BODY_FORK_UPPER},
        {MODEL_FRONT_PLATE, BODY_FORK_UPPER},
        {MODEL_FORK_LOWER, BODY_FORK_LOWER},
        {MODEL_SWINGARM, BODY_SWINGARM},
        {MODEL_FRONT_WHEEL, BODY_FRONT_WHEEL},
        {MODEL_REAR_WHEEL, BODY_REAR_WHEEL},
    };
    const RaceState &race = race_state();
    for (int slot = 0; slot < RACER_SLOTS; slot++) {
        const Racer *r = race.racers[slot];
        const RacerGraphics &g = racer_graphics(slot);
        if (!r || !g.used || !r->bodies[BODY_FRAME])
            continue;
        float bike[3];
        colour_of_texture(g.texture_names[TEXTURE_BIKE], bike);
        fprintf(out, "\n// The bike in slot %d\n", slot);
        for (const auto &part : parts) {
            const ModelPart *model = (const ModelPart *)g.models[part.model];
            dBodyID body = r->bodies[part.body];
            if (!model || !body)
                continue;
            const dReal *p = dBodyGetPosition(body), *R = dBodyGetRotation(body);
            bool wheel = part.model == MODEL_FRONT_WHEEL || part.model == MODEL_REAR_WHEEL;
            for (const ModelPart *m = model; m; m = m->next) {
                if (m->triangle_count <= 0 || m->vertex_count <= 0)
                    continue;
                fprintf(out, "object {\n");
                write_povray_mesh(m, out);
                // The body's axes are the rotation's columns.
                fprintf(out,
                        "texture { pigment { rgb <%.3f, %.3f, %.3f> } }\nmatrix <%g, %g, %g, %g, "
                        "%g, %g, %g, %g, %g, %.3f, %.3f, %.3f>\n}\n",
                        wheel ? 0.12f : bike[0], wheel ? 0.12f : bike[1], wheel ? 0.12f : bike[2],
                        R[0], R[4], -R[8], R[1], R[5], -R[9], R[2], R[6], -R[10], p[0], p[1],
                        -p[2]);
            }
        }
    }
}

static PovView default_view(const Track &t)
{
    const Terrain &g = *t.terrain;
    PovView v{g.extent / 2, 0, g.extent * 1.1f, 0, -0.6f};
    const TimingTables &gates = timing_tables();
    if (gates.starting_gate_count > 0) {
        const StartingGate &s = gates.starting_gates[0];
        v.x = s.x + sinf(s.angle) * 120, v.z = s.z + cosf(s.angle) * 120;
        v.yaw = s.angle;
        v.pitch = -0.45f;
    }
    v.y = terrain_height(&g, v.x, v.z) + 90;
    return v;
}

bool pov_export(FILE *out, const PovView *view)
{
    const Track &t = track();
    if (!t.terrain || t.terrain->heights.empty())
        return false;
    // Ruts whose shading waits for the drawing are lit now, as the heights give it.
    terrain_refresh_stale(track_terrain(), -1);
    PovView v = view ? *view : default_view(t);
    const TrackLighting &l = t.lighting;
    fprintf(out, "// %.200s, written by Ruttmoor's track editor.\n", t.long_name.c_str());
    fprintf(out, "// Axes: x east, y up, z north (the game's z negated).\n");
    fprintf(out, "#version 3.7;\n");
    fprintf(out, "global_settings { assumed_gamma 1.0 ambient_light rgb <%.3f, %.3f, %.3f> }\n\n",
            l.ambient[0] * 2, l.ambient[1] * 2, l.ambient[2] * 2);
    float fx = -sinf(v.yaw) * cosf(v.pitch), fy = sinf(v.pitch), fz = -cosf(v.yaw) * cosf(v.pitch);
    fprintf(out,
            "camera {\n  perspective\n  location <%.3f, %.3f, %.3f>\n  right x*4/3\n"
            "  angle 70\n  look_at <%.3f, %.3f, %.3f>\n}\n\n",
            v.x, v.y, -v.z, v.x + fx * 100, v.y + fy * 100, -(v.z + fz * 100));
    const float *sun = l.sun_vector;
    fprintf(out,
            "light_source { <%.3f, %.3f, %.3f> color rgb <%.3f, %.3f, %.3f> parallel point_at "
            "<0, 0, 0> }\n",
            sun[0] * 1e5, sun[1] * 1e5, -sun[2] * 1e5, l.sun_color[0], l.sun_color[1],
            l.sun_color[2]);
    // The sky: the fog's colour at the horizon when there is fog, else a summer
    // blue, deepening upwards.
    float horizon[3] = {0.72f, 0.8f, 0.9f};
    if (l.fog)
        memcpy(horizon, l.fog_color, sizeof horizon);
    fprintf(out,
            "sky_sphere { pigment { gradient y color_map { [0 rgb <%.3f, %.3f, %.3f>] [1 rgb "
            "<0.25, 0.4, 0.75>] } scale 2 translate -y } }\n",
            horizon[0], horizon[1], horizon[2]);
    if (l.fog && l.fog_density > 0)
        fprintf(out, "fog { distance %.1f color rgb <%.3f, %.3f, %.3f> }\n",
                std::min(1.0 / l.fog_density, 1e6), horizon[0], horizon[1], horizon[2]);
    fprintf(out, "\n");
    write_ground(out, *t.terrain);
    write_statues(out, t);
    const float eye[3] = {v.x, v.y, v.z};
    write_billboards(out, t, eye);
    write_bikes(out);
    return !ferror(out);
}

bool pov_export_file(const char *name, const PovView *view)
{
    // Written to a scratch file first, then into the real one whole.
    FILE *scratch = tmpfile();
    if (!scratch) {
        vrak_log("Can't write '%.200s': no scratch file\n", name);
        return false;
    }
    bool ok = pov_export(scratch, view) && fflush(scratch) == 0;
    ok = ok && data_replace(name, [&](DataFile *out) {
             rewind(scratch);
             char buffer[65536];
             size_t n;
             while ((n = fread(buffer, 1, sizeof buffer, scratch)) > 0)
                 if (data_write(out, buffer, n) != n)
                     return false;
             return !ferror(scratch);
         });
    fclose(scratch);
    if (!ok)
        vrak_log("Can't write '%.200s'\n", name);
    return ok;
}
