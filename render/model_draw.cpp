// Drawing models: the level of detail by distance, per-part materials (lit,
// lit by ambient light only, reflective), skinning on the CPU when the vertex
// programs cannot do it or do it slowly (with their formula), environment-map
// coordinates for the fixed-function reflection pass, and the arrays or display
// list of each part.
#include <algorithm>
#include <cmath>

#include <GL/gl.h>
#include <GL/glext.h>

#include "core/options.h"
#include "render/gl_caps.h"
#include "render/gl_setup.h"
#include "render/model.h"
#include "render/model_local.h"
#include "render/render_values.h"
#include "render/shaders.h"

// Drawing state shared by every call: the eye set once per frame for the level choice, the track's
// ambient light put back after ambient-only parts, the statistics, and a reused buffer for
// reflection coordinates.
static struct {
    double eye[3] = {0, 0, 0};
    // Alpha stays 1, because set_model_ambient writes only the first three entries.
    float ambient[4] = {0.3f, 0.3f, 0.3f, 1};
    float global_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    ModelStatistics stats = {};
    std::vector<float> scratch_uv; // reflection coordinates of the part being drawn
} md;

void set_model_eye(const double eye[3])
{
    for (int k = 0; k < 3; k++)
        md.eye[k] = eye[k];
}

void set_model_ambient(const float ambient[3], const float global_ambient[3])
{
    for (int k = 0; k < 3; k++) {
        md.ambient[k] = ambient[k];
        md.global_ambient[k] = global_ambient[k];
    }
}

const ModelStatistics &model_statistics()
{
    return md.stats;
}

// Only the running counts are reset; the maxima keep the largest totals reached so far.
void reset_model_statistics()
{
    md.stats.polygons = 0;
    md.stats.vertices = 0;
}

// The model must not be null. The walk follows the chain by increasing distance and stops before
// the first level still out of reach.
const ModelPart *choose_model_level(const ModelPart *model, double distance, double factor,
                                    double bias)
{
    const ModelPart *level = model;
    // A level is used from its own distance on, moved by the detail setting.
    while (level->lod_next) {
        double l = level->lod_next->lod_distance - bias;
        // Example: levels at 4 and 8, factor 1, bias 0, distance 5. The test 5 < 4 fails, so level
        // 4 is taken; 5 < 8 holds, so the walk stops there. A bias that brings l to 0 or below
        // makes that level taken at any distance.
        if (l > 0 && factor * distance < l)
            break;
        level = level->lod_next;
    }
    return level;
}

static const ModelPart *level_for(const ModelPart *model, const double position[3])
{
    // Straight-line distance from the eye last given to set_model_eye.
    double d2 = 0;
    for (int k = 0; k < 3; k++)
        d2 += (position[k] - md.eye[k]) * (position[k] - md.eye[k]);
    const RenderValues &r = render_values();
    return choose_model_level(model, std::sqrt(d2), r.lod_scale, r.lod_bias);
}

bool model_needs_reflection(const ModelPart *model)
{
    // Only the first part's has_env is read; a null model needs no reflection.
    return render_values().reflections && model && model->has_env;
}

// ---------------------------------------------------------------------------
// Parts

// Texture coordinate arrays beyond the first live on their own client units.
static void texcoord_array(int unit, int size, GLenum type, const void *data)
{
    // Selects which client unit glTexCoordPointer and the array enable act on; callers switch back
    // to unit 0 afterwards.
    gl_caps().glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(size, type, 0, data);
}

static void disable_texcoord_array(int unit)
{
    gl_caps().glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void draw_part_arrays(const ModelPart *part, const float *uv)
{
    const bool shaders = render_flags().use_shaders;
    const bool skinned = part->bone_count > 0;
    // The reflection pass passes its own coordinates; otherwise the part's stored ones are used.
    if (!uv)
        uv = part->uvs.data();
    if (part->vertex_count == 0 || part->triangle_count == 0)
        return;
    // Immediate mode: each vertex's attributes must be set before glVertex3fv, which emits the
    // vertex with them.
    if (startup_options().novertexarrays) {
        const GlCaps &gl = gl_caps();
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3 * part->triangle_count; i++) {
            int v = part->triangles[i];
            if (shaders) {
                // This is the layout the vertex programs read: tangent on unit 1, bone weights on
                // unit 2, bone indices on unit 3.
                gl.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, &part->tangents[3 * v]);
                if (skinned) {
                    gl.glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, &part->weights[4 * v]);
                    const int *b = &part->bone_indices[4 * v];
                    gl.glMultiTexCoord4fARB(GL_TEXTURE3_ARB, (float)b[0], (float)b[1], (float)b[2],
                                            (float)b[3]);
                }
            }
            glTexCoord2fv(uv + 2 * v);
            glNormal3fv(&part->normals[3 * v]);
            glVertex3fv(&part->positions[3 * v]);
        }
        glEnd();
        return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, part->positions.data());
    glNormalPointer(GL_FLOAT, 0, part->normals.data());
    if (shaders) {
        texcoord_array(1, 3, GL_FLOAT, part->tangents.data());
        if (skinned) {
            texcoord_array(2, 4, GL_FLOAT, part->weights.data());
            texcoord_array(3, 4, GL_INT, part->bone_indices.data());
        }
        // Back to unit 0, so the plain texture coordinates below go to the first unit.
        gl_caps().glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawElements(GL_TRIANGLES, 3 * part->triangle_count, GL_UNSIGNED_INT, part->triangles.data());
    // Everything enabled above is disabled again, so later draws do not read arrays pointing into
    // this part's vectors.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (shaders) {
        disable_texcoord_array(1);
        if (skinned) {
            disable_texcoord_array(2);
            disable_texcoord_array(3);
        }
        gl_caps().glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static void count(const ModelPart *part)
{
    ModelStatistics &s = md.stats;
    s.polygons += part->triangle_count;
    s.vertices += part->vertex_count;
    // The maxima follow the running totals after each part, so they hold the largest totals seen
    // between resets of the counts.
    s.max_polygons = std::max(s.max_polygons, s.polygons);
    s.max_vertices = std::max(s.max_vertices, s.vertices);
}

void draw_part(const ModelPart *part)
{
    count(part);
    // Display lists are compiled at load. CPU-skinned parts go through draw_skinned_on_cpu
    // instead, because a list keeps the vertices it was compiled with.
    if (part->display_list)
        glCallList(part->display_list);
    else
        draw_part_arrays(part);
}

void draw_part_wireframe(const ModelPart *part)
{
    // Draws the current positions (a skinned part's working copy) and adds nothing to the
    // statistics.
    for (int t = 0; t < part->triangle_count; t++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            glVertex3fv(&part->positions[3 * part->triangles[3 * t + k]]);
        glEnd();
    }
}

// ---------------------------------------------------------------------------
// Whole models

static void set_part_material(const ModelPart *part)
{
    // Ambient-only part: its specular colour becomes light 0's ambient, and the global ambient,
    // diffuse and specular are black. draw_levels calls restore_ambient after drawing it.
    if (part->shininess == SHININESS_AMBIENT_ONLY) {
        static const float black[4] = {0, 0, 0, 1};
        float ambient[4] = {part->specular[0], part->specular[1], part->specular[2],
                            part->specular[3]};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
        glMaterialfv(GL_FRONT, GL_SPECULAR, black);
        glMaterialf(GL_FRONT, GL_SHININESS, 1);
        return;
    }
    glMaterialfv(GL_FRONT, GL_SPECULAR, part->specular);
    // GL takes exponents up to 128.
    glMaterialf(GL_FRONT, GL_SHININESS, std::clamp(part->shininess, 0.125f, 128.0f));
}

static void restore_ambient()
{
    // Undoes the ambient-only branch's changes except specular and shininess, which the next
    // set_part_material sets again.
    static const float white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, md.ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, md.global_ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
}

// A skinned part posed on the CPU into its working copy and drawn from it; the
// programs then draw it as a rigid part (its vertices are in world space already).
static void draw_skinned_on_cpu(ModelPart *part, int bone_count, const float *centres,
                                const float *translations, const float *rotations)
{
    // The posed vertices overwrite the part's working copy, which is shared by every draw of this
    // model level.
    skin_part(part, bone_count, centres, translations, rotations);
    count(part);
    draw_part_arrays(part);
}

static void draw_levels(ModelPart *level, int bone_count, const float *centres,
                        const float *translations, const float *rotations)
{
    const bool cpu = render_flags().skin_on_cpu;
    // When the CPU skins, the programs get zero bones and treat each part as rigid.
    set_bones(cpu ? 0 : bone_count, centres, translations, rotations);
    // The loop ends at the first reflective part; reflective parts are drawn by draw_reflections.
    for (ModelPart *part = level; part && part->shininess != SHININESS_REFLECTIVE;
         part = part->next) {
        set_part_material(part);
        if (cpu && part->bone_count > 0)
            draw_skinned_on_cpu(part, bone_count, centres, translations, rotations);
        else
            draw_part(part);
        // An ambient-only part changed the light state, so it is put back before the next part.
        if (part->shininess == SHININESS_AMBIENT_ONLY)
            restore_ambient();
    }
}

static void draw_reflections(ModelPart *level, int bone_count, const float *centres,
                             const float *translations, const float *rotations,
                             const double viewpoint[3], const double position[3],
                             const float env_rotation[9])
{
    // Each reflective part takes one of three paths: the programs draw it as is, the CPU poses it
    // first, or, without programs, the CPU poses it and computes its environment coordinates.
    const bool shaders = render_flags().use_shaders, cpu = render_flags().skin_on_cpu;
    set_bones(cpu ? 0 : bone_count, centres, translations, rotations);
    for (ModelPart *part = level; part; part = part->next) {
        if (part->shininess != SHININESS_REFLECTIVE)
            continue;
        const float a = part->specular[3];
        // The colour is scaled by the specular alpha: (1, 0.5, 0.5, 0.4) gives (0.4, 0.2, 0.2, 1).
        glColor4f(a * part->specular[0], a * part->specular[1], a * part->specular[2], 1);
        if (shaders && !(cpu && part->bone_count > 0)) {
            draw_part(part);
            continue;
        }
        if (shaders) {
            draw_skinned_on_cpu(part, bone_count, centres, translations, rotations);
            continue;
        }
        // Without programs the working copy is posed first, since the coordinates below are
        // computed from it.
        skin_part(part, bone_count, centres, translations, rotations);
        // scratch_uv is reused by every part; its data pointer is taken only after this call has
        // filled it.
        reflection_coordinates(part, viewpoint, position, env_rotation, &md.scratch_uv);
        count(part);
        draw_part_arrays(part, md.scratch_uv.data());
    }
}

// The cache hands out models as const for the unskinned draws; only skinning
// writes into a part (its working copy), so the unskinned paths never do.
static ModelPart *writable(const ModelPart *model)
{
    return const_cast<ModelPart *>(model);
}

void draw_model(const ModelPart *model, const double position[3])
{
    // A null model draws nothing; zero bones and null arrays draw every part rigid.
    if (model)
        draw_levels(writable(level_for(model, position)), 0, nullptr, nullptr, nullptr);
}

void draw_model_reflection(const ModelPart *model, const double viewpoint[3],
                           const double position[3], const float env_rotation[9])
{
    if (model)
        draw_reflections(writable(level_for(model, position)), 0, nullptr, nullptr, nullptr,
                         viewpoint, position, env_rotation);
}

void draw_skinned_model(ModelPart *model, const double position[3], int bone_count,
                        const float *centres, const float *translations, const float *rotations)
{
    // The chosen level, not the base model, is posed, so each level keeps its own working copy.
    if (model)
        draw_levels(writable(level_for(model, position)), bone_count, centres, translations,
                    rotations);
}

void draw_skinned_model_reflection(ModelPart *model, const double position[3], int bone_count,
                                   const float *centres, const float *translations,
                                   const float *rotations, const double viewpoint[3],
                                   const float env_rotation[9])
{
    if (model)
        draw_reflections(writable(level_for(model, position)), bone_count, centres, translations,
                         rotations, viewpoint, position, env_rotation);
}
