// The editor view's picture: the scene from the editor camera as the game draws
// it, then the editor's own markers over it (the brush's circle on the ground, the
// timing gates' posts with their numbers and lap order, outlines of the objects
// near the pointer and of the selection), the status line and the help overlay.
// Also where the pointer meets the ground, which the tools work at.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/editor_draw.h"
#include "editor/editor_local.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/text.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// Turns yaw and pitch into a look direction one unit from the eye and lets scene_look_at build the
// 3×3 rotation. Yaw 0 and pitch 0 give (0, 0, -1), looking down -z, and a positive pitch looks up.
// Picking, label placing and drawing all take their axes from here, so they agree with the
// picture.
void editor_camera_rotation(const EditorCamera &c, float rotation[9])
{
    SceneCamera camera{};
    const float eye[3] = {c.x, c.y, c.z};
    float f[3] = {-sinf(c.yaw) * cosf(c.pitch), sinf(c.pitch), -cosf(c.yaw) * cosf(c.pitch)};
    const float target[3] = {c.x + f[0], c.y + f[1], c.z + f[2]};
    scene_look_at(&camera, eye, target);
    std::copy(camera.rotation, camera.rotation + 9, rotation);
}

// The half-extents of the view at unit distance, as the scene's projection has them.
static void view_extents(int width, int height, double *h, double *v)
{
    // Half the field of view in radians. Views wider than 4:3 keep the vertical extent at
    // 0.75·tan(half) and widen the horizontal one. At 1920×1080 the aspect is 1.778, so h =
    // 1.778·v. At exactly 4:3 both branches give h = tan(half) and v = 0.75·tan(half). A zero
    // height falls back to 4:3.
    double half = EDITOR_FOV * M_PI / 360.0;
    double aspect = height > 0 ? (double)width / height : 4.0 / 3.0;
    if (aspect > 4.0 / 3.0) {
        *v = tan(half) * 0.75;
        *h = aspect * *v;
    } else {
        *h = tan(half);
        *v = *h / aspect;
    }
}

bool editor_pick(const EditorPointer &pointer, float ground[3])
{
    const Terrain *t = track_terrain();
    if (!t || pointer.width <= 0 || pointer.height <= 0)
        return false;
    const EditorCamera &c = editor_state().camera;
    float r[9];
    editor_camera_rotation(c, r);
    double h, v;
    view_extents(pointer.width, pointer.height, &h, &v);
    // Maps the pixel's centre to -1..1, with y flipped because window rows run downward. For pixel
    // 0 of an 800-wide frame, sx = 1/800 − 1 = −0.99875.
    double sx = 2.0 * (pointer.x + 0.5) / pointer.width - 1;
    double sy = 1 - 2.0 * (pointer.y + 0.5) / pointer.height;
    double d[3];
    // Column 2 of the rotation is the camera's back axis, so its negative is forward. Column 0
    // (right) is scaled by sx·h and column 1 (up) by sy·v. This is the inverse of to_screen's
    // projection.
    for (int k = 0; k < 3; k++)
        d[k] = -r[3 * k + 2] + r[3 * k] * sx * h + r[3 * k + 1] * sy * v;
    double len = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double &x : d)
        x /= len;
    // March along the ray in half cells, then halve the last step down to a hair.
    double step = std::max(0.25, (double)t->cell / 2), reach = 4000;
    double before = 0;
    auto above = [&](double s) {
        double x = c.x + d[0] * s, y = c.y + d[1] * s, z = c.z + d[2] * s;
        return y > terrain_height(t, (float)x, (float)z);
    };
    // An eye at or under the ground has no ray to follow.
    if (!above(0))
        return false;
    for (double s = step; s <= reach; s += step) {
        if (above(s)) {
            before = s;
            continue;
        }
        // The first sample below the ground is bracketed with the last one above it. Twenty-four
        // halvings shrink that gap by 2^24, and `hi` stays on the ground side.
        double lo = before, hi = s;
        for (int i = 0; i < 24; i++) {
            double mid = (lo + hi) / 2;
            (above(mid) ? lo : hi) = mid;
        }
        // Hits outside the field's square 0..extent count as no hit. The height comes from the
        // terrain at x, z, not from the ray's own y.
        float x = (float)(c.x + d[0] * hi), z = (float)(c.z + d[2] * hi);
        if (x < 0 || z < 0 || x > t->extent || z > t->extent)
            return false;
        ground[0] = x, ground[2] = z;
        ground[1] = terrain_height(t, x, z);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Markers in the world

static void ground_circle(const Terrain *t, float x, float z, float radius)
{
    // Sixty-four points that follow the ground 0.3 above it, so the LEQUAL depth test does not
    // hide the loop under the terrain it lies on.
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 64; i++) {
        float a = (float)i / 64 * 2 * (float)M_PI;
        float px = x + cosf(a) * radius, pz = z + sinf(a) * radius;
        glVertex3f(px, terrain_height(t, px, pz) + 0.3f, pz);
    }
    glEnd();
}

// Where a world point lands in the window's pixels; false behind the camera.
static bool to_screen(const EditorPointer &p, const float r[9], const EditorCamera &c,
                      const float world[3], float *sx, float *sy)
{
    // Projects the offset from the eye onto the camera's right, up and back axes, the same columns
    // editor_pick uses. Points less than one unit in front of the eye, or behind it, are rejected
    // before the divide by -back. A point straight ahead lands at (width/2, height/2).
    float rel[3] = {world[0] - c.x, world[1] - c.y, world[2] - c.z};
    float right = rel[0] * r[0] + rel[1] * r[3] + rel[2] * r[6];
    float up = rel[0] * r[1] + rel[1] * r[4] + rel[2] * r[7];
    float back = rel[0] * r[2] + rel[1] * r[5] + rel[2] * r[8];
    if (back > -1)
        return false;
    double h, v;
    view_extents(p.width, p.height, &h, &v);
    *sx = (float)((right / -back / h + 1) / 2 * p.width);
    *sy = (float)((1 - up / -back / v) / 2 * p.height);
    return true;
}

// A thing's place: a gate's centre a little above the ground, an object's point.
static bool place_of(int kind, int index, float at[3])
{
    // Markers sit above the ground, 3 for a gate's centre and 1 for an object, so that labels and
    // grab offsets refer to a point over the surface.
    const Terrain *t = track_terrain();
    if (!t)
        return false;
    if (kind == EDITOR_GATE) {
        const TimingTables &g = timing_tables();
        if (index < 0 || index >= g.checkpoint_count)
            return false;
        const TimingGate &gate = g.checkpoints[index];
        at[0] = gate.x, at[2] = gate.z;
        at[1] = terrain_height(t, gate.x, gate.z) + 3;
        return true;
    }
    TrackObject o;
    if (!track_object_at(kind, index, &o))
        return false;
    at[0] = o.x, at[2] = o.z;
    at[1] = terrain_height(t, o.x, o.z) + 1;
    return true;
}

bool editor_selection_position(const EditorState &s, float at[3])
{
    return s.selection_kind != EDITOR_NONE && place_of(s.selection_kind, s.selection_index, at);
}

// Finds the nearest thing on the screen, within 40 pixels for gates and 20 for objects. Statues
// and billboards are searched only from their *_file_first index onward. Decals need the track's
// terrain. An unknown kind searches nothing and gives -1. With the strict comparison, a tie keeps
// the lower index.
int editor_pick_object(int kind, const EditorPointer &p)
{
    const EditorState &s = editor_state();
    float r[9];
    editor_camera_rotation(s.camera, r);
    const Track &t = track();
    int first = 0, count = 0;
    if (kind == EDITOR_GATE)
        count = timing_tables().checkpoint_count;
    else if (kind == TRACK_OBJECT_STATUE)
        first = t.statue_file_first, count = (int)t.statues.size();
    else if (kind == TRACK_OBJECT_BILLBOARD)
        first = t.billboard_file_first, count = (int)t.billboards.size();
    else if (kind == TRACK_OBJECT_DECAL && t.terrain)
        count = (int)t.terrain->decals.size();
    int best = -1;
    float best_d = kind == EDITOR_GATE ? 40.0f : 20.0f; // pixels
    for (int i = first; i < count; i++) {
        float at[3], x, y;
        if (!place_of(kind, i, at) || !to_screen(p, r, s.camera, at, &x, &y))
            continue;
        float d = std::hypot(x - p.x, y - p.y);
        if (d < best_d)
            best = i, best_d = d;
    }
    return best;
}

// A text to draw at a window pixel once the 3D markers are done.
struct Label {
    float x, y; // pixels
    std::string text;
    bool selected;
};

static void draw_gates(const Terrain *t, const EditorState &s, const EditorPointer &p,
                       const float r[9], std::vector<Label> *labels)
{
    const TimingTables &g = timing_tables();
    // The lap order of each checkpoint, as the normal lap passes them.
    std::vector<std::string> order(g.checkpoint_count);
    // Builds each checkpoint's place in the normal lap, whose entries begin after the first lap's.
    // An entry at or above TIMING_ONLY_FLAG adds a "t". Entries [3, 0, 3+flag] give checkpoint 3
    // "1,3t" and checkpoint 0 "2".
    for (int i = 0; i < g.normal_lap_count; i++) {
        int32_t e = g.lap_entries[g.first_lap_count + i];
        int c = e % TIMING_ONLY_FLAG;
        if (c >= 0 && c < g.checkpoint_count)
            order[c] += (order[c].empty() ? "" : ",") + std::to_string(i + 1) +
                        (e >= TIMING_ONLY_FLAG ? "t" : "");
    }
    glLineWidth(2);
    for (int i = 0; i < g.checkpoint_count; i++) {
        const TimingGate &gate = g.checkpoints[i];
        bool selected = s.selection_kind == EDITOR_GATE && s.selection_index == i;
        float len = std::hypot(gate.dx, gate.dz);
        // (ax, az) is the gate's direction turned a quarter, across the way through. A zero
        // direction falls back to the x axis. The posts stand at plus and minus radius along it.
        float ax = len > 0 ? gate.dz / len : 1, az = len > 0 ? -gate.dx / len : 0;
        float ends[2][2] = {{gate.x + ax * gate.radius, gate.z + az * gate.radius},
                            {gate.x - ax * gate.radius, gate.z - az * gate.radius}};
        // Red marks the selected gate, green gate 0 and yellow the rest.
        if (selected)
            glColor3f(1, 0.2f, 0.2f);
        else if (i == 0)
            glColor3f(0.2f, 1, 0.3f);
        else
            glColor3f(1, 0.85f, 0.1f);
        glBegin(GL_LINES);
        // The crossbar hangs at the higher post's top, 10 above that post's base, so it clears
        // both ends on a slope.
        float top = 0;
        for (auto &e : ends) {
            float base = terrain_height(t, e[0], e[1]);
            top = std::max(top, base + 10);
            glVertex3f(e[0], base, e[1]);
            glVertex3f(e[0], base + 10, e[1]);
        }
        glVertex3f(ends[0][0], top, ends[0][1]);
        glVertex3f(ends[1][0], top, ends[1][1]);
        // The way through the gate.
        float base = terrain_height(t, gate.x, gate.z) + 1;
        glVertex3f(gate.x, base, gate.z);
        // The direction line is 8 long. The 1e-6 floor keeps a zero-length direction from dividing
        // by zero.
        glVertex3f(gate.x + gate.dx / std::max(len, 1e-6f) * 8, base,
                   gate.z + gate.dz / std::max(len, 1e-6f) * 8);
        glEnd();
        float at[3] = {gate.x, top + 2, gate.z};
        Label l{0, 0, "#" + std::to_string(i) + (order[i].empty() ? "" : " lap " + order[i]),
                selected};
        if (to_screen(p, r, s.camera, at, &l.x, &l.y))
            labels->push_back(l);
    }
    glLineWidth(1);
}

// Copies each orientation row into a column of a column-major matrix with the position as the
// translation, then draws every chained part as wire in the current colour.
static void draw_statue_outline(const Statue &st)
{
    if (!st.model_name)
        return;
    ModelPart *model = load_model(st.model_name);
    if (!model)
        return;
    double m[16] = {};
    for (int axis = 0; axis < 3; axis++)
        for (int k = 0; k < 3; k++)
            m[axis * 4 + k] = st.orientation[axis][k];
    m[12] = st.x, m[13] = st.y, m[14] = st.z, m[15] = 1;
    glPushMatrix();
    glMultMatrixd(m);
    for (const ModelPart *part = model; part; part = part->next)
        draw_part_wireframe(part);
    glPopMatrix();
}

// `pointer` is null when the pointer is not on the ground. Then nothing counts as near, and only
// selections are drawn.
static void draw_objects(const Terrain *t, const EditorState &s, const float *pointer)
{
    const Track &tr = track();
    // Statues near the pointer and the selected one are outlined; billboards and
    // decals near it are marked by a post or their outline on the ground.
    float reach = 40;
    int kind = EDITOR_NONE;
    if (s.tool == TOOL_STATUE)
        kind = TRACK_OBJECT_STATUE;
    else if (s.tool == TOOL_BILLBOARD)
        kind = TRACK_OBJECT_BILLBOARD;
    else if (s.tool == TOOL_DECAL)
        kind = TRACK_OBJECT_DECAL;
    auto near = [&](float x, float z) {
        return pointer && std::hypot(x - pointer[0], z - pointer[2]) < reach;
    };
    for (size_t i = tr.statue_file_first; i < tr.statues.size(); i++) {
        const Statue &st = tr.statues[i];
        bool selected = s.selection_kind == TRACK_OBJECT_STATUE && s.selection_index == (int)i;
        if (!selected && (kind != TRACK_OBJECT_STATUE || !near(st.x, st.z)))
            continue;
        glColor3f(selected ? 1.0f : 0.3f, selected ? 0.3f : 0.9f, selected ? 0.3f : 1.0f);
        draw_statue_outline(st);
    }
    glBegin(GL_LINES);
    for (size_t i = tr.billboard_file_first; i < tr.billboards.size(); i++) {
        const Billboard &b = tr.billboards[i];
        bool selected = s.selection_kind == TRACK_OBJECT_BILLBOARD && s.selection_index == (int)i;
        if (!selected && (kind != TRACK_OBJECT_BILLBOARD || !near(b.x, b.z)))
            continue;
        glColor3f(selected ? 1.0f : 0.3f, selected ? 0.3f : 0.9f, selected ? 0.3f : 1.0f);
        float base = terrain_height(t, b.x, b.z);
        glVertex3f(b.x, base, b.z);
        // The post is at least 3 high, or size_a + 1 for larger billboards.
        glVertex3f(b.x, base + std::max(b.size_a, 2.0f) + 1, b.z);
    }
    glEnd();
    for (size_t i = 0; i < t->decals.size(); i++) {
        const Decal &d = t->decals[i];
        bool selected = s.selection_kind == TRACK_OBJECT_DECAL && s.selection_index == (int)i;
        if (!selected && (kind != TRACK_OBJECT_DECAL || !near(d.x, d.z)))
            continue;
        glColor3f(selected ? 1.0f : 0.3f, selected ? 0.3f : 0.9f, selected ? 0.3f : 1.0f);
        float hx = d.size * d.aspect / 2, hz = d.size / 2;
        glBegin(GL_LINE_LOOP);
        // Corners go (-hx,-hz), (hx,-hz), (hx,hz), (-hx,hz), where the x half-size is
        // size·aspect/2. They are turned by the decal's cosine and sine and set 0.3 above the
        // ground.
        for (int k = 0; k < 4; k++) {
            float lx = (k == 1 || k == 2) ? hx : -hx, lz = k >= 2 ? hz : -hz;
            float x = d.x + lx * d.cosine + lz * d.sine, z = d.z - lx * d.sine + lz * d.cosine;
            glVertex3f(x, terrain_height(t, x, z) + 0.3f, z);
        }
        glEnd();
    }
}

static void draw_markers(const Terrain *t, const EditorState &s, const EditorPointer &p,
                         const float r[9], bool on_ground, const float ground[3],
                         std::vector<Label> *labels)
{
    // Column-major, so row 0 is (r[0], r[3], r[6]), the right axis as in to_screen. Followed by
    // the eye's translation, this maps world points into the camera's frame.
    const float view[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0,
                            r[6], r[7], r[8], 0, 0,    0,    0,    1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    glTranslatef(-s.camera.x, -s.camera.y, -s.camera.z);
    // Flat colours for lines, whatever state the scene's drawing left. Depth is still tested, so
    // terrain in front hides the markers.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    draw_gates(t, s, p, r, labels);
    draw_objects(t, s, on_ground ? ground : nullptr);
    // The brush is a white circle at its radius, with an orange inner circle of radius/4 but never
    // over 1.
    if (on_ground && s.tool <= TOOL_PAINT) {
        glColor3f(1, 1, 1);
        ground_circle(t, ground[0], ground[2], s.radius);
        glColor3f(1, 0.5f, 0.1f);
        ground_circle(t, ground[0], ground[2], std::min(1.0f, s.radius / 4));
    }
    if (s.tool == TOOL_GRADIENT) {
        glColor3f(0.3f, 0.6f, 1);
        for (int i = 0; i < s.gradient_points; i++)
            ground_circle(t, s.gradient[i][0], s.gradient[i][2], 1.5f);
    }
    // Puts back the LESS depth test that LEQUAL replaced above.
    glDepthFunc(GL_LESS);
}

// ---------------------------------------------------------------------------
// Text

// The status line and the help are set smaller than the HUD's 30 lines a screen.
enum { STATUS_LINES = 40, HELP_LINES = 44 };

static const char *const help_lines[] = {
    "Track editor keys",
    "Arrows: fly forward, back, turn   PgUp/PgDn: up, down   Home/End: look up, down",
    "Shift: fly fast   right button held: look with the pointer",
    "1 raise  2 lower  3 smooth  4 flatten  5 gradient  6 paint tiles",
    "7 statue  8 billboard  9 decal  0 timing gate",
    "Left button: use the tool (hold to paint; on an object or gate: select, drag)",
    "[ ]: brush size   - =: strength   , .: tile type, model or picture",
    "K: pick the flatten height, or the gradient's next end",
    "Selection: Q E turn   M move to the pointer   X or Delete: delete   C: none",
    "Gates: W N widen, narrow   < >: earlier, later in the lap",
    "Z: undo   Y: redo   S (shift+s) or F2: save   P (shift+p): export track.pov",
    "H or F1: this help   Tab: leave the editor",
};

// `on_ground` is only true when editor_pick found terrain, so `t` is not null in that branch. A
// tile index outside the table shows an empty texture name.
static void draw_status(const EditorState &s, bool on_ground, const float ground[3])
{
    const Terrain *t = track_terrain();
    char where[160] = "pointer: sky";
    if (on_ground) {
        int tile = tile_at(t, ground[0], ground[2]);
        const char *texture = tile >= 0 && tile < t->tile_count ? t->tiles[tile].texture : "";
        snprintf(where, sizeof where, "x %.1f z %.1f height %.2f tile %d (%.40s)", ground[0],
                 ground[2], ground[1], tile, texture ? texture : "");
    }
    char what[200] = "";
    if (s.tool == TOOL_PAINT && t && s.tile < t->tile_count)
        snprintf(what, sizeof what, "  paints %d (%.40s)", s.tile,
                 t->tiles[s.tile].texture ? t->tiles[s.tile].texture : "");
    else if (s.tool == TOOL_FLATTEN)
        snprintf(what, sizeof what, "  to %.2f ft", s.flatten_height);
    else if (s.tool == TOOL_GRADIENT)
        snprintf(what, sizeof what, "  ends picked %d", s.gradient_points);
    else if (s.tool >= TOOL_STATUE && s.tool <= TOOL_DECAL) {
        int kind = s.tool == TOOL_STATUE      ? TRACK_OBJECT_STATUE
                   : s.tool == TOOL_BILLBOARD ? TRACK_OBJECT_BILLBOARD
                                              : TRACK_OBJECT_DECAL;
        snprintf(what, sizeof what, "  %.60s", s.item[kind].c_str());
    }
    char line1[400], line2[400];
    snprintf(line1, sizeof line1, "%s  brush %.1f ft  strength %.1f%s", editor_tool_name(s.tool),
             s.radius, s.strength, what);
    snprintf(line2, sizeof line2, "%s   undo %d redo %d   %.120s", where, editor_undo_depth(),
             editor_redo_depth(), editor_message().c_str());
    text_grid(STATUS_LINES);
    float w = text_grid_width(STATUS_LINES);
    // A dark band over the grid's last three rows, with the two lines written on the rows above
    // the bottom one.
    fill_rect(0, 0, 0, 0.55f, 0, -(STATUS_LINES - 1), w, -(STATUS_LINES - 3));
    text_move(0.3f, -(STATUS_LINES - 2));
    draw_text_white(line1);
    text_move(0, -1);
    draw_text_white(line2);
    text_grid_pop();
}

static void draw_labels(const std::vector<Label> &labels, const EditorPointer &p)
{
    if (p.height <= 0)
        return;
    text_grid(30);
    // Pixels per text row on a 30-row grid. A label at y = 300 in a 600-high frame has unit 20 and
    // lands at row 0.5 − 15 = −14.5. It is centred across by half its text width.
    float unit = p.height / 30.0f;
    for (const Label &l : labels) {
        // Each label is moved from the grid's origin, not from the previous label's place.
        glPushMatrix();
        text_move(l.x / unit - text_width(l.text.c_str()) / 2, 0.5f - l.y / unit);
        if (l.selected)
            draw_text_shadowed(1, 0.4f, 0.4f, 1, l.text.c_str());
        else
            draw_text_shadowed(1, 1, 0.6f, 1, l.text.c_str());
        glPopMatrix();
    }
    text_grid_pop();
}

static void draw_help()
{
    text_grid(HELP_LINES);
    float w = text_grid_width(HELP_LINES);
    int n = (int)(sizeof help_lines / sizeof help_lines[0]);
    // A panel one row above and below the n help lines, inset half a unit at each side.
    fill_rect(0, 0, 0, 0.7f, 0.5f, -2 - n, w - 0.5f, -1);
    text_move(1, -2);
    for (int i = 0; i < n; i++) {
        draw_text_white(help_lines[i]);
        text_move(0, -1);
    }
    text_grid_pop();
}

// The scene is drawn first, then the markers with its depth buffer. After them come the labels,
// the status line and the help, over everything else. The markers reuse this frame's camera
// rotation, so they line up with the scene.
void editor_draw(const EditorPointer &p)
{
    const Terrain *t = track_terrain();
    if (!t)
        return;
    const EditorState &s = editor_state();
    SceneCamera camera{};
    camera.eye[0] = s.camera.x, camera.eye[1] = s.camera.y, camera.eye[2] = s.camera.z;
    editor_camera_rotation(s.camera, camera.rotation);
    camera.fov = EDITOR_FOV;
    draw_scene(camera, p.width, p.height);
    float ground[3];
    bool on_ground = editor_pick(p, ground);
    std::vector<Label> labels;
    draw_markers(t, s, p, camera.rotation, on_ground, ground, &labels);
    draw_labels(labels, p);
    draw_status(s, on_ground, ground);
    if (editor_help_shown())
        draw_help();
}
