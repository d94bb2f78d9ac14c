// Models: the triangle meshes of bikes, riders, wheels and track objects, read
// from ".vm" files (model_file.cpp), kept in a cache by name with levels of detail
// and generations (model.cpp), and drawn with per-part materials through the
// shader programs or the fixed-function pipeline (model_draw.cpp). Which textures
// and which program are bound while a model is drawn is the caller's business.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The most bones a skinned model may have: the vertex programs hold this many.
enum { MODEL_MAX_BONES = 10 };

// Shininess values of the part header with a meaning of their own.
constexpr float SHININESS_REFLECTIVE = -1;   // environment-mapped part
constexpr float SHININESS_AMBIENT_ONLY = -2; // lit by ambient light only

// One part of a model: one material over one triangle list. The first part of a
// model doubles as the model record (generation, levels of detail).
struct ModelPart {
    ModelPart *next = nullptr; // the following part of the same model
    bool has_env = false;      // reflective; on the first part: any part is
    unsigned display_list = 0; // GL display list, 0 when drawn from the arrays
    int vertex_count = 0;
    int triangle_count = 0;
    int bone_count = 0;
    float specular[4] = {1, 1, 1, 1}; // r, g, b, alpha (see the file format)
    float shininess = 0;
    // Three floats per vertex. Skinned parts hold 2n vectors: the posed working
    // copy first, the rest pose as loaded after it.
    std::vector<float> positions, normals, tangents;
    std::vector<float> uvs;        // two per vertex, v flipped (1 - v of the file)
    std::vector<float> weights;    // four per vertex (skinned parts only)
    std::vector<int> bone_indices; // four per vertex (skinned parts only)
    std::vector<int> triangles;    // three vertex indices per triangle
    std::string name;              // the file name

    // First part only.
    int generation = 0;
    double lod_distance = 0;       // 0 for the base model
    ModelPart *lod_next = nullptr; // next coarser level, by increasing distance
};

// ---------------------------------------------------------------------------
// Reading (no GL)

// Parses the text of a model file. Null when the file is not a model (bad
// version, bad bone count, no readable first part); the reasons worth a warning
// go to the log under the given name. Display lists are not made here.
ModelPart *parse_model(const char *text, size_t size, const char *name);
// Frees a model: every part and every level of detail, with their display lists
// when a GL context made them.
void free_model(ModelPart *model);
// Recomputes the tangents of a part from its rest positions and texture mapping.
void compute_tangents(ModelPart *part);
// The part as a POV-Ray "mesh2" object (vertex, normal and uv vectors, faces).
void write_povray_mesh(const ModelPart *part, FILE *stream);

// ---------------------------------------------------------------------------
// The cache

// A model by name: from the cache (stamped with the current generation) or read
// from its file, with its "_lod" levels when the name is a game-data name. Null
// when it cannot be read.
ModelPart *load_model(const char *name);
// The model that goes with a texture set: a texture file named "<x>-<set>-<y>..."
// asks for the model path with "-<set>" before its ".vm", tried as named and then
// in the texture's folder; otherwise the path itself. Warns when nothing loads
// and warn is set.
ModelPart *load_model_variant(const char *path, const char *texture, bool warn);
// Normal and specular maps that go with a colour texture ("_norm"/"_spec" beside
// it, else beside the fallback name); 0 without shader programs or when none.
unsigned find_normal_map(const char *texture, const char *fallback);
unsigned find_specular_map(const char *texture, const char *fallback);
// Track loading starts a new generation; the sweep then deletes the models no one
// asked for since (generation 0, loaded before the first track, stays).
void begin_model_generation();
void sweep_models();
int model_generation();
// The farthest any vertex of the model's parts lies from its origin (0 for none).
double model_radius(const ModelPart *model);
// Every model in the cache, for statistics and tests.
const std::vector<ModelPart *> &cached_models();
// Frees every cached model (end of the program, or a lost GL context).
void free_all_models();
// True when display lists are made at load (a GL context is current and the
// renderer asked for them); tests and tools without a context leave it off.
void set_model_display_lists(bool enabled);

// ---------------------------------------------------------------------------
// Drawing

// The eye position the level-of-detail choice measures from (the scene sets it
// once per frame).
void set_model_eye(const double eye[3]);
// The level of a model chain used at a distance, with the factor and bias the
// "Model Geometric Detail" setting gives (render_values(): lod_scale, lod_bias).
const ModelPart *choose_model_level(const ModelPart *model, double distance, double factor,
                                    double bias);

// Unskinned models at an object position (for the level of detail); the caller
// has set the model-view matrix.
void draw_model(const ModelPart *model, const double position[3]);
// The reflective parts only: viewpoint and position in world space, env_rotation
// the model's orientation (nine floats, row by row).
void draw_model_reflection(const ModelPart *model, const double viewpoint[3],
                           const double position[3], const float env_rotation[9]);
// Skinned models: count bones, each a rest pivot (3 floats), a posed pivot (3
// floats, world) and a rotation (9 floats: its three columns, the bone's x, y and
// z axes in world space, one after the other, as the vertex programs take them).
void draw_skinned_model(ModelPart *model, const double position[3], int bone_count,
                        const float *centres, const float *translations, const float *rotations);
void draw_skinned_model_reflection(ModelPart *model, const double position[3], int bone_count,
                                   const float *centres, const float *translations,
                                   const float *rotations, const double viewpoint[3],
                                   const float env_rotation[9]);
// The ambient light the track gives (light 0's and the light model's), put back
// after a part lit by ambient light only.
void set_model_ambient(const float ambient[3], const float global_ambient[3]);
// The "Enable Reflections" setting is on and the model has a reflective part.
bool model_needs_reflection(const ModelPart *model);
// One part's geometry, counted in the statistics.
void draw_part(const ModelPart *part);
// Each triangle as a closed line loop.
void draw_part_wireframe(const ModelPart *part);
// Skins a part's working copy on the CPU with the given bones (the vertex
// programs' formula); nothing when the bone count differs from the part's.
void skin_part(ModelPart *part, int bone_count, const float *centres, const float *translations,
               const float *rotations);
// Environment-map texture coordinates of a part as the reflective vertex programs
// make them: two per vertex, from its working copy.
void reflection_coordinates(const ModelPart *part, const double viewpoint[3],
                            const double position[3], const float env_rotation[9],
                            std::vector<float> *out);

// Triangles and vertices drawn since the last reset, and the most in any frame.
struct ModelStatistics {
    long polygons, vertices;
    long max_polygons, max_vertices;
};
const ModelStatistics &model_statistics();
void reset_model_statistics();
