// Skinning and environment mapping on the CPU, for drivers without vertex
// programs: the same formulas the programs use, written into a part's working
// copy and into texture coordinates.
#include <algorithm>
#include <cmath>

#include "render/model.h"

// Rebuilds the working copy (the first 3n floats of positions, normals and tangents) from the rest
// pose stored after it, so every call starts again from the rest pose; centres and translations
// hold three floats per bone, rotations nine.
void skin_part(ModelPart *part, int bone_count, const float *centres, const float *translations,
               const float *rotations)
{
    // A part without bones has no rest copy to read, and a skeleton of another size would pair the
    // weights with the wrong bones, so either case leaves the part as it was.
    if (part->bone_count == 0 || bone_count != part->bone_count)
        return;
    const int n = part->vertex_count;
    const float *rest_p = part->positions.data() + 3 * n;
    const float *rest_n = part->normals.data() + 3 * n;
    const float *rest_t = part->tangents.data() + 3 * n;
    for (int i = 0; i < n; i++) {
        float p[3] = {0, 0, 0}, nn[3] = {0, 0, 0}, tt[3] = {0, 0, 0};
        for (int k = 0; k < 4; k++) {
            float w = part->weights[4 * i + k];
            // Empty slots hold weight 0 and add nothing.
            if (!(w > 0))
                continue;
            int b = part->bone_indices[4 * i + k];
            const float *c = centres + 3 * b, *t = translations + 3 * b, *r = rotations + 9 * b;
            // The position turns about the bone's centre and is then moved by the bone's
            // translation; normals and tangents only turn, and their blend is not renormalised.
            float d[3] = {rest_p[3 * i] - c[0], rest_p[3 * i + 1] - c[1], rest_p[3 * i + 2] - c[2]};
            for (int row = 0; row < 3; row++) {
                // Columns one after the other: R v = col0 v.x + col1 v.y + col2 v.z.
                float rp = r[row] * d[0] + r[3 + row] * d[1] + r[6 + row] * d[2];
                float rn = r[row] * rest_n[3 * i] + r[3 + row] * rest_n[3 * i + 1] +
                           r[6 + row] * rest_n[3 * i + 2];
                float rt = r[row] * rest_t[3 * i] + r[3 + row] * rest_t[3 * i + 1] +
                           r[6 + row] * rest_t[3 * i + 2];
                p[row] += (rp + t[row]) * w;
                nn[row] += rn * w;
                tt[row] += rt * w;
            }
        }
        for (int k = 0; k < 3; k++) {
            part->positions[3 * i + k] = p[k];
            part->normals[3 * i + k] = nn[k];
            part->tangents[3 * i + k] = tt[k];
        }
    }
}

// Gives environment-map texture coordinates for each vertex of the working copy: v is the
// eye-to-vertex ray in model axes, mirrored about the normal, turned back into the world by R and
// placed by its angle from +y.
void reflection_coordinates(const ModelPart *part, const double viewpoint[3],
                            const double position[3], const float *R, std::vector<float> *out)
{
    // The eye's offset seen from the model: R^T (position - viewpoint).
    double d[3] = {position[0] - viewpoint[0], position[1] - viewpoint[1],
                   position[2] - viewpoint[2]};
    double e[3];
    for (int i = 0; i < 3; i++)
        e[i] = R[i] * d[0] + R[3 + i] * d[1] + R[6 + i] * d[2];
    out->resize(2 * (size_t)part->vertex_count);
    for (int i = 0; i < part->vertex_count; i++) {
        const float *p = &part->positions[3 * i], *n = &part->normals[3 * i];
        double v[3] = {p[0] + e[0], p[1] + e[1], p[2] + e[2]};
        double vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
        double r[3];
        for (int k = 0; k < 3; k++)
            r[k] = v[k] - 2 * vn * n[k];
        double w[3];
        for (int row = 0; row < 3; row++)
            w[row] = R[3 * row] * r[0] + R[3 * row + 1] * r[1] + R[3 * row + 2] * r[2];
        double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // The point lies at a distance angle / 2π from (0.5, 0.5) towards (w.x, w.z): w = (1, 0,
        // 0) gives angle π/2, scale 0.25 and (0.75, 0.5); a ray with no sideways part (h = 0), up
        // or down, lands on the centre.
        double y = len > 0 ? std::clamp(w[1] / len, -1.0, 1.0) : 1;
        double h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        double scale = h > 0 ? std::acos(y) / (2 * M_PI) / h : 0;
        (*out)[2 * i] = (float)(w[0] * scale + 0.5);
        (*out)[2 * i + 1] = (float)(w[2] * scale + 0.5);
    }
}
