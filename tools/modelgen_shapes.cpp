// The model generator's primitives: convex hulls with flat faces for plastics and
// castings, boxes, pipes and lofted sections with smooth normals for tubes,
// bodies and shells, plates for numbers, and whole wheels. Each adds triangles
// to the pen's part, mapped into the pen's atlas rectangle.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/modelgen.h"

namespace modelgen
{

double dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vec a)
{
    return std::sqrt(dot(a, a));
}
Vec normalize(Vec a)
{
    double l = length(a);
    return l > 0 ? a * (1 / l) : a;
}

int Pen::sides(int n) const
{
    return std::max(3, (int)std::lround(n / divisor));
}

namespace
{

const double PI = 3.14159265358979323846;

int add_vertex(MeshPart *part, Vec p, Vec n, double u, double v)
{
    Vertex vx;
    vx.p = p;
    vx.n = normalize(n);
    vx.u = u;
    vx.v = v;
    part->vertices.push_back(vx);
    return (int)part->vertices.size() - 1;
}

void add_triangle(MeshPart *part, int a, int b, int c)
{
    part->triangles.push_back(a);
    part->triangles.push_back(b);
    part->triangles.push_back(c);
}

// A point of the rectangle from fractions across (s) and down (t) it.
double rect_u(const Rect &r, double s)
{
    return r.u0 + (r.u1 - r.u0) * std::clamp(s, 0.0, 1.0);
}
double rect_v(const Rect &r, double t)
{
    return r.v0 + (r.v1 - r.v0) * std::clamp(t, 0.0, 1.0);
}

struct Bounds {
    Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    void add(Vec p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // A coordinate's place across the bounds, 0..1.
    static double frac(double v, double lo, double hi)
    {
        return hi > lo ? (v - lo) / (hi - lo) : 0.5;
    }
};

// Flat triangle, box-mapped: the face's dominant axis picks the projection, so
// every side of a part shows the rectangle the right way up.
void flat_triangle(Pen &pen, const Bounds &b, Vec p0, Vec p1, Vec p2)
{
    Vec n = normalize(cross(p1 - p0, p2 - p0));
    if (length(n) == 0)
        return;
    const Vec ps[3] = {p0, p1, p2};
    int idx[3];
    for (int k = 0; k < 3; k++) {
        Vec p = ps[k];
        double s, t;
        if (std::fabs(n.y) >= std::fabs(n.x) && std::fabs(n.y) >= std::fabs(n.z)) {
            s = Bounds::frac(p.x, b.lo.x, b.hi.x);
            t = Bounds::frac(p.z, b.lo.z, b.hi.z);
        } else if (std::fabs(n.x) >= std::fabs(n.z)) {
            s = Bounds::frac(p.z, b.lo.z, b.hi.z);
            t = 1 - Bounds::frac(p.y, b.lo.y, b.hi.y);
        } else {
            s = Bounds::frac(p.x, b.lo.x, b.hi.x);
            t = 1 - Bounds::frac(p.y, b.lo.y, b.hi.y);
        }
        idx[k] = add_vertex(pen.part, p, n, rect_u(pen.rect, s), rect_v(pen.rect, t));
    }
    add_triangle(pen.part, idx[0], idx[1], idx[2]);
}

struct HullFace {
    int a, b, c;
    Vec n;
    double d;
    bool alive;
};

HullFace make_face(const std::vector<Vec> &p, int a, int b, int c)
{
    Vec n = normalize(cross(p[b] - p[a], p[c] - p[a]));
    return {a, b, c, n, dot(n, p[a]), true};
}

// A smooth grid of rows × (columns + 1) vertices (the last column repeats the
// first for the texture seam); normals from the neighbouring grid points, with
// the columns wrapping round. Faces point along (next column - column) x (next row
// - row): outward for rings counter-clockwise about a path or an axis.
void smooth_grid(Pen &pen, const std::vector<std::vector<Vec>> &rows)
{
    const int nr = (int)rows.size(), nc = (int)rows[0].size();
    const int base = (int)pen.part->vertices.size();
    for (int i = 0; i < nr; i++) {
        for (int j = 0; j <= nc; j++) {
            int jj = j % nc;
            Vec along = rows[std::min(i + 1, nr - 1)][jj] - rows[std::max(i - 1, 0)][jj];
            Vec around = rows[i][(jj + 1) % nc] - rows[i][(jj + nc - 1) % nc];
            Vec n = cross(around, along);
            add_vertex(pen.part, rows[i][jj], n, rect_u(pen.rect, (double)i / (nr - 1)),
                       rect_v(pen.rect, (double)j / nc));
        }
    }
    for (int i = 0; i + 1 < nr; i++) {
        for (int j = 0; j < nc; j++) {
            int a = base + i * (nc + 1) + j, b = a + 1, c = a + nc + 1, d = c + 1;
            add_triangle(pen.part, a, b, c);
            add_triangle(pen.part, b, d, c);
        }
    }
}

// A flat fan over a closed ring, facing along n.
void cap(Pen &pen, const std::vector<Vec> &ring, Vec n)
{
    Vec centre;
    for (Vec p : ring)
        centre = centre + p * (1.0 / ring.size());
    bool reverse = dot(cross(ring[0] - centre, ring[1] - centre), n) < 0;
    int c = add_vertex(pen.part, centre, n, rect_u(pen.rect, 0.5), rect_v(pen.rect, 0.5));
    int first = (int)pen.part->vertices.size();
    for (size_t k = 0; k < ring.size(); k++)
        add_vertex(pen.part, ring[k], n, rect_u(pen.rect, 0.5), rect_v(pen.rect, 0.5));
    for (size_t k = 0; k < ring.size(); k++) {
        int a = first + (int)k, b = first + (int)((k + 1) % ring.size());
        if (reverse)
            add_triangle(pen.part, c, b, a);
        else
            add_triangle(pen.part, c, a, b);
    }
}

// Two unit vectors across a direction, turned so that the first follows hint as
// closely as it can.
void frame_across(Vec dir, Vec hint, Vec *x, Vec *y)
{
    Vec h = hint - dir * dot(hint, dir);
    if (length(h) < 1e-6)
        h = std::fabs(dir.x) < 0.9 ? Vec{1, 0, 0} - dir * dir.x : Vec{0, 1, 0} - dir * dir.y;
    *x = normalize(h);
    *y = normalize(cross(dir, *x));
}

} // namespace

void add_hull(Pen &pen, const std::vector<Vec> &p)
{
    const int n = (int)p.size();
    if (n < 4)
        return;
    Bounds b;
    for (Vec q : p)
        b.add(q);
    const double eps = 1e-7;
    // A first tetrahedron from points far apart.
    int i0 = 0, i1 = -1, i2 = -1, i3 = -1;
    double best = 0;
    for (int i = 1; i < n; i++) {
        double d = length(p[i] - p[i0]);
        if (d > best + eps)
            best = d, i1 = i;
    }
    best = 0;
    for (int i = 0; i < n && i1 >= 0; i++) {
        double d = length(cross(p[i1] - p[i0], p[i] - p[i0]));
        if (d > best + eps)
            best = d, i2 = i;
    }
    best = 0;
    for (int i = 0; i < n && i2 >= 0; i++) {
        double d = std::fabs(dot(cross(p[i1] - p[i0], p[i2] - p[i0]), p[i] - p[i0]));
        if (d > best + eps)
            best = d, i3 = i;
    }
    if (i3 < 0) {
        fprintf(stderr, "modelgen: a hull of flat or repeated points\n");
        return;
    }
    Vec inside = (p[i0] + p[i1] + p[i2] + p[i3]) * 0.25;
    std::vector<HullFace> faces;
    auto outward = [&](int a, int b2, int c) {
        HullFace f = make_face(p, a, b2, c);
        if (dot(f.n, inside) - f.d > 0)
            f = make_face(p, a, c, b2);
        faces.push_back(f);
    };
    outward(i0, i1, i2);
    outward(i0, i1, i3);
    outward(i0, i2, i3);
    outward(i1, i2, i3);
    for (int i = 0; i < n; i++) {
        if (i == i0 || i == i1 || i == i2 || i == i3)
            continue;
        std::vector<int> visible;
        for (int f = 0; f < (int)faces.size(); f++) {
            if (faces[f].alive && dot(faces[f].n, p[i]) - faces[f].d > 1e-6)
                visible.push_back(f);
        }
        if (visible.empty())
            continue;
        // The horizon: edges of visible faces whose other face is not visible.
        std::vector<std::pair<int, int>> edges;
        for (int f : visible) {
            const int v[3] = {faces[f].a, faces[f].b, faces[f].c};
            for (int k = 0; k < 3; k++)
                edges.push_back({v[k], v[(k + 1) % 3]});
        }
        for (int f : visible)
            faces[f].alive = false;
        for (auto e : edges) {
            bool shared = false;
            for (auto o : edges)
                shared |= o.first == e.second && o.second == e.first;
            if (!shared)
                faces.push_back(make_face(p, e.first, e.second, i));
        }
    }
    for (const HullFace &f : faces) {
        if (f.alive)
            flat_triangle(pen, b, p[f.a], p[f.b], p[f.c]);
    }
}

void add_box(Pen &pen, Vec c, Vec s)
{
    std::vector<Vec> corners;
    for (int k = 0; k < 8; k++)
        corners.push_back({c.x + (k & 1 ? 0.5 : -0.5) * s.x, c.y + (k & 2 ? 0.5 : -0.5) * s.y,
                           c.z + (k & 4 ? 0.5 : -0.5) * s.z});
    add_hull(pen, corners);
}

void add_tube(Pen &pen, int sides, const std::vector<Vec> &points, const std::vector<double> &radii,
              bool capped)
{
    const int n = (int)points.size();
    if (n < 2)
        return;
    sides = pen.sides(sides);
    std::vector<std::vector<Vec>> rows;
    Vec x, y, prev_x{0, 1, 0};
    for (int i = 0; i < n; i++) {
        Vec dir = normalize(i == 0       ? points[1] - points[0]
                            : i == n - 1 ? points[n - 1] - points[n - 2]
                                         : normalize(points[i + 1] - points[i]) +
                                               normalize(points[i] - points[i - 1]));
        // Carry the ring's orientation along the pipe so it does not twist.
        frame_across(dir, prev_x, &x, &y);
        prev_x = x;
        std::vector<Vec> ring;
        for (int j = 0; j < sides; j++) {
            double a = 2 * PI * j / sides;
            ring.push_back(points[i] + (x * std::cos(a) + y * std::sin(a)) * radii[i]);
        }
        rows.push_back(ring);
    }
    smooth_grid(pen, rows);
    if (capped) {
        cap(pen, rows.front(), normalize(points[0] - points[1]));
        cap(pen, rows.back(), normalize(points[n - 1] - points[n - 2]));
    }
}

void add_loft(Pen &pen, int sides, double e, const std::vector<Section> &sections, Vec across,
              bool capped)
{
    const int n = (int)sections.size();
    if (n < 2)
        return;
    sides = pen.sides(sides);
    std::vector<std::vector<Vec>> rows;
    for (int i = 0; i < n; i++) {
        Vec dir = normalize(i == 0       ? sections[1].at - sections[0].at
                            : i == n - 1 ? sections[n - 1].at - sections[n - 2].at
                                         : sections[i + 1].at - sections[i - 1].at);
        Vec x, y;
        frame_across(dir, across, &x, &y);
        std::vector<Vec> ring;
        for (int j = 0; j < sides; j++) {
            double a = 2 * PI * j / sides, c = std::cos(a), s = std::sin(a);
            // A superellipse: |c|^(2/e) keeps the sides fuller as e grows.
            double cx = std::copysign(std::pow(std::fabs(c), 2 / e), c);
            double sy = std::copysign(std::pow(std::fabs(s), 2 / e), s);
            ring.push_back(sections[i].at + x * (cx * sections[i].w) + y * (sy * sections[i].d));
        }
        rows.push_back(ring);
    }
    smooth_grid(pen, rows);
    if (capped) {
        if (sections.front().w > 0 && sections.front().d > 0)
            cap(pen, rows.front(), normalize(sections[0].at - sections[1].at));
        if (sections.back().w > 0 && sections.back().d > 0)
            cap(pen, rows.back(), normalize(sections[n - 1].at - sections[n - 2].at));
    }
}

void add_plate(Pen &pen, Vec a, Vec b, Vec c, Vec d, bool both_sides)
{
    const Rect &r = pen.rect;
    Vec n = normalize(cross(b - a, d - a));
    int ia = add_vertex(pen.part, a, n, r.u0, r.v1), ib = add_vertex(pen.part, b, n, r.u1, r.v1);
    int ic = add_vertex(pen.part, c, n, r.u1, r.v0), id = add_vertex(pen.part, d, n, r.u0, r.v0);
    add_triangle(pen.part, ia, ib, ic);
    add_triangle(pen.part, ia, ic, id);
    if (both_sides) {
        // The back reads the right way round from behind.
        Vec m = n * -1;
        ia = add_vertex(pen.part, a, m, r.u1, r.v1);
        ib = add_vertex(pen.part, b, m, r.u0, r.v1);
        ic = add_vertex(pen.part, c, m, r.u0, r.v0);
        id = add_vertex(pen.part, d, m, r.u1, r.v0);
        add_triangle(pen.part, ia, ic, ib);
        add_triangle(pen.part, ia, id, ic);
    }
}

namespace
{

// A surface of revolution about the x axis from a profile of (x, radius) points,
// closed round.
void revolve(Pen &pen, int segments, const std::vector<std::pair<double, double>> &profile)
{
    std::vector<std::vector<Vec>> rows;
    for (auto [x, r] : profile) {
        std::vector<Vec> ring;
        for (int j = 0; j < segments; j++) {
            double a = 2 * PI * j / segments;
            ring.push_back({x, r * std::cos(a), r * std::sin(a)});
        }
        rows.push_back(ring);
    }
    smooth_grid(pen, rows);
}

// A knob: a block of eight corners q (bit 0 the +x side, bit 1 ahead along the
// tread, bit 2 the top) standing on the tread. Its corners are shared by the faces
// round them, with normals between theirs, which on the dark rubber reads as the
// block it is at a third of the vertices of flat faces. The foot is closed: on the
// tyre's shoulders the oval falls away under it.
void add_knob(Pen &pen, const Vec q[8])
{
    static const int faces[6][4] = {{4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5},
                                    {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}};
    Vec inside = (q[0] + q[7]) * 0.5, normal[8] = {};
    for (const int *f : faces) {
        Vec n = normalize(cross(q[f[1]] - q[f[0]], q[f[2]] - q[f[0]]));
        if (dot(n, q[f[0]] - inside) < 0)
            n = n * -1;
        for (int k = 0; k < 4; k++)
            normal[f[k]] = normal[f[k]] + n;
    }
    int at[8];
    for (int j = 0; j < 8; j++)
        at[j] = add_vertex(pen.part, q[j], normal[j], rect_u(pen.rect, j & 1),
                           rect_v(pen.rect, (j >> 1) & 1));
    for (const int *f : faces) {
        int a = at[f[0]], b = at[f[1]], c = at[f[2]], d = at[f[3]];
        // Wound to face outwards.
        if (dot(cross(q[f[1]] - q[f[0]], q[f[2]] - q[f[0]]), q[f[0]] - inside) < 0)
            std::swap(b, d);
        add_triangle(pen.part, a, b, c);
        add_triangle(pen.part, a, c, d);
    }
}

} // namespace

void add_wheel(Pen &pen, const WheelSpec &w, MeshPart *rubber, MeshPart *metal)
{
    // 28 sides round: from the nearest place a wheel is seen (about 3 ft, the rider
    // on the next gate) the polygon stays within half a pixel of the circle, and the
    // knobs break the tyre's outline anyway.
    const int seg = pen.sides(28);
    Pen tyre = pen, alloy = pen;
    tyre.part = rubber;
    alloy.part = metal;

    // Tyre: an oval section from bead to bead round the tread.
    double h = (w.outer - w.rim_radius) / 2, centre = w.rim_radius + h, half = w.width / 2;
    std::vector<std::pair<double, double>> section;
    const int steps = pen.sides(8);
    for (int k = 0; k <= steps; k++) {
        double a = -PI / 2 + PI * k / steps; // from one bead over the tread to the other
        section.push_back({std::sin(a) * half, centre + std::cos(a) * h});
    }
    // From the -x bead over the top to the +x bead, with the bead tucked in.
    section.front().second = w.rim_radius;
    section.back().second = w.rim_radius;
    tyre.rect = w.tyre;
    revolve(tyre, seg, section);

    // Knobs: blocks standing on the tread, alternating centre and shoulders.
    if (pen.level == 0) {
        for (int k = 0; k < w.knobs; k++) {
            double a = 2 * PI * k / w.knobs;
            Vec radial{0, std::cos(a), std::sin(a)}, tangent{0, -std::sin(a), std::cos(a)};
            const double xs_even[] = {0.0}, xs_odd[] = {-0.62, 0.62};
            const double *xs = k % 2 ? xs_odd : xs_even;
            int count = k % 2 ? 2 : 1;
            for (int i = 0; i < count; i++) {
                double x = xs[i] * half;
                // The tread surface under the knob, from the oval.
                double c = std::sqrt(std::max(0.0, 1 - (x / half) * (x / half)));
                double r0 = centre + c * h - 0.02, r1 = r0 + 0.07;
                double kx = 0.1, kt = 0.07 + 0.04 * (k % 2 == 0);
                Vec q[8];
                for (int j = 0; j < 8; j++) {
                    double rr = j & 4 ? r1 : r0, inset = j & 4 ? 0.8 : 1;
                    q[j] = Vec{x + (j & 1 ? kx : -kx) * inset, 0, 0} + radial * rr +
                           tangent * ((j & 2 ? kt : -kt) * inset);
                }
                add_knob(tyre, q);
            }
        }
    }

    // Rim: a channel between the beads.
    alloy.rect = w.rim;
    double rim_half = half * 0.8;
    // Traversed from +x to -x so that its faces look at the hub.
    revolve(alloy, seg,
            {{rim_half, w.rim_radius + 0.01},
             {rim_half, w.rim_radius - 0.07},
             {-rim_half, w.rim_radius - 0.07},
             {-rim_half, w.rim_radius + 0.01}});
    // Hub: a barrel with flanges.
    alloy.rect = w.hub;
    double hw = w.hub_width / 2;
    const int hub_seg = pen.sides(12);
    revolve(alloy, hub_seg,
            {{-hw - 0.05, 0.05},
             {-hw, 0.07},
             {-hw, 0.16},
             {-hw + 0.04, 0.16},
             {-hw + 0.06, 0.09},
             {hw - 0.06, 0.09},
             {hw - 0.04, 0.16},
             {hw, 0.16},
             {hw, 0.07},
             {hw + 0.05, 0.05}});
    // Brake disc: a thin annulus on one side.
    if (w.disc_radius > 0) {
        alloy.rect = w.disc;
        double x = w.disc_x;
        revolve(alloy, seg,
                {{x - 0.01, 0.12},
                 {x - 0.01, w.disc_radius},
                 {x + 0.01, w.disc_radius},
                 {x + 0.01, 0.12}});
    }
    // Spokes, laced tangentially: each leaves a flange and meets the rim ahead or
    // behind its own angle.
    alloy.rect = w.spoke;
    for (int k = 0; k < w.spokes && pen.level < 2; k++) {
        double a = 2 * PI * k / w.spokes, lace = (k % 4 < 2 ? 1 : -1) * 0.35;
        double side = k % 2 ? 1 : -1;
        Vec at_hub{side * (hw - 0.05), 0.15 * std::cos(a + lace), 0.15 * std::sin(a + lace)};
        Vec at_rim{side * 0.03, (w.rim_radius - 0.06) * std::cos(a),
                   (w.rim_radius - 0.06) * std::sin(a)};
        add_tube(alloy, 3, {at_hub, at_rim}, {0.012, 0.012}, false);
    }
}

} // namespace modelgen
