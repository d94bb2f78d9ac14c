// The track's objects: billboards, statues (with the collision grid over them),
// flaggers and TV cameras, their files and the editor's saves of the first two.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/datafile.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/vec3.h"
#include "platform/vrak.h"
#include "track/gates.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track_local.h"

// A track without terrain counts as flat ground at zero, so objects then stand at their given
// height above zero.
static float ground_height(float x, float z)
{
    const Terrain *terrain = track().terrain;
    return terrain ? terrain_height(terrain, x, z) : 0.0f;
}

// "null" in the object files stands for no file.
static const char *optional_name(const char *name)
{
    // Null, empty and the literal "null" all mean no file; any other name is interned, so the
    // pointer kept in a record does not depend on the caller's buffer.
    if (!name || !name[0] || strcmp(name, "null") == 0)
        return nullptr;
    return intern_string(name);
}

// Each statue's shape is freed before its table is dropped. Swapping with an empty vector releases
// the storage as well as the entries. The two file-first indices go back to 0, so the next save
// writes each entry from the first.
void reset_track_objects()
{
    Track &t = track_edit();
    for (Statue &s : t.statues)
        shape_free(s.shape);
    std::vector<Statue>().swap(t.statues);
    std::vector<Billboard>().swap(t.billboards);
    std::vector<TrackCamera>().swap(t.cameras);
    std::vector<Flare>().swap(t.flares);
    t.flaggers = FlaggerSet{};
    for (int i = 0; i < TRACK_GATE_CAMERAS; i++)
        t.gate_camera[i] = -1;
    for (auto &row : t.grid)
        for (std::vector<int> &cell : row)
            std::vector<int>().swap(cell);
    t.particle_first = 0;
    t.billboard_file_first = 0;
    t.statue_file_first = 0;
}

// ---------------------------------------------------------------------------
// Billboards

static bool hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int create_billboard(float x, float height, float z, float size_a, float size_b,
                     const char *texture)
{
    Track &t = track_edit();
    // When the table is full, nothing is added and the index of the last existing billboard is
    // returned.
    if (t.billboards.size() >= TRACK_MAX_BILLBOARDS)
        return (int)t.billboards.size() - 1;
    t.billboards.push_back(track_make_billboard(x, height, z, size_a, size_b, texture));
    return (int)t.billboards.size() - 1;
}

Billboard track_make_billboard(float x, float height, float z, float size_a, float size_b,
                               const char *texture)
{
    Billboard b{};
    b.x = x;
    b.z = z;
    b.height = height;
    // The record keeps both the height above the ground and the resulting y. This lets
    // track_place_billboard recompute y from height when the ground under it changes.
    b.y = ground_height(x, z) + height;
    b.size_a = size_a;
    b.size_b = size_b;
    b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
    // "#rrggbb#name" tints the picture; anything shorter is a plain name.
    if (texture && strlen(texture) >= 8 && texture[0] == '#' && texture[7] == '#') {
        bool hex = true;
        for (int i = 1; i < 7; i++)
            hex = hex && hex_digit(texture[i]);
        if (hex) {
            // The six digits parse to one number, 0xff8000 in the example, and the shifts then
            // take its red, green and blue bytes.
            unsigned colour = (unsigned)strtoul(std::string(texture + 1, 6).c_str(), nullptr, 16);
            b.tint[0] = (uint8_t)(colour >> 16);
            b.tint[1] = (uint8_t)(colour >> 8);
            b.tint[2] = (uint8_t)colour;
            texture += 8;
        }
    }
    // A bare "#rrggbb#" leaves an empty name, which becomes null; write_billboards then leaves
    // that billboard out of the file.
    b.texture_name = texture && texture[0] ? intern_string(texture) : nullptr;
    return b;
}

void track_place_billboard(Billboard *b)
{
    b->y = ground_height(b->x, b->z) + b->height;
}

// "billboards": records "[ x height z ] size_a size_b texture" until one fails to
// read; height is above the ground, texture may carry a tint as "#rrggbb#name".
void read_billboards(const char *directory)
{
    // A missing file is not an error: the track simply has no billboards from it.
    DataFile *file = data_open(track_file_name(directory, "billboards").c_str(), "rb");
    if (!file)
        return;
    float x, h, z, a, b;
    char name[1024];
    // Reading stops at the first record that does not match all six fields. The trailing space in
    // the format skips the line end. %1023s fits the buffer and ends a name at whitespace.
    while (data_scanf(file, "[ %f %f %f ] %f %f %1023s ", &x, &h, &z, &a, &b, name) == 6)
        create_billboard(x, h, z, a, b, name);
    data_close(file);
}

// The track's copy in the home directory is replaced whole.
static bool save_objects(const char *file_name, bool (*write)(DataFile *file))
{
    // Failure comes either from having no track directory or from data_replace failing. The
    // message names the file, and snprintf cuts it to fit 64 bytes.
    const char *directory = track_directory();
    if (!directory || !data_replace(track_file_name(directory, file_name).c_str(), write)) {
        char message[64];
        snprintf(message, sizeof message, "Can't open '%s'\n", file_name);
        game_message(message);
        return false;
    }
    return true;
}

static bool write_billboards(DataFile *file)
{
    const Track &t = track();
    bool ok = true;
    // Only billboards from billboard_file_first on are written.
    for (size_t i = t.billboard_file_first; i < t.billboards.size(); i++) {
        const Billboard &b = t.billboards[i];
        if (!b.texture_name)
            continue;
        // data_printf is called before ok is tested, so a failed write does not stop later records
        // from being written. ok ends false if any call returned zero or less.
        ok = data_printf(file, "[%f %f %f] %f %f ", b.x, b.height, b.z, b.size_a, b.size_b) > 0 &&
             ok;
        // The tint is written only when its colour differs from white, in the same "#rrggbb#name"
        // form the reader parses; alpha is never written.
        if (b.tint[0] != 255 || b.tint[1] != 255 || b.tint[2] != 255)
            ok = data_printf(file, "#%02x%02x%02x#%s\n", b.tint[0], b.tint[1], b.tint[2],
                             b.texture_name) > 0 &&
                 ok;
        else
            ok = data_printf(file, "%s\n", b.texture_name) > 0 && ok;
    }
    return ok;
}

bool save_billboards()
{
    return save_objects("billboards", write_billboards);
}

// ---------------------------------------------------------------------------
// Statues

static std::string without_extension(const char *name)
{
    // A dot that comes before the last slash belongs to a directory, so "dir.v2/rock" is returned
    // whole.
    const char *dot = strrchr(name, '.');
    const char *slash = strrchr(name, '/');
    if (!dot || (slash && dot < slash))
        return name;
    return std::string(name, dot - name);
}

// Texture-based names come first, then model-based ones, each in .seq, .png, .ppm order. For
// example, texture "rock-repeat.png", model "stone.obj" and kind "bump" give
// rock_bump-repeat.seq/.png/.ppm, then stone_bump.seq/.png/.ppm. The length test needs at least
// one character before "-repeat".
std::vector<std::string> track_statue_map_candidates(const char *texture, const char *model,
                                                     const char *kind)
{
    static const char *const extensions[] = {".seq", ".png", ".ppm"};
    std::vector<std::string> names;
    if (texture && texture[0]) {
        std::string base = without_extension(texture);
        const std::string repeat = "-repeat";
        std::string suffix = std::string("_") + kind;
        if (base.size() > repeat.size() &&
            base.compare(base.size() - repeat.size(), repeat.size(), repeat) == 0) {
            base.resize(base.size() - repeat.size());
            suffix += repeat;
        }
        for (const char *ext : extensions)
            names.push_back(base + suffix + ext);
    }
    if (model && model[0]) {
        std::string base = without_extension(model);
        for (const char *ext : extensions)
            names.push_back(base + "_" + kind + ext);
    }
    return names;
}

// Upright statues turned by the angle lean with the ground under them; angles
// from 3.25 up face the viewer and keep the identity; angles at or below -2 pi
// turn without leaning.
static void statue_orientation(Statue *s)
{
    float(*m)[3] = s->orientation;
    memset(s->orientation, 0, sizeof s->orientation);
    if (s->angle >= 3.25f) {
        m[0][0] = m[1][1] = m[2][2] = 1;
        return;
    }
    // The first axis comes from the angle: 0 gives (1, 0, 0) and pi/2 gives about (0, 0, -1).
    float first[3] = {std::cos(s->angle), 0, -std::sin(s->angle)};
    float up[3] = {0, 1, 0};
    // Up is taken from the ground's rise over one unit in x and in z. For example, a rise of 0.5
    // per unit along x gives (-0.5, 1, 0) before normalising. At or below -2 pi, up stays
    // vertical, but cos and sin still turn the statue.
    if (s->angle > -2 * (float)M_PI) {
        float h = ground_height(s->x, s->z);
        up[0] = -(ground_height(s->x + 1, s->z) - h);
        up[2] = -(ground_height(s->x, s->z + 1) - h);
        vec3_normalise(up);
    }
    float third[3];
    // Crossing twice makes the three axes perpendicular even though the first axis was built level
    // while up may lean. The rows of the matrix are then first, up and third.
    vec3_cross(first, up, third);
    vec3_normalise(third);
    vec3_cross(up, third, first);
    vec3_normalise(first);
    for (int i = 0; i < 3; i++) {
        m[0][i] = first[i];
        m[1][i] = up[i];
        m[2][i] = third[i];
    }
}

int create_statue(float x, float height, float z, float angle, const char *model,
                  const char *texture, const char *shape)
{
    Track &t = track_edit();
    // As with billboards, a full table adds nothing and returns the last existing index.
    if (t.statues.size() >= TRACK_MAX_STATUES)
        return (int)t.statues.size() - 1;
    t.statues.push_back(track_make_statue(x, height, z, angle, model, texture, shape));
    return (int)t.statues.size() - 1;
}

void track_place_statue(Statue *s)
{
    // Angles from 3.25 up store 2 to the power of the angle, so 4 gives 16; lower angles store 0.
    // Placing recomputes this along with y and the orientation, so all three follow an edited
    // angle.
    s->face_viewer = s->angle >= 3.25f ? std::pow(2.0f, s->angle) : 0.0f;
    s->y = ground_height(s->x, s->z) + s->height;
    statue_orientation(s);
}

Statue track_make_statue(float x, float height, float z, float angle, const char *model,
                         const char *texture, const char *shape)
{
    Statue s{};
    s.model_name = model && model[0] ? intern_string(model) : nullptr;
    s.texture_name = texture && texture[0] ? intern_string(texture) : nullptr;
    s.shape_name = shape && shape[0] ? intern_string(shape) : nullptr;
    s.x = x;
    s.z = z;
    s.height = height;
    s.angle = angle;
    s.face_viewer = angle >= 3.25f ? std::pow(2.0f, angle) : 0.0f;

    // A shape that fails to load only produces a warning. The statue is kept with a null shape,
    // and the collision grid skips it. %.900s keeps the message within its 1024 bytes.
    if (s.shape_name) {
        s.shape = shape_load(s.shape_name);
        if (!s.shape) {
            char message[1024];
            snprintf(message, sizeof message, "Warning: missing shape file %.900s", s.shape_name);
            game_message(message);
        }
    }
    // Placement runs last because it reads x, z, height and angle.
    track_place_statue(&s);
    return s;
}

// "statues": records "[ x height z ] angle model texture shape" until one fails
// to read; "null" names no file.
void read_statues(const char *directory)
{
    DataFile *file = data_open(track_file_name(directory, "statues").c_str(), "rb");
    if (!file)
        return;
    float x, h, z, angle;
    char model[1024], texture[1024], shape[1024];
    // All seven fields must read; missing files are written as "null" and become null names.
    while (data_scanf(file, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &h, &z, &angle, model,
                      texture, shape) == 7)
        create_statue(x, h, z, angle, optional_name(model), optional_name(texture),
                      optional_name(shape));
    data_close(file);
}

static bool write_statues(DataFile *file)
{
    const Track &t = track();
    bool ok = true;
    for (size_t i = t.statue_file_first; i < t.statues.size(); i++) {
        const Statue &s = t.statues[i];
        // Null names are written as "null", so every line keeps the seven fields read_statues
        // expects.
        ok = data_printf(file, "[%f %f %f] %f %s %s %s\n", s.x, s.height, s.z, s.angle,
                         s.model_name ? s.model_name : "null",
                         s.texture_name ? s.texture_name : "null",
                         s.shape_name ? s.shape_name : "null") > 0 &&
             ok;
    }
    return ok;
}

bool save_statues()
{
    return save_objects("statues", write_statues);
}

// ---------------------------------------------------------------------------
// Collision grid: 8 x 8 cells over the central three quarters of the terrain

int track_collision_grid_cell(float v)
{
    const Terrain *terrain = track().terrain;
    // A missing terrain or a non-positive extent gives an extent of 1, which avoids dividing by
    // zero.
    float extent = terrain && terrain->extent > 0 ? terrain->extent : 1.0f;
    // Positions are scaled so that an eighth of the extent maps to cell 0 and seven eighths to
    // TRACK_GRID. For example, with extent 1000, v = 500 gives 0.375 times 4/3, which is 0.5, the
    // middle cell.
    float cell = std::floor((v / extent - 0.125f) * (4.0f / 3.0f) * (float)TRACK_GRID);
    // The negated test also sends NaN to cell 0. Positions outside the central region are clamped
    // into the edge cells.
    if (!(cell >= 0))
        return 0;
    return cell > TRACK_GRID - 1 ? TRACK_GRID - 1 : (int)cell;
}

void track_rebuild_collision_grid()
{
    Track &t = track_edit();
    for (auto &row : t.grid)
        for (std::vector<int> &cell : row)
            cell.clear();
    // Each statue with a shape is listed in every cell its square of half-width r overlaps, and
    // the grid is indexed [z][x]. Because cells hold table indices, the grid must be rebuilt after
    // statues are added, removed, reordered or moved.
    for (size_t i = 0; i < t.statues.size(); i++) {
        const Statue &s = t.statues[i];
        if (!s.shape)
            continue;
        float r = shape_bounding_radius(s.shape);
        int x0 = track_collision_grid_cell(s.x - r), x1 = track_collision_grid_cell(s.x + r);
        int z0 = track_collision_grid_cell(s.z - r), z1 = track_collision_grid_cell(s.z + r);
        for (int gz = z0; gz <= z1; gz++)
            for (int gx = x0; gx <= x1; gx++)
                t.grid[gz][gx].push_back((int)i);
    }
}

void track_set_statue_orientation(int index, const float orientation[3][3])
{
    Track &t = track_edit();
    // An index out of range is ignored.
    if (index >= 0 && index < (int)t.statues.size())
        memcpy(t.statues[index].orientation, orientation, sizeof t.statues[index].orientation);
}

void track_drop_statue_shape(int index)
{
    Track &t = track_edit();
    // A statue without a shape is left alone. Otherwise its shape is freed and the grid is
    // rebuilt, so that no cell still lists a statue whose shape is gone.
    if (index < 0 || index >= (int)t.statues.size() || !t.statues[index].shape)
        return;
    shape_free(t.statues[index].shape);
    t.statues[index].shape = nullptr;
    track_rebuild_collision_grid();
}

void track_statues_near(float x, float z, std::vector<int> *out)
{
    track_statues_near_into(x, z, out);
}
