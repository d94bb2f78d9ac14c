// Drawing one racer from its rigid bodies: the bike's parts each on its own body,
// the rider skinned over his skeleton (leaned back a little for the picture when
// his shoulders crowd the bars), the helmet turned where he looks, the number
// plates, then an additive pass for the reflective parts.
#include "render/racer_draw.h"

#include <algorithm>
#include <cmath>

#include <GL/gl.h>
#include <GL/glext.h>

#include "autopilot/lines.h"
#include "autopilot/pilot.h"
#include "core/options.h"
#include "render/gl_caps.h"
#include "render/gl_setup.h"
#include "render/model.h"
#include "render/racer_graphics.h"
#include "render/render_stats.h"
#include "render/rider_skeleton.h"
#include "render/shaders.h"
#include "render/texture_cache.h"
#include "sim/racer.h"
#include "sim/rider_feet.h"

// Set by set_racer_environment and read by draw_racer: with no environment texture (0) the
// reflection pass is skipped, and the terrain goes to rider_bones.
static struct {
    unsigned env_texture = 0;
    const Terrain *terrain = nullptr;
} rd;

void set_racer_environment(unsigned env_texture, const Terrain *terrain)
{
    rd.env_texture = env_texture;
    rd.terrain = terrain;
}

// A physics rotation (three rows of four) and position as a GL matrix.
static void gl_matrix(const double *R, const double *p, double m[16])
{
    // The 3×3 block is transposed into GL's column-major order, the position fills m[12..14] and
    // the bottom row becomes 0 0 0 1; the fourth entry of each physics row is not read.
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            m[col * 4 + row] = R[row * 4 + col];
        m[12 + row] = p[row];
        m[row * 4 + 3] = 0;
    }
    m[15] = 1;
}

// Pushes the body's transform onto the model-view stack, which the caller must pop, and reports
// the body's position and its rotation as a row-major 3×3.
void attach_to_body(dBodyID body, double position[3], float rotation[9])
{
    const dReal *p = dBodyGetPosition(body), *R = dBodyGetRotation(body);
    double pos[3] = {p[0], p[1], p[2]}, rot[12];
    for (int k = 0; k < 12; k++)
        rot[k] = R[k];
    double m[16];
    gl_matrix(rot, pos, m);
    glPushMatrix();
    glMultMatrixd(m);
    for (int k = 0; k < 3; k++)
        position[k] = pos[k];
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            rotation[row * 3 + col] = (float)rot[row * 4 + col];
    }
}

// Colour textures (unit 0) are counted in the render statistics.
static void bind_unit(int unit, unsigned texture)
{
    // The chosen unit stays active after the call.
    gl_caps().glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (unit == 0)
        render_bind_texture(texture);
    else
        glBindTexture(GL_TEXTURE_2D, texture);
}

void bind_material(unsigned colour, unsigned normal_map, unsigned specular_map)
{
    if (render_flags().use_shaders) {
        // Units are bound from 2 down to 0 so that unit 0 is active afterwards; a specular map
        // counts only together with a normal map, and the program choice follows the same pairing.
        bind_unit(2, normal_map ? specular_map : 0);
        bind_unit(1, normal_map);
        bind_unit(0, colour);
        use_program(normal_map && specular_map ? PROGRAM_NORM_SPEC_LIT
                    : normal_map               ? PROGRAM_NORM_LIT
                                               : PROGRAM_LIT);
        return;
    }
    // Without a texture the part is drawn in its lit material colour alone.
    render_bind_texture(colour);
    if (colour)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

void bind_reflection_material(unsigned normal_map)
{
    // Without shaders the environment texture that draw_racer bound on unit 0 is used as it is.
    if (!render_flags().use_shaders)
        return;
    bind_unit(1, normal_map);
    gl_caps().glActiveTextureARB(GL_TEXTURE0_ARB);
    use_program(normal_map ? PROGRAM_NORM_ENV : PROGRAM_ENV);
}

namespace
{

// One model drawn in the first pass, remembered for the reflection pass.
struct Drawn {
    ModelPart *model;
    double position[3];
    float rotation[9];
    double matrix[16]; // the model-view transform it was drawn with (bodies, head)
    bool skinned;
    unsigned normal_map;
};

struct RacerDraw {
    const Racer *racer;
    const RacerGraphics *g;
    Drawn drawn[RACER_MODEL_COUNT];
    int count = 0;
    RiderBones bones;
    RiderPose rider;
};

ModelPart *model_of(const RacerGraphics *g, int index)
{
    return (ModelPart *)g->models[index];
}

void draw_on_body(RacerDraw &d, int index, int body, unsigned normal_map)
{
    ModelPart *m = model_of(d.g, index);
    if (!m)
        return;
    // The entry is taken before drawing so that the reflection pass can redraw the model with the
    // same transform.
    Drawn &r = d.drawn[d.count++];
    r.model = m;
    r.skinned = false;
    r.normal_map = normal_map;
    attach_to_body(d.racer->bodies[body], r.position, r.rotation);
    // Read inside the pushed matrix, so it holds the camera and body transforms together.
    glGetDoublev(GL_MODELVIEW_MATRIX, r.matrix);
    draw_model(m, r.position);
    glPopMatrix();
}

void draw_skinned(RacerDraw &d, ModelPart *m, unsigned normal_map)
{
    if (!m)
        return;
    Drawn &r = d.drawn[d.count++];
    r.model = m;
    r.skinned = true;
    r.normal_map = normal_map;
    for (int k = 0; k < 3; k++)
        r.position[k] = d.rider.position[k];
    // The rider's rotation is stored in rows of four; only the 3×3 block is kept.
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            r.rotation[row * 3 + col] = (float)d.rider.rotation[row * 4 + col];
    }
    // No matrix is pushed for the rider: the saved matrix is the one current at this point.
    glGetDoublev(GL_MODELVIEW_MATRIX, r.matrix);
    draw_skinned_model(m, r.position, RIDER_BONE_COUNT, d.bones.centres, d.bones.translations,
                       d.bones.rotations);
}

// The rider body leaned back for the picture while the shoulders are within 1.25
// ft of the bars, turned about its own x axis with the hip point kept in place.
void lean_back(const Racer *racer, RiderPose *pose)
{
    // The pose comes back with its rotation in rows of four (R[4·row + col]) and is then changed
    // in place.
    rider_pose_of(racer, pose);
    double *R = pose->rotation;
    auto point = [&](const double v[3], double out[3]) {
        for (int row = 0; row < 3; row++)
            out[row] = R[4 * row] * v[0] + R[4 * row + 1] * v[1] + R[4 * row + 2] * v[2] +
                       pose->position[row];
    };
    // A shoulder on the rider's midline, at the first arm root's height and depth, measured
    // against the first grip on the upper fork.
    const double shoulder[3] = {0, RIDER_ARM_ROOTS[0][1], RIDER_ARM_ROOTS[0][2]};
    double s[3], g[3], h1[3];
    point(shoulder, s);
    dVector3 gw;
    dBodyGetRelPointPos(racer->bodies[BODY_FORK_UPPER], 0, RIDER_GRIPS[0][1], RIDER_GRIPS[0][2],
                        gw);
    for (int k = 0; k < 3; k++)
        g[k] = gw[k];
    double r = std::sqrt((s[0] - g[0]) * (s[0] - g[0]) + (s[1] - g[1]) * (s[1] - g[1]) +
                         (s[2] - g[2]) * (s[2] - g[2]));
    // w grows as the shoulder nears the grip: a distance of 1.0 ft gives 0.25, 0.25 ft or less
    // gives 1, and 1.25 ft or more leaves the pose unchanged.
    double w = std::clamp(1.25 - r, 0.0, 1.0);
    if (w <= 0)
        return;
    // The hip is placed before the turn so that the shift below can bring it back.
    point(RIDER_HIPS[0], h1);
    double x[3], y[3], z[3];
    for (int row = 0; row < 3; row++) {
        x[row] = R[4 * row];
        // The x axis is kept and y is tipped towards z by 0.375·w; at w = 1 that is a turn of
        // about 20.6° about x.
        y[row] = R[4 * row + 1] + 0.375 * w * R[4 * row + 2];
    }
    double yl = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    for (double &c : y)
        c /= yl;
    // z = x × y, then y = z × x, rebuilds a right-handed orthonormal frame from the tipped y.
    z[0] = x[1] * y[2] - x[2] * y[1];
    z[1] = x[2] * y[0] - x[0] * y[2];
    z[2] = x[0] * y[1] - x[1] * y[0];
    y[0] = z[1] * x[2] - z[2] * x[1];
    y[1] = z[2] * x[0] - z[0] * x[2];
    y[2] = z[0] * x[1] - z[1] * x[0];
    for (int row = 0; row < 3; row++) {
        R[4 * row + 1] = y[row];
        R[4 * row + 2] = z[row];
    }
    // Keep the hip where it was.
    double moved[3];
    point(RIDER_HIPS[0], moved);
    // Shifting the position by the hip's change makes the turn pivot about the hip.
    for (int k = 0; k < 3; k++)
        pose->position[k] += h1[k] - moved[k];
}

// The auto pilot's path as little squares (--super-debug).
void draw_pilot_path(const Racer *racer)
{
    // Each path point gets a black 3 ft square at its height and two 2 ft squares 0.125 ft above
    // and below it: white for the pilot's cursor, grey for a speed of 0 or more, blue for a
    // negative speed.
    int n = pilot_path_length(racer), cursor = pilot_cursor(racer);
    if (n <= 0)
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    for (int i = 0; i < n; i++) {
        const LinePoint *p = pilot_path_point(racer, i);
        if (!p)
            continue;
        auto square = [&](double half, double dy) {
            glBegin(GL_QUADS);
            glVertex3d(p->x - half, p->y + dy, p->z - half);
            glVertex3d(p->x - half, p->y + dy, p->z + half);
            glVertex3d(p->x + half, p->y + dy, p->z + half);
            glVertex3d(p->x + half, p->y + dy, p->z - half);
            glEnd();
        };
        glColor3f(0, 0, 0);
        square(1.5, 0);
        if (i == cursor)
            glColor3f(1, 1, 1);
        else if (p->speed >= 0)
            glColor3f(0.5f, 0.5f, 0.5f);
        else
            glColor3f(0.5f, 0.5f, 1);
        square(1, 0.125);
        square(1, -0.125);
    }
}

} // namespace

// Draws bike, rider and plates in one lit, alpha-blended pass, recording each model drawn, then
// adds the reflective ones in a second pass. The own views leave out the swingarm and rear wheel
// unless the racer is crashing; the head and the rider's plate appear only from outside.
void draw_racer(int slot, const Racer *racer, RacerDrawMode mode, const double eye[3], float alpha)
{
    const RacerGraphics &g = racer_graphics(slot);
    // Nothing is drawn for an unused slot or for a racer without a frame body.
    if (!racer || !g.used || !racer->bodies[BODY_FRAME])
        return;
    const bool own_view = mode != RACER_OUTSIDE && racer->crash_countdown == 0;
    set_model_eye(eye);
    RacerDraw d;
    d.racer = racer;
    d.g = &g;

    // alpha fades the whole racer: it goes into the colour and into the material's ambient and
    // diffuse, which the textures are modulated with.
    const float colour[4] = {1, 1, 1, alpha};
    glColor4fv(colour);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The leaned pose is needed by the bones, the skinned drawing and the head pose below.
    lean_back(racer, &d.rider);

    bind_material(g.textures[TEXTURE_BIKE], g.normal_maps[TEXTURE_BIKE],
                  g.specular_maps[TEXTURE_BIKE]);
    const unsigned bike_norm = g.normal_maps[TEXTURE_BIKE];
    draw_on_body(d, MODEL_FRAME, BODY_FRAME, bike_norm);
    draw_on_body(d, MODEL_FORK_UPPER, BODY_FORK_UPPER, bike_norm);
    draw_on_body(d, MODEL_FORK_LOWER, BODY_FORK_LOWER, bike_norm);
    if (!own_view)
        draw_on_body(d, MODEL_SWINGARM, BODY_SWINGARM, bike_norm);
    bind_material(g.textures[TEXTURE_WHEEL], g.normal_maps[TEXTURE_WHEEL],
                  g.specular_maps[TEXTURE_WHEEL]);
    draw_on_body(d, MODEL_FRONT_WHEEL, BODY_FRONT_WHEEL, g.normal_maps[TEXTURE_WHEEL]);
    if (!own_view)
        draw_on_body(d, MODEL_REAR_WHEEL, BODY_REAR_WHEEL, g.normal_maps[TEXTURE_WHEEL]);

    ModelPart *body = model_of(&g, MODEL_RIDER_BODY);
    if (mode == RACER_OWN_SHOWN && model_of(&g, MODEL_RIDER_BODY_FP))
        body = model_of(&g, MODEL_RIDER_BODY_FP);
    // Bones are computed only when a rider is drawn, and only the skinned entries, which exist
    // only then, read them.
    bool rider_shown = mode != RACER_OWN_HIDDEN && body;
    if (rider_shown) {
        rider_bones(racer, &d.rider, rd.terrain, &d.bones);
        bind_material(g.textures[TEXTURE_RIDER], g.normal_maps[TEXTURE_RIDER],
                      g.specular_maps[TEXTURE_RIDER]);
        draw_skinned(d, body, g.normal_maps[TEXTURE_RIDER]);
    }
    ModelPart *head = model_of(&g, MODEL_RIDER_HEAD);
    if (mode == RACER_OUTSIDE && head) {
        bind_material(g.textures[TEXTURE_HEAD], g.normal_maps[TEXTURE_HEAD],
                      g.specular_maps[TEXTURE_HEAD]);
        // head_pose gives a row-major 3×3, widened here to the rows of four that gl_matrix reads.
        double at[3], rot[9], R[12], m[16];
        head_pose(racer, &d.rider, at, rot);
        for (int row = 0; row < 3; row++) {
            for (int col = 0; col < 3; col++)
                R[row * 4 + col] = rot[row * 3 + col];
            R[row * 4 + 3] = 0;
        }
        gl_matrix(R, at, m);
        glPushMatrix();
        glMultMatrixd(m);
        Drawn &r = d.drawn[d.count++];
        r.model = head;
        r.skinned = false;
        r.normal_map = g.normal_maps[TEXTURE_HEAD];
        for (int k = 0; k < 3; k++)
            r.position[k] = at[k];
        for (int k = 0; k < 9; k++)
            r.rotation[k] = (float)rot[k];
        glGetDoublev(GL_MODELVIEW_MATRIX, r.matrix);
        draw_model(head, at);
        glPopMatrix();
    }

    // Plates have no normal or specular map, so with shaders the plain lit program is used.
    bind_material(g.plate_texture, 0, 0);
    draw_on_body(d, MODEL_FRONT_PLATE, BODY_FORK_UPPER, 0);
    draw_on_body(d, MODEL_SIDE_PLATES, BODY_FRAME, 0);
    if (mode == RACER_OUTSIDE && rider_shown)
        draw_skinned(d, model_of(&g, MODEL_RIDER_PLATE), 0);

    // Reflections, added over what was drawn, on the same bodies and bones.
    bool any = false;
    for (int i = 0; i < d.count; i++)
        any |= model_needs_reflection(d.drawn[i].model);
    // Reflections add light (GL_ONE, GL_ONE) with lighting off, and only when some drawn part
    // needs them and an environment texture is set.
    if (any && rd.env_texture) {
        glDisable(GL_LIGHTING);
        glBlendFunc(GL_ONE, GL_ONE);
        // Unit 2 is cleared so the last specular map does not carry into the reflections; unit 0
        // takes the environment texture.
        if (render_flags().use_shaders)
            bind_unit(2, 0);
        bind_unit(0, rd.env_texture);
        if (!render_flags().use_shaders)
            glEnable(GL_TEXTURE_2D);
        // Each entry replaces the matrix with the one it was drawn with; the push and pop bring
        // back the matrix that was current before the pass.
        glPushMatrix();
        for (int i = 0; i < d.count; i++) {
            const Drawn &r = d.drawn[i];
            if (!model_needs_reflection(r.model))
                continue;
            bind_reflection_material(r.normal_map);
            glLoadMatrixd(r.matrix);
            if (r.skinned)
                draw_skinned_model_reflection(r.model, r.position, RIDER_BONE_COUNT,
                                              d.bones.centres, d.bones.translations,
                                              d.bones.rotations, eye, r.rotation);
            else
                draw_model_reflection(r.model, eye, r.position, r.rotation);
        }
        glPopMatrix();
        glEnable(GL_LIGHTING);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Units 2 and 1 are emptied and unit 0 is left active, so later drawing starts from the
    // fixed-function state.
    if (render_flags().use_shaders) {
        bind_unit(2, 0);
        bind_unit(1, 0);
        gl_caps().glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    use_program(PROGRAM_FIXED);
    if (startup_options().debug >= 2)
        draw_pilot_path(racer);
}

// ---------------------------------------------------------------------------
// The caches behind the racer graphics table.

static void *load_racer_model(const char *path, const char *texture, bool warn)
{
    return load_model_variant(path, texture, warn);
}

// Models belong to the model cache, which sweeps them by generation.
static void keep_model(void *) {}

static unsigned find_racer_map(const char *texture, const char *fallback, bool specular)
{
    return specular ? find_specular_map(texture, fallback) : find_normal_map(texture, fallback);
}

static unsigned make_racer_plate(const char *text, unsigned bike_texture)
{
    unsigned char paper[3], ink[3];
    // The plate's colours come from the bike texture's info, or from no info when the bike has no
    // texture; the text goes onto a 128 × 128 texture.
    plate_colours(bike_texture ? texture_info(bike_texture) : nullptr, paper, ink);
    return make_text_texture(text, 128, 128, ink, paper);
}

static void delete_texture(unsigned texture)
{
    glDeleteTextures(1, &texture);
}

const GraphicsLoaders *render_graphics_loaders()
{
    // Built once, on the first call; the returned pointer stays valid for the program's life.
    static const GraphicsLoaders loaders = {
        .load_texture = load_texture,
        .load_model = load_racer_model,
        .free_model = keep_model,
        .find_map = find_racer_map,
        .make_plate = make_racer_plate,
        .free_texture = delete_texture,
    };
    return &loaders;
}
