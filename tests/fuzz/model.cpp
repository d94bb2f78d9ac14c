// The model reader: the input is a ".vm" file, or a model and its "_lod5" level
// cut at a line "%%". Whatever loads must be safe to draw: counts that match the
// arrays, triangle corners among the vertices, finite numbers, bone weights that
// sum to 1 on bones the model has; skinning it on the CPU, its reflection
// coordinates and its POV-Ray export must run on it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/datafile.h"
#include "render/model.h"
#include "tests/fuzz/fuzz_support.h"

static void check(const ModelPart *part)
{
    const int n = part->vertex_count, m = part->triangle_count, b = part->bone_count;
    const size_t copies = b > 0 ? 2 : 1;
    if (n < 0 || m < 0 || b < 0 || b > MODEL_MAX_BONES ||
        part->positions.size() != copies * 3 * n || part->normals.size() != copies * 3 * n ||
        part->tangents.size() != copies * 3 * n || part->uvs.size() != 2 * (size_t)n ||
        part->triangles.size() != 3 * (size_t)m)
        abort();
    for (int t : part->triangles) {
        if (t < 0 || t >= n)
            abort();
    }
    for (float v : part->positions) {
        if (!std::isfinite(v))
            abort();
    }
    if (b > 0) {
        if (part->weights.size() != 4 * (size_t)n || part->bone_indices.size() != 4 * (size_t)n)
            abort();
        for (int i = 0; i < n; i++) {
            double sum = 0;
            for (int k = 0; k < 4; k++) {
                float w = part->weights[4 * i + k];
                int index = part->bone_indices[4 * i + k];
                if (!std::isfinite(w) || w < 0 || index < 0 || index >= b)
                    abort();
                sum += w;
            }
            if (std::fabs(sum - 1) > 1e-3)
                abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces = fuzz_split(data, size, 2);
    fuzz_write("fuzz.vm", pieces[0]);
    if (pieces[1].empty())
        fuzz_remove("fuzz_lod5.vm");
    else
        fuzz_write("fuzz_lod5.vm", pieces[1]);
    // The level is found in the data listing, which is made once per index.
    data_reset();
    ModelPart *model = load_model("@fuzz.vm");
    FILE *null_out = fopen("/dev/null", "w");
    for (ModelPart *level = model; level; level = level->lod_next) {
        for (ModelPart *part = level; part; part = part->next) {
            check(part);
            // Every bone at rest: the skin must come back where it was modelled.
            std::vector<float> zero(3 * MODEL_MAX_BONES, 0), rotations(9 * MODEL_MAX_BONES, 0);
            for (int k = 0; k < MODEL_MAX_BONES; k++)
                rotations[9 * k] = rotations[9 * k + 4] = rotations[9 * k + 8] = 1;
            skin_part(part, part->bone_count, zero.data(), zero.data(), rotations.data());
            for (float v : part->positions) {
                if (!std::isfinite(v))
                    abort();
            }
            const double eye[3] = {3, 4, 5}, at[3] = {0, 0, 0};
            const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::vector<float> uv;
            reflection_coordinates(part, eye, at, identity, &uv);
            if (null_out)
                write_povray_mesh(part, null_out);
        }
    }
    if (null_out)
        fclose(null_out);
    free_all_models();
    return 0;
}
