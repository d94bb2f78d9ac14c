// What a scripted ride needs, shared by ruttmoor-sim's commands and the model
// viewer, which poses its racers by riding them: control scripts, endless flat
// ground, the check of a bike's name and a track's route.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "track/terrain.h"
#include "tools/sim_tool.h"

// One line of a control script; the inputs hold from t until the next line.
// Control script, a text file of lines
//   t throttle front_brake rear_brake steer clutch_lever dab back_up lean shift
// separated by blanks: t in seconds (finite, >= 0, not less than the line before),
// the eight inputs as numbers (clamped where they are applied; clutch_lever 0 is
// the lever released, 1 pulled in), shift an integer -1, 0 or +1 (a change of it
// requests a shift). Blank lines and lines starting with '#' are skipped. Before
// the first line every input is 0. A line over 500 characters is an error.
RacerInput control_input(const ControlLine &line, const Racer *racer)
{
    RacerInput in;
    in.steer = line.steer;
    in.front_brake = line.front_brake;
    in.rear_brake = line.rear_brake;
    in.throttle = line.throttle;
    in.dab = line.dab;
    in.back_up = line.back_up;
    in.lean = line.lean;
    in.clutch = clutch_from_lever(racer->clutch, line.clutch_lever);
    in.shift = line.shift;
    return in;
}

bool read_control_script(const char *path, std::vector<ControlLine> *out)
{
    FILE *in = fopen(path, "rb");
    if (!in) {
        fprintf(stderr, "Can't open control script '%.900s'\n", path);
        return false;
    }
    char line[512];
    int number = 0;
    bool ok = true;
    while (ok && fgets(line, sizeof line, in)) {
        number++;
        size_t length = strlen(line);
        if (length == sizeof line - 1 && line[length - 1] != '\n' && !feof(in)) {
            ok = false;
            break;
        }
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0')
            continue;
        double v[10];
        for (int i = 0; i < 10 && ok; i++) {
            char *end;
            v[i] = strtod(p, &end);
            if (end == p || !std::isfinite(v[i]))
                ok = false;
            p = end;
        }
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            p++;
        if (!ok || *p != '\0' || v[0] < 0 || (!out->empty() && v[0] < out->back().t) ||
            (v[9] != -1 && v[9] != 0 && v[9] != 1)) {
            ok = false;
            break;
        }
        ControlLine c = {v[0],        (float)v[1], (float)v[2], (float)v[3], (float)v[4],
                         (float)v[5], (float)v[6], (float)v[7], (float)v[8], (int)v[9]};
        out->push_back(c);
    }
    // fopen takes a folder, and reading it then fails: that is no empty script.
    if (ok && ferror(in)) {
        fprintf(stderr, "Can't read control script '%.900s': %s\n", path, strerror(errno));
        ok = false;
    } else if (!ok) {
        fprintf(stderr, "Bad control line %d in '%.900s'\n", number, path);
    }
    fclose(in);
    return ok;
}

// Endless flat ground at height 0: one small field whose border heights continue
// outside it, one tile type of the given friction at every slip speed.
void make_flat_terrain(Terrain *t, float friction)
{
    t->size_log2 = 1;
    t->grid_size = 5;
    t->cell = 64;
    t->extent = 256;
    t->heights.assign(25, 0.0f);
    t->tile_map_size = 2;
    t->tile_map.assign(4, 0);
    t->tile_count = 1;
    t->tiles.assign(1, TileType{});
    t->tiles[0].friction[0] = {friction, 1};
    t->tiles[0].friction_count = 1;
    t->tiles[0].texture = "";
}

bool known_bike(const char *name)
{
    if (find_bike_model(name))
        return true;
    // The game falls back to another bike; a tool asked for one must not.
    fprintf(stderr, "Unknown bike '%.200s' (ruttmoor-sim bikes lists them)\n", name);
    return false;
}

// "@<track>/route": lines of "x z speed" (ft, ft, ft/s); '#' lines are comments.
bool read_route(const char *track, std::vector<RoutePoint> *out)
{
    std::string name = std::string("@") + track + "/route";
    DataFile *f = data_open(name.c_str(), "rb");
    if (!f)
        return false;
    char line[256];
    while (data_gets(f, line, sizeof line)) {
        RoutePoint p;
        if (line[0] != '#' && sscanf(line, "%lf %lf %lf", &p.x, &p.z, &p.speed) == 3 &&
            std::isfinite(p.x) && std::isfinite(p.z) && std::isfinite(p.speed) && p.speed > 0)
            out->push_back(p);
    }
    data_close(f);
    return out->size() >= 16;
}
