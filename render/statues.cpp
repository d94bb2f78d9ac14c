// Track statues. The track holds names, positions and orientations (the race turns
// the starting gates); the models and textures loaded for them are kept here, with
// the orientation a face-the-viewer statue was last turned to.
#include "render/statues.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/options.h"
#include "core/settings.h"
#include "render/gl_setup.h"
#include "render/model.h"
#include "render/racer_draw.h"
#include "render/render_values.h"
#include "render/shaders.h"
#include "render/texture_cache.h"
#include "track/track.h"

namespace
{
struct StatueGraphics {
    ModelPart *model;
    unsigned texture, normal_map, specular_map;
    bool turned; // faces the viewer: `facing` holds the orientation
    float facing[9];
    double reach; // how far the model reaches from the statue's position
};
} // namespace

static struct {
    std::vector<StatueGraphics> statues;
    unsigned env_texture;
    int texture_changes;
} st;

void statue_facing(const float at[3], const double eye[3], float R[9])
{
    double ex = eye[0] - at[0], ez = eye[2] - at[2];
    double l = std::sqrt(ex * ex + ez * ez);
    if (!(l > 0)) {
        ex = 0, ez = 1, l = 1;
    }
    ex /= l, ez /= l;
    // Rows: x = (e.z, 0, -e.x), y = up, z = (e.x, 0, e.z) pointing at the eye.
    const float rows[9] = {(float)ez, 0, (float)-ex, 0, 1, 0, (float)ex, 0, (float)ez};
    for (int k = 0; k < 9; k++)
        R[k] = rows[k];
}

// A statue's orientation holds its x, y and z axes as rows (as the track builds it
// and the race turns the starting gates); they become the matrix's columns.
static void gl_matrix(const float R[9], const float p[3], double m[16])
{
    for (int axis = 0; axis < 3; axis++) {
        for (int k = 0; k < 3; k++)
            m[axis * 4 + k] = R[axis * 3 + k];
        m[axis * 4 + 3] = 0;
        m[12 + axis] = p[axis];
    }
    m[15] = 1;
}

// The same rotation in the layout of a physics body's (columns the axes), as the
// reflections take it.
static void body_layout(const float R[9], float out[9])
{
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            out[row * 3 + col] = R[col * 3 + row];
}

// The orientation a statue is drawn with this frame.
static const float *statue_rotation(const Statue &s, StatueGraphics &g, const double eye[3],
                                    double distance)
{
    if (s.face_viewer > 0) {
        const RenderValues &r = render_values();
        if (r.lod_scale * distance > std::fabs(s.face_viewer - r.lod_bias)) {
            const float at[3] = {s.x, s.y, s.z};
            statue_facing(at, eye, g.facing);
            g.turned = true;
        }
        if (g.turned)
            return g.facing;
    }
    return &s.orientation[0][0];
}

int draw_statues(const double eye[3], float alpha, const ViewVolume &volume)
{
    st.texture_changes = 0;
    const std::vector<Statue> &table = track().statues;
    if (st.statues.size() != table.size())
        return 0;
    const bool shaders = render_flags().use_shaders;
    if (shaders)
        use_program(PROGRAM_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float colour[4] = {1, 1, 1, alpha};
    glColor4fv(colour);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    set_model_eye(eye);

    const double detail = settings().model_detail.value;
    const double limit = detail <= 10 ? 20 * detail * detail : HUGE_VAL;
    unsigned bound = ~0u;
    std::vector<int> shiny;
    int drawn = 0;
    for (size_t i = 0; i < table.size(); i++) {
        const Statue &s = table[i];
        StatueGraphics &g = st.statues[i];
        if (!g.model || !g.texture)
            continue;
        const double at[3] = {s.x, s.y, s.z};
        double d =
            std::sqrt((at[0] - eye[0]) * (at[0] - eye[0]) + (at[1] - eye[1]) * (at[1] - eye[1]) +
                      (at[2] - eye[2]) * (at[2] - eye[2]));
        if (d > limit || !view_volume_sees(volume, at, g.reach))
            continue;
        const float *R = statue_rotation(s, g, eye, d);
        if (g.texture != bound) {
            bind_material(g.texture, g.normal_map, g.specular_map);
            bound = g.texture;
            st.texture_changes++;
        }
        const float p[3] = {s.x, s.y, s.z};
        double m[16];
        gl_matrix(R, p, m);
        glPushMatrix();
        glMultMatrixd(m);
        draw_model(g.model, at);
        glPopMatrix();
        drawn++;
        if (model_needs_reflection(g.model))
            shiny.push_back((int)i);
    }
    if (!shiny.empty() && st.env_texture) {
        glDisable(GL_LIGHTING);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, st.env_texture);
        glEnable(GL_TEXTURE_2D);
        for (int i : shiny) {
            const Statue &s = table[i];
            StatueGraphics &g = st.statues[i];
            const float *R = g.turned ? g.facing : &s.orientation[0][0];
            const float p[3] = {s.x, s.y, s.z};
            const double at[3] = {s.x, s.y, s.z};
            bind_reflection_material(g.normal_map);
            double m[16];
            gl_matrix(R, p, m);
            glPushMatrix();
            glMultMatrixd(m);
            float env[9];
            body_layout(R, env);
            draw_model_reflection(g.model, eye, at, env);
            glPopMatrix();
        }
        glEnable(GL_LIGHTING);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    use_program(PROGRAM_FIXED);
    return drawn;
}

void statues_set_environment(unsigned env_texture)
{
    st.env_texture = env_texture;
}

int statue_texture_changes()
{
    return st.texture_changes;
}

// The first map that loads of the names the track gives for it.
static unsigned find_statue_map(const Statue &s, const char *kind)
{
    if (!render_flags().use_shaders || !s.texture_name)
        return 0;
    for (const std::string &name :
         track_statue_map_candidates(s.texture_name, s.model_name, kind)) {
        unsigned tid = load_texture(name.c_str());
        if (tid)
            return tid;
    }
    return 0;
}

void statues_track_loaded()
{
    const std::vector<Statue> &table = track().statues;
    st.statues.assign(table.size(), StatueGraphics{});
    for (size_t i = 0; i < table.size(); i++) {
        const Statue &s = table[i];
        StatueGraphics &g = st.statues[i];
        g.model = s.model_name ? load_model(s.model_name) : nullptr;
        if (!g.model || !s.texture_name)
            continue;
        g.texture = load_texture(s.texture_name);
        // A rotation, perhaps scaled: its longest row or column is the most it
        // stretches the model (turned to the viewer, the model keeps its size).
        const float(*R)[3] = s.orientation;
        double stretch = 1;
        for (int i = 0; i < 3; i++)
            stretch = std::max({stretch, (double)std::hypot(R[i][0], R[i][1], R[i][2]),
                                (double)std::hypot(R[0][i], R[1][i], R[2][i])});
        g.reach = model_radius(g.model) * stretch;
        g.normal_map = find_statue_map(s, "norm");
        g.specular_map = g.normal_map ? find_statue_map(s, "spec") : 0;
    }
}

void statues_track_freed()
{
    st.statues.clear();
}
