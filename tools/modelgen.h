// The model generator: turns the readable descriptions in data/models/ into the
// game's ".vm" models (bikes for every graphics stem of the catalogue, wheels, the
// skinned rider, his helmet, plates, track objects) with their levels of detail,
// and paints the textures that go with them (liveries, riding gear, helmets,
// wheel sets, normal and specular maps). Everything is deterministic: the same
// descriptions give the same files byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modelgen
{

struct Vec {
    double x = 0, y = 0, z = 0;
};
inline Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec operator*(Vec a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
double dot(Vec a, Vec b);
Vec cross(Vec a, Vec b);
double length(Vec a);
Vec normalize(Vec a);

// A rectangle of a texture atlas, in texture coordinates (0..1, v measured from
// the top row of the image).
struct Rect {
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

enum { MAX_BONES = 10 };

struct Vertex {
    Vec p, n;
    double u = 0, v = 0; // v from the top of the image
    double w[MAX_BONES] = {};
};

// One material of a model: its header values and its triangles.
struct MeshPart {
    std::string material;                      // name, for grouping
    double s = 32, a = 1, r = 1, g = 1, b = 1; // the file's part header
    std::vector<Vertex> vertices;
    std::vector<int> triangles;
};

struct Mesh {
    int bones = 0; // 0: version 1; else version 2 with this many
    std::vector<MeshPart> parts;
};

// Where new geometry goes and how it is mapped.
struct Pen {
    MeshPart *part = nullptr;
    Rect rect;
    // Level of detail: round things get sides / detail_divisor sides (at least 3)
    // and fine parts are left out above level 0.
    int level = 0;
    double divisor = 1;
    int sides(int n) const;
};

// Primitives (modelgen_shapes.cpp). Positions are in the model's coordinates.
// A convex hull of points with flat faces, box-mapped into the pen's rectangle.
void add_hull(Pen &pen, const std::vector<Vec> &points);
// An axis-aligned box.
void add_box(Pen &pen, Vec centre, Vec size);
// A pipe through points with a radius at each, smooth around, capped at both ends.
void add_tube(Pen &pen, int sides, const std::vector<Vec> &points, const std::vector<double> &radii,
              bool capped);
// Rounded cross-sections (superellipses of half-width w and half-depth d, with
// roundness e: 2 an ellipse, larger squarer) stacked along a path, each section
// lying across the path: a torso, a tank, a helmet shell.
struct Section {
    Vec at;
    double w, d;
};
void add_loft(Pen &pen, int sides, double roundness, const std::vector<Section> &sections,
              Vec across, bool capped);
// A flat quad with the whole rectangle on it (number plates), facing along the
// cross product of its edges (a to b, a to d), and its back.
void add_plate(Pen &pen, Vec a, Vec b, Vec c, Vec d, bool both_sides);
// A wheel about the x axis at the origin: rim, hub, spokes, disc and a knobbly
// tyre whose outer radius is outer and whose tread is width wide.
struct WheelSpec {
    double rim_radius, outer, width, hub_width, disc_radius, disc_x;
    int spokes, knobs;
    Rect tyre, rim, hub, spoke, disc;
};
void add_wheel(Pen &pen, const WheelSpec &spec, MeshPart *rubber, MeshPart *metal);

// Writing (modelgen_write.cpp): the ".vm" text of a mesh; parts with no triangles are
// left out, reflective parts go last.
std::string format_model(const Mesh &mesh, const char *skeleton_name);

// The rider's skin weights (modelgen_skin.cpp): the bone shares of a vertex of the
// rest pose, from where it lies on the body.
void rider_weights(Vec p, double w[MAX_BONES]);

// Descriptions (modelgen_describe.cpp).
// The words of a description line up to a comment ("#", but not a colour
// "#rrggbb").
std::vector<std::string> description_words(const std::string &line);
struct Model {
    std::string file; // e.g. "crf450v2013_frame.vm"
    Mesh mesh;
    const char *skeleton = nullptr;
};
// Every model the descriptions in dir make, levels of detail included. False with
// a message on standard error when a description cannot be read.
bool build_models(const std::string &dir, std::vector<Model> *out);

// Textures (modelgen_paint.cpp): writes every texture file the descriptions in dir
// name into out_dir. False with a message on standard error.
bool paint_textures(const std::string &dir, const std::string &out_dir);
// Writes bytes to a file; false when it cannot.
bool write_file(const std::string &path, const std::string &bytes);
// The atlas rectangles of a texture kind ("bike", "rider", ...), from the same
// descriptions the painter reads.
bool read_atlas(const std::string &dir, std::map<std::string, std::map<std::string, Rect>> *out);

} // namespace modelgen
