// Reading the model descriptions (data/models/*.model, documented in the README
// there) and building the meshes they describe: every model once per level of
// detail, the bike models once per graphics stem of the catalogue, each in the
// coordinates of the body that carries it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "sim/catalogue.h"
#include "sim/rider_feet.h"
#include "tools/modelgen.h"

namespace modelgen
{

namespace
{

Vec from(const BikeVec3 &v)
{
    return {v.x, v.y, v.z};
}
Vec from(const double v[3])
{
    return {v[0], v[1], v[2]};
}

// The named points a description may use, in the bike's design coordinates (the
// rider's in his rest pose), from the catalogue's geometry.
struct Anchors {
    std::map<std::string, Vec> points;
    std::map<std::string, Vec> bodies; // each body's design position
    Vec steer_axis;                    // unit, up the steering axis

    // Every named point comes from the first catalogue model's geometry, so all bikes share one
    // set of anchors. Grips are placed from the steering head and pegs from the frame position,
    // one of each per side.
    Anchors()
    {
        const BikeModel &m = *bike_model(0);
        points["front_axle"] = from(m.front_wheel.axle);
        points["rear_axle"] = from(m.rear_wheel.axle);
        points["steering_head"] = from(m.steering_head);
        points["fork_lower"] = from(m.fork_lower_position);
        points["swingarm_pivot"] = from(m.swingarm_pivot);
        points["swingarm_position"] = from(m.swingarm_position);
        points["frame_position"] = from(m.frame_position);
        points["rider_position"] = from(m.rider_position);
        const char *side[2] = {"_l", "_r"};
        for (int i = 0; i < 2; i++) {
            points[std::string("grip") + side[i]] = from(m.steering_head) + from(RIDER_GRIPS[i]);
            points[std::string("peg") + side[i]] = from(m.frame_position) + from(RIDER_PEGS[i]);
        }
        points["origin"] = Vec{};
        // A model's body sets its origin, and its points are taken relative to that body's design
        // position. "none" and "rider" leave design coordinates as they are.
        bodies["frame"] = from(m.frame_position);
        bodies["fork_upper"] = from(m.steering_head);
        bodies["fork_lower"] = from(m.fork_lower_position);
        bodies["swingarm"] = from(m.swingarm_position);
        bodies["front_wheel"] = from(m.front_wheel.axle);
        bodies["rear_wheel"] = from(m.rear_wheel.axle);
        bodies["none"] = Vec{};
        bodies["rider"] = Vec{};
        // Points from the fork's lower position towards the steering head; "anchor@t" moves t ft
        // along it.
        steer_axis = normalize(from(m.steering_head) - from(m.fork_lower_position));
        // Distances the descriptions size the wheels from.
        front_outer = m.front_wheel.tyre_centre_radius + m.front_wheel.tyre_section_radius;
        rear_outer = m.rear_wheel.tyre_centre_radius + m.rear_wheel.tyre_section_radius;
    }
    // These are the outer tyre radii (tyre centre radius plus section radius). The wheel statement
    // accepts them by name in place of any of its numbers.
    double front_outer, rear_outer;
};

struct Stem {
    std::string name;
    std::string kind; // "4t" or "2t"
};

// The catalogue's graphics stems, each once, in catalogue order.
std::vector<Stem> catalogue_stems()
{
    std::vector<Stem> out;
    std::set<std::string> seen;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        const BikeModel *m = bike_model(i);
        // insert reports false for a stem already seen, so later models sharing it add nothing,
        // and the first one's engine class decides its kind.
        if (!seen.insert(m->graphics_stem).second)
            continue;
        const char *c = m->engine_class;
        // Only the 450f and 250f classes count as "4t"; every other class is "2t". These are the
        // kinds that "when" lines match.
        bool four = strcmp(c, "450f") == 0 || strcmp(c, "250f") == 0;
        out.push_back({m->graphics_stem, four ? "4t" : "2t"});
    }
    return out;
}

struct Material {
    double s, a, r, g, b;
};

// One model being built at one level of detail.
struct Builder {
    // One Builder holds one model at one level; build_block makes a fresh one for every level and
    // stem.
    Builder(const Anchors &a, int lod, double div) : anchors(a), level(lod), divisor(div) {}
    const Anchors &anchors;
    std::string file;
    Vec origin;
    int level;
    double divisor;
    bool skinned = false;
    double turn = 0; // rad about x, for points from here on
    std::map<std::string, Rect> atlas;
    Mesh mesh;
    Pen pen;
    std::map<std::string, Material> materials;
    std::string error;

    // Finds the part already made for a material, or makes one from its declared header values.
    // Returns null when the material was not declared earlier in this block.
    MeshPart *part_for(const std::string &name)
    {
        for (MeshPart &p : mesh.parts) {
            if (p.material == name)
                return &p;
        }
        auto it = materials.find(name);
        if (it == materials.end())
            return nullptr;
        MeshPart p;
        p.material = name;
        p.s = it->second.s;
        p.a = it->second.a;
        p.r = it->second.r;
        p.g = it->second.g;
        p.b = it->second.b;
        // push_back may reallocate mesh.parts, so a MeshPart pointer taken before a new part is
        // made must be fetched again afterwards.
        mesh.parts.push_back(p);
        return &mesh.parts.back();
    }
};

bool parse_number(const std::string &t, double *out)
{
    char *end;
    *out = strtod(t.c_str(), &end);
    // The whole word must be a number: "2.5" passes, while "2.5ft", the empty word and values that
    // read as infinity or NaN fail.
    return !t.empty() && *end == '\0' && std::isfinite(*out);
}

bool parse_triple(const std::string &t, Vec *out)
{
    double v[3];
    size_t start = 0;
    for (int k = 0; k < 3; k++) {
        size_t comma = t.find(',', start);
        // The first two numbers must end in a comma and the third must not, so "1,2,3" passes
        // while "1,2" and "1,2,3,4" fail.
        if ((k < 2) != (comma != std::string::npos))
            return false;
        if (!parse_number(t.substr(start, comma - start), &v[k]))
            return false;
        start = comma + 1;
    }
    *out = {v[0], v[1], v[2]};
    return true;
}

// "x,y,z", "anchor", "anchor@t" (t ft up the steering axis) and either followed by
// "+dx,dy,dz".
bool parse_point(const Builder &b, const std::string &t, Vec *out)
{
    // A plain triple is taken as design coordinates before any anchor lookup is tried.
    if (parse_triple(t, out))
        return true;
    size_t plus = t.find('+');
    std::string head = t.substr(0, plus);
    Vec offset;
    if (plus != std::string::npos && !parse_triple(t.substr(plus + 1), &offset))
        return false;
    size_t at = head.find('@');
    double along = 0;
    if (at != std::string::npos && !parse_number(head.substr(at + 1), &along))
        return false;
    // Anything that is neither a triple nor a known anchor name fails, such as "1,2" or a misspelt
    // anchor.
    auto it = b.anchors.points.find(head.substr(0, at));
    if (it == b.anchors.points.end())
        return false;
    *out = it->second + b.anchors.steer_axis * along + offset;
    return true;
}

Vec mirrored(Vec p)
{
    return {-p.x, p.y, p.z};
}

// A point turned about the x axis by an angle (rad): (y, z) to (c y - s z, s y + c z).
Vec turned(Vec p, double angle)
{
    // At 90° a point (x, 1, 0) goes to (x, 0, 1). x never changes, so mirroring in x gives the
    // same result before or after turning.
    double c = std::cos(angle), s = std::sin(angle);
    return {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
}

// One primitive statement. Points are turned into the model's coordinates here.
bool primitive(Builder &b, const std::string &verb, const std::vector<std::string> &args,
               bool mirror)
{
    Pen &pen = b.pen;
    // Every primitive draws into the current part, so a "use" must come before the first primitive
    // of the block.
    if (!pen.part) {
        b.error = "no material chosen (use)";
        return false;
    }
    auto point = [&](const std::string &t, Vec *p) {
        if (!parse_point(b, t, p)) {
            b.error = "bad point '" + t + "'";
            return false;
        }
        *p = turned(*p - b.origin, b.turn);
        return true;
    };
    auto number = [&](const std::string &t, double *v) {
        if (!parse_number(t, v)) {
            b.error = "bad number '" + t + "'";
            return false;
        }
        return true;
    };
    // With "mirror" the statement runs twice: once as written, then with every point's x negated,
    // so one line builds both sides. Its points are parsed again on the second pass.
    for (int copy = 0; copy < (mirror ? 2 : 1); copy++) {
        auto place = [&](Vec p) { return copy ? mirrored(p) : p; };
        if (verb == "hull") {
            std::vector<Vec> pts;
            for (const std::string &a : args) {
                Vec p;
                if (!point(a, &p))
                    return false;
                pts.push_back(place(p));
            }
            // Fewer than four points cannot enclose a volume, so the statement fails before
            // add_hull.
            if (pts.size() < 4) {
                b.error = "a hull needs four points or more";
                return false;
            }
            add_hull(pen, pts);
        } else if (verb == "box") {
            Vec c, s;
            // The size is a plain triple, never an anchor, and it is neither turned nor mirrored;
            // only the centre moves.
            if (args.size() != 2 || !point(args[0], &c) || !parse_triple(args[1], &s)) {
                b.error = "box CENTRE SX,SY,SZ";
                return false;
            }
            add_box(pen, place(c), s);
        } else if (verb == "tube") {
            // tube SIDES R P R P ...
            double sides;
            // SIDES is followed by at least two radius and point pairs, so the word count is odd
            // and at least 5. SIDES is truncated to an integer.
            if (args.size() < 5 || args.size() % 2 == 0 || !number(args[0], &sides)) {
                b.error = "tube SIDES R P R P ...";
                return false;
            }
            std::vector<Vec> pts;
            std::vector<double> radii;
            for (size_t i = 1; i < args.size(); i += 2) {
                double r;
                Vec p;
                if (!number(args[i], &r) || !point(args[i + 1], &p))
                    return false;
                radii.push_back(r);
                pts.push_back(place(p));
            }
            add_tube(pen, (int)sides, pts, radii, true);
        } else if (verb == "loft") {
            // loft SIDES ROUNDNESS ACROSS P W D P W D ...
            double sides, round;
            Vec across;
            // Three header words are followed by at least two sections of three, giving 9, 12, 15
            // ... words. The across direction is mirrored with the points but is neither shifted
            // nor turned.
            if (args.size() < 9 || (args.size() - 3) % 3 != 0 || !number(args[0], &sides) ||
                !number(args[1], &round) || !parse_triple(args[2], &across)) {
                b.error = "loft SIDES ROUNDNESS X,Y,Z P W D P W D ...";
                return false;
            }
            std::vector<Section> sections;
            for (size_t i = 3; i < args.size(); i += 3) {
                Section s;
                if (!point(args[i], &s.at) || !number(args[i + 1], &s.w) ||
                    !number(args[i + 2], &s.d))
                    return false;
                s.at = place(s.at);
                sections.push_back(s);
            }
            add_loft(pen, (int)sides, round, sections, copy ? mirrored(across) : across, true);
        } else if (verb == "plate" || verb == "plate2") {
            Vec p[4];
            if (args.size() != 4) {
                b.error = "plate A B C D";
                return false;
            }
            for (int k = 0; k < 4; k++) {
                if (!point(args[k], &p[k]))
                    return false;
                p[k] = place(p[k]);
            }
            // A mirrored plate keeps facing outward and reading left to right.
            if (copy)
                add_plate(pen, p[1], p[0], p[3], p[2], verb == "plate2");
            else
                add_plate(pen, p[0], p[1], p[2], p[3], verb == "plate2");
        } else if (verb == "band") {
            // band CENTRE RADIUS THICKNESS WIDTH FROM TO SEGMENTS: a strip bent round
            // the x axis through CENTRE, angles in degrees from straight up toward the
            // front (-z).
            Vec c;
            double v[6];
            if (args.size() != 7 || !point(args[0], &c)) {
                b.error = "band CENTRE RADIUS THICKNESS WIDTH FROM TO SEGMENTS";
                return false;
            }
            for (int k = 0; k < 6; k++) {
                if (!number(args[1 + k], &v[k]))
                    return false;
            }
            // The segment count goes through the level's side reduction like any round shape, but
            // never falls below 1.
            int segments = std::max(1, pen.sides((int)v[5]));
            for (int k = 0; k < segments; k++) {
                std::vector<Vec> corners;
                for (int e = 0; e < 2; e++) {
                    // Segment k spans from FROM + (TO − FROM)·k/segments to the next step. At 0° a
                    // corner lies straight above CENTRE (y = r); at 90° it lies in front of it (z
                    // = −r).
                    double a = (v[3] + (v[4] - v[3]) * (k + e) / segments) * M_PI / 180;
                    // Each segment is a hull of eight corners: both edges of the strip across x,
                    // at the inner radius and at the radius plus THICKNESS, for both end angles.
                    for (double r : {v[0], v[0] + v[1]}) {
                        for (double x : {-v[2] / 2, v[2] / 2})
                            corners.push_back(place(c + Vec{x, r * std::cos(a), -r * std::sin(a)}));
                    }
                }
                add_hull(pen, corners);
            }
        } else if (verb == "wheel") {
            // wheel RUBBER OUTER RIM WIDTH HUB_WIDTH DISC_R DISC_X SPOKES KNOBS
            double v[8];
            if (args.size() != 9) {
                b.error = "wheel RUBBER OUTER RIM WIDTH HUB DISC_R DISC_X SPOKES KNOBS";
                return false;
            }
            for (int k = 0; k < 8; k++) {
                // Any of the eight numbers may be the word front_outer or rear_outer, taken from
                // the catalogue's tyre sizes. SPOKES and KNOBS are later truncated to integers.
                if (args[1 + k] == "front_outer")
                    v[k] = b.anchors.front_outer;
                else if (args[1 + k] == "rear_outer")
                    v[k] = b.anchors.rear_outer;
                else if (!number(args[1 + k], &v[k]))
                    return false;
            }
            // Making the rubber part may move the parts: find the metal one after.
            std::string metal_name = pen.part->material;
            MeshPart *rubber = b.part_for(args[0]);
            if (!rubber) {
                b.error = "unknown material '" + args[0] + "'";
                return false;
            }
            MeshPart *metal = b.part_for(metal_name);
            // The arguments give OUTER before RIM, the reverse of WheelSpec's first two fields. A
            // region missing from the atlas is inserted by operator[] as the default rectangle
            // covering the whole texture.
            WheelSpec w = {v[1],           v[0],           v[2],
                           v[3],           v[4],           v[5],
                           (int)v[6],      (int)v[7],      b.atlas["tyre"],
                           b.atlas["rim"], b.atlas["hub"], b.atlas["spoke"],
                           b.atlas["disc"]};
            add_wheel(pen, w, rubber, metal);
            // Later statements keep drawing into the metal part, the one in use before the wheel,
            // through its fetched-again pointer.
            pen.part = metal;
        } else {
            b.error = "unknown statement '" + verb + "'";
            return false;
        }
    }
    return true;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    // Searching resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

struct Source {
    std::string path;
    std::vector<std::string> lines;
    // "group NAME" ... "end": lines a model takes with "insert NAME". They belong
    // to no model block of their own.
    std::map<std::string, std::vector<size_t>> groups;
    // There is one flag per line. It is true for group bodies and their group and end lines, which
    // a model block skips unless they arrive through insert.
    std::vector<bool> grouped;
};

// The line indices of a block with its inserts expanded (groups may insert
// groups, a few deep). False with a message on an unknown group.
bool expand(const Source &src, size_t first, size_t last, int depth, std::vector<size_t> *out);

// The lines of one model block: from "model" up to the next "model" or the end.
struct Block {
    const Source *source;
    // last is one past the block's final line: the next block's model line, or the line count.
    size_t first, last; // line indices, first is the "model" line
};

// Builds one model block at one level of detail for one stem (kind "" when the
// model is not per stem). False with a message when the description is wrong.
bool build_block(const Block &blk, const Anchors &anchors,
                 const std::map<std::string, std::map<std::string, Rect>> &atlases,
                 const Stem *stem, int level, double divisor, const std::string &suffix,
                 std::vector<Model> *out)
{
    // A fresh builder per call means materials, turn, atlas and the chosen part never carry over
    // between levels, stems or models.
    Builder b(anchors, level, divisor);
    b.pen.level = level;
    b.pen.divisor = divisor;
    bool active = true; // inside a "when" that holds
    std::vector<size_t> order;
    if (!expand(*blk.source, blk.first, blk.last, 0, &order))
        return false;
    for (size_t i : order) {
        std::string line = blk.source->lines[i];
        // With a stem, every "{stem}" in the line is replaced by its name before the words are
        // split; without one, the text stays as written.
        if (stem)
            line = replace_all(line, "{stem}", stem->name);
        std::vector<std::string> w = description_words(line);
        if (w.empty())
            continue;
        auto fail = [&](const std::string &why) {
            fprintf(stderr, "%s:%zu: %s\n", blk.source->path.c_str(), i + 1, why.c_str());
            return false;
        };
        const std::string &verb = w[0];
        std::vector<std::string> args(w.begin() + 1, w.end());
        if (verb == "model") {
            if (args.empty() || args.size() > 2)
                return fail("model NAME [BODY]");
            // The level's suffix goes before the extension, so a model named x at the level of
            // "lod 2 3" is written as x_lod2.vm.
            b.file = args[0] + suffix + ".vm";
            auto body = b.anchors.bodies.find(args.size() > 1 ? args[1] : "none");
            if (body == b.anchors.bodies.end())
                return fail("unknown body");
            b.origin = body->second;
            // Only the rider body is skinned. Its mesh gets MAX_BONES − 1 bones, and every vertex
            // is weighted after the whole block is built.
            if (args.size() > 1 && args[1] == "rider") {
                b.skinned = true;
                b.mesh.bones = MAX_BONES - 1;
            }
        } else if (verb == "when") {
            if (args.size() != 1)
                return fail("when 4t|2t|always");
            // Without a stem only "always" turns lines back on, so 4t and 2t sections are skipped
            // in models not built per stem.
            active = args[0] == "always" || (stem && args[0] == stem->kind);
        } else if (!active || verb == "lod") {
            // Inside an inactive "when", everything except model and when is skipped. lod lines
            // were already read by build_models.
            continue;
        } else if (verb == "turn_x") {
            double deg;
            if (args.size() != 1 || !parse_number(args[0], &deg))
                return fail("turn_x DEGREES");
            // The angle applies only to points of later statements; earlier geometry keeps the
            // turn it had.
            b.turn = deg * M_PI / 180;
        } else if (verb == "atlas") {
            // Replaces the whole region table, so regions chosen by "paint" afterwards come from
            // this atlas.
            auto it = atlases.find(args.empty() ? "" : args[0]);
            if (it == atlases.end())
                return fail("unknown atlas");
            b.atlas = it->second;
        } else if (verb == "material") {
            // material NAME lit S R G B | env A R G B | ambient R G B
            double v[4] = {0, 0, 0, 0};
            // ambient takes three numbers and lit and env take four, so five or six words follow
            // material. The numbers are parsed before the kind is checked.
            size_t need = args.size() > 1 && args[1] == "ambient" ? 5 : 6;
            if (args.size() != need)
                return fail("material NAME lit S R G B | env A R G B | ambient R G B");
            for (size_t k = 2; k < need; k++) {
                if (!parse_number(args[k], &v[k - 2]))
                    return fail("bad number");
            }
            Material m;
            // The kind is coded in the header's first value. lit keeps S, env writes −1 with A
            // second, and ambient writes −2 with 1. For example, "material paint env 0.4 1 0 0"
            // gives {−1, 0.4, 1, 0, 0}.
            if (args[1] == "lit")
                m = {v[0], 1, v[1], v[2], v[3]};
            else if (args[1] == "env")
                m = {-1, v[0], v[1], v[2], v[3]};
            else if (args[1] == "ambient")
                m = {-2, 1, v[0], v[1], v[2]};
            else
                return fail("unknown material kind");
            // Redeclaring a name replaces its values for parts made afterwards; a part already
            // made keeps the header it was made with.
            b.materials[args[0]] = m;
        } else if (verb == "use") {
            // The part is looked up or made only here, so a material that is declared but never
            // used adds no part.
            if (args.size() != 1 || !(b.pen.part = b.part_for(args[0])))
                return fail("use MATERIAL (declared before)");
        } else if (verb == "paint") {
            if (args.size() != 1 || !b.atlas.count(args[0]))
                return fail("paint REGION (of the atlas in use)");
            b.pen.rect = b.atlas[args[0]];
        } else {
            bool mirror = false, fine = false;
            size_t k = 0;
            // Any mix of mirror and fine words may come before the primitive's name, as in "fine
            // mirror tube ...".
            for (; k < w.size() && (w[k] == "mirror" || w[k] == "fine"); k++) {
                mirror |= w[k] == "mirror";
                fine |= w[k] == "fine";
            }
            if (k >= w.size())
                return fail("a primitive is missing");
            // Fine primitives are drawn only at level 0, the full-detail level.
            if (fine && level > 0)
                continue;
            std::vector<std::string> rest(w.begin() + k + 1, w.end());
            if (!primitive(b, w[k], rest, mirror))
                return fail(b.error);
        }
    }
    if (b.file.empty())
        return false;
    // Weights come from each vertex's final position, so skinning waits until every primitive of
    // the block is in the mesh.
    if (b.skinned) {
        for (MeshPart &p : b.mesh.parts) {
            for (Vertex &v : p.vertices)
                rider_weights(v.p, v.w);
        }
    }
    Model m;
    m.file = b.file;
    m.mesh = std::move(b.mesh);
    m.skeleton = b.skinned ? "rider" : nullptr;
    out->push_back(std::move(m));
    return true;
}

// Appends line indices in order, with each insert replaced by its group's lines where it stands.
bool expand(const Source &src, size_t first, size_t last, int depth, std::vector<size_t> *out)
{
    for (size_t i = first; i < last; i++) {
        // At the top level group bodies are skipped. Lines reached through an insert have depth 1
        // or more, so they are kept.
        if (depth == 0 && src.grouped[i])
            continue;
        std::vector<std::string> w = description_words(src.lines[i]);
        if (w.size() == 2 && w[0] == "insert") {
            auto g = src.groups.find(w[1]);
            // Beyond four levels of nested inserts the expansion fails. This also stops a group
            // that inserts itself.
            if (g == src.groups.end() || depth > 4) {
                fprintf(stderr, "%s:%zu: unknown group '%s'\n", src.path.c_str(), i + 1,
                        w[1].c_str());
                return false;
            }
            // Each group line is expanded on its own, so an insert inside a group expands in turn,
            // one level deeper.
            for (size_t line : g->second) {
                if (!expand(src, line, line + 1, depth + 1, out))
                    return false;
            }
        } else {
            out->push_back(i);
        }
    }
    return true;
}

bool read_lines(const std::string &path, Source *out)
{
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "modelgen: can't read '%s'\n", path.c_str());
        return false;
    }
    out->path = path;
    std::string line;
    // Holds the list of the group being read, or null outside a group. Lines are numbered by their
    // index in out->lines.
    std::vector<size_t> *group = nullptr;
    while (std::getline(in, line)) {
        std::vector<std::string> w = description_words(line);
        size_t index = out->lines.size();
        // This is computed before the line is looked at, so the end line still counts as grouped.
        bool grouped = group != nullptr;
        if (w.size() == 2 && w[0] == "group") {
            // A second group with the same name appends to the first one's lines. The group line
            // itself is marked but not listed.
            group = &out->groups[w[1]];
            grouped = true;
        } else if (group && w.size() == 1 && w[0] == "end") {
            group = nullptr;
        } else if (group) {
            group->push_back(index);
        }
        // Every line is kept, comments and blanks included, so index + 1 is the line number that
        // messages print.
        out->lines.push_back(line);
        out->grouped.push_back(grouped);
    }
    return true;
}

} // namespace

std::vector<std::string> description_words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    // Words are split on white space, so "#" needs a space before it to start a comment after a
    // word.
    while (in >> w) {
        // "#" starts a comment, except in a colour "#rrggbb".
        bool colour = w.size() == 7 && std::all_of(w.begin() + 1, w.end(), [](char c) {
                          return isxdigit((unsigned char)c) != 0;
                      });
        if (w[0] == '#' && !colour)
            break;
        out.push_back(w);
    }
    return out;
}

bool build_models(const std::string &dir, std::vector<Model> *out)
{
    std::map<std::string, std::map<std::string, Rect>> atlases;
    // Atlases are read once and shared by every block of every file.
    if (!read_atlas(dir, &atlases))
        return false;
    std::vector<std::string> paths;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".model")
            paths.push_back(e.path().string());
    }
    // Directory order is unspecified, so sorting the paths keeps the models in the same order on
    // every run.
    std::sort(paths.begin(), paths.end());
    const Anchors anchors;
    const std::vector<Stem> stems = catalogue_stems();
    for (const std::string &path : paths) {
        Source src;
        if (!read_lines(path, &src))
            return false;
        std::vector<Block> blocks;
        for (size_t i = 0; i < src.lines.size(); i++) {
            std::vector<std::string> w = description_words(src.lines[i]);
            // A model line inside a group starts no block of its own; each block runs up to the
            // next block's model line.
            if (!w.empty() && w[0] == "model" && !src.grouped[i]) {
                if (!blocks.empty())
                    blocks.back().last = i;
                blocks.push_back({&src, i, src.lines.size()});
            }
        }
        for (const Block &blk : blocks) {
            // Levels: "lod X DIVISOR" lines of the block.
            std::vector<std::pair<std::string, double>> levels = {{"", 1}};
            // Only the model line decides. A "{stem}" there builds the block once per catalogue
            // stem, while one elsewhere in a block that is not per stem stays as written.
            bool per_stem = src.lines[blk.first].find("{stem}") != std::string::npos;
            for (size_t i = blk.first; i < blk.last; i++) {
                std::vector<std::string> w = description_words(src.lines[i]);
                // lod lines inside groups are not seen here, so they add no levels.
                if (src.grouped[i])
                    continue;
                double x, d;
                // The exponent must be a number but is used only as written in the suffix, and the
                // divisor must be at least 1. For example, "lod 1 2" adds a level with suffix
                // _lod1 and divisor 2.
                if (w.size() == 3 && w[0] == "lod" && parse_number(w[1], &x) &&
                    parse_number(w[2], &d) && d >= 1)
                    levels.push_back({"_lod" + w[1], d});
                else if (!w.empty() && w[0] == "lod") {
                    fprintf(stderr, "%s:%zu: lod EXPONENT DIVISOR\n", path.c_str(), i + 1);
                    return false;
                }
            }
            // Level l is the position among the block's lod lines, counting the implicit
            // full-detail level as 0.
            for (size_t l = 0; l < levels.size(); l++) {
                if (per_stem) {
                    for (const Stem &s : stems) {
                        if (!build_block(blk, anchors, atlases, &s, (int)l, levels[l].second,
                                         levels[l].first, out))
                            return false;
                    }
                } else if (!build_block(blk, anchors, atlases, nullptr, (int)l, levels[l].second,
                                        levels[l].first, out)) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace modelgen
