// The ground renderer: set-up for a terrain (method, textures, ground art, decal
// index), the per-frame texture update, drawing the fans, and the hooks through
// which a changed ground is rebuilt.
#include "render/terrain_render.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "core/options.h"
#include "platform/vrak.h"
#include "render/gl_caps.h"
#include "render/gl_setup.h"
#include "render/render_values.h"
#include "render/shaders.h"
#include "render/terrain_local.h"
#include "render/texture_cache.h"
#include "track/terrain.h"
#include "track/track.h"

static GroundRenderer ground;

// Stale blocks of ground lit again a frame (each TERRAIN_STALE_BLOCK² samples): a
// field of riders rutting keeps a few dozen blocks stale, so each is redrawn within
// a few frames of its change.
static const int STALE_BLOCKS_PER_FRAME = 16;

GroundRenderer &ground_renderer()
{
    return ground;
}

TerrainRenderChoice terrain_render_choice(bool dynamic_lighting)
{
    const RenderFlags &f = render_flags();
    const GlCaps &caps = gl_caps();
    const RenderValues &v = render_values();
    TerrainRenderChoice c;
    c.method = f.terrain_method;
    c.terrain_shaders = f.terrain_shaders;
    c.dynamic_lighting = dynamic_lighting;
    c.fbo = caps.has_framebuffer_object;
    c.generate_mipmap = caps.has_generate_mipmap;
    c.ground_mipmaps = f.ground_mipmaps;
    c.tile_dim = v.ground_texture_resolution;
    c.texture_skip = v.ground_texture_skip;
    c.tolerance = (float)v.ground_detail_factor;
    c.vertex_arrays = !startup_options().novertexarrays;
    return c;
}

TerrainRenderInfo terrain_render_info()
{
    const GroundRenderer &r = ground;
    return {r.method, r.method && r.shaders, r.mipmaps, r.tile_dim,
            r.mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST};
}

const TerrainRenderStats &terrain_render_stats()
{
    return ground.stats;
}

void terrain_reset_stats()
{
    ground.stats = TerrainRenderStats{};
}

// ---------------------------------------------------------------------------
// Ground art

// Plain stand-ins for pictures that cannot be loaded, so that the ground is never
// drawn black or left out: a mid brown, a flat normal and no shine.
static const uint8_t plain_colour[4] = {128, 108, 84, 255};
static const uint8_t flat_normal[4] = {128, 128, 255, 255};
static const uint8_t no_shine[4] = {0, 255, 255, 255};

// A 4 × 4 chain of one colour, kept for the renderer's lifetime.
static const uint8_t *plain_chain(const uint8_t rgba[4])
{
    static uint8_t chains[3][21 * 4];
    int k = rgba == plain_colour ? 0 : rgba == flat_normal ? 1 : 2;
    for (int p = 0; p < 21; p++)
        memcpy(&chains[k][p * 4], rgba, 4);
    return chains[k];
}

static unsigned plain_texture(const uint8_t rgba[4])
{
    unsigned tid = upload_texture_mipmapped(plain_chain(rgba), 4, 4, 4);
    ground.owned.push_back(tid);
    return tid;
}

// The name of a ground picture's normal ("_tnorm") or specular ("_tspec") map: the
// extension from the last '.' replaced; empty when the name has none.
static std::string map_name(const char *name, const char *kind, const char *extension)
{
    const char *dot = strrchr(name, '.');
    if (!dot)
        return "";
    return std::string(name, dot - name) + kind + extension;
}

struct ArtLoader {
    std::map<std::string, GroundArt> loaded;
    std::map<std::string, bool> warned;

    void warn(const char *what, const std::string &name)
    {
        // A tile type without a texture has a warning of its own.
        if (!name.empty() && !warned[name])
            vrak_log("Warning: can't load %s '%.900s'\n", what, name.c_str());
        warned[name] = true;
    }

    // A normal or specular map beside a ground picture, 0 when there is none.
    unsigned map(const char *name, const char *kind)
    {
        std::string png = map_name(name, kind, ".png");
        if (png.empty())
            return 0;
        unsigned tid = load_texture(png.c_str());
        if (!tid)
            tid = load_texture(map_name(name, kind, ".ppm").c_str());
        return tid;
    }

    // The colour picture in the form the method draws, with its maps for terrain
    // shaders; `plain` says whether stand-ins replace what is missing.
    GroundArt load(const char *name, const char *what, bool plain)
    {
        auto at = loaded.find(name);
        if (at != loaded.end())
            return at->second;
        GroundArt a = {};
        bool ok;
        if (ground.method == 1) {
            ok = name[0] && load_image(name, &a.image.pixels, &a.image.width, &a.image.height);
        } else {
            a.colour = name[0] ? load_texture(name) : 0;
            ok = a.colour != 0;
        }
        if (!ok) {
            warn(what, name);
            a = {};
            if (plain) {
                a.colour = ground.method == 1 ? 0 : plain_texture(plain_colour);
                a.image = {plain_chain(plain_colour), 4, 4};
            }
        }
        if (ground.shaders && (ok || plain)) {
            a.normal = map(name, "_tnorm");
            a.specular = map(name, "_tspec");
            if (!a.normal)
                warn("normal map", map_name(name, "_tnorm", ".png"));
            if (!a.normal && plain)
                a.normal = plain_texture(flat_normal);
            if (!a.specular && plain)
                a.specular = plain_texture(no_shine);
        }
        loaded[name] = a;
        return a;
    }
};

static void load_ground_art(Terrain *t)
{
    ArtLoader loader;
    ground.tiles.clear();
    for (int k = 0; k < t->tile_count; k++) {
        const char *name = k < (int)t->tiles.size() ? t->tiles[k].texture : "";
        if (!name[0])
            vrak_log("Warning: tile type %d has no ground texture\n", k);
        ground.tiles.push_back(loader.load(name, "ground texture", true));
    }
    ground.decals.clear();
    ground.decal_drawn.clear();
    for (const Decal &d : t->decals) {
        GroundArt a = loader.load(d.texture, "decal texture", false);
        ground.decal_drawn.push_back(ground.method == 1 ? a.image.pixels != nullptr
                                                        : a.colour != 0);
        ground.decals.push_back(a);
    }
    decal_index_rebuild(&ground.index, t->decals, ground.decal_drawn, t->extent);

    SoftGround &s = ground.soft;
    s.terrain = t;
    s.index = &ground.index;
    s.tiles.clear();
    s.decals.clear();
    for (const GroundArt &a : ground.tiles)
        s.tiles.push_back(a.image);
    for (const GroundArt &a : ground.decals)
        s.decals.push_back(a.image);
}

// ---------------------------------------------------------------------------
// Set-up

static unsigned target_texture(const GroundRenderer &r)
{
    unsigned tid = 0;
    glGenTextures(1, &tid);
    glBindTexture(GL_TEXTURE_2D, tid);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    r.mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    if (r.mipmaps && r.method == 2)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    for (int level = 0, size = r.tile_dim; size >= 1; level++, size /= 2) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     nullptr);
        if (!r.mipmaps)
            break;
    }
    ground.owned.push_back(tid);
    return tid;
}

static void make_textures(GroundTexture *t)
{
    for (int k = 0; k < (ground.shaders ? GROUND_MAPS : 1); k++)
        t->tex[k] = target_texture(ground);
}

// The method actually used, written to the log.
static int choose_method(const TerrainRenderChoice &c)
{
    if (c.method == 3 && c.fbo && gl_caps().glGenFramebuffersEXT) {
        gl_caps().glGenFramebuffersEXT(1, &ground.fbo);
        if (ground.fbo) {
            vrak_log("Terrain texture rendering with framebuffer objects\n");
            return 3;
        }
    }
    if (c.method == 2) {
        vrak_log("Terrain texture rendering with CopyTexSubImage\n");
        return 2;
    }
    vrak_log("Terrain texture rendering with TexSubImage\n");
    return 1;
}

static int power_of_two_at_most(int v)
{
    int p = 32;
    while (p * 2 <= v && p < 1024)
        p *= 2;
    return p;
}

bool terrain_setup_rendering(Terrain *t, const TerrainRenderChoice &choice)
{
    terrain_free_rendering();
    if (!t)
        return false;
    GroundRenderer &r = ground;
    r.terrain = t;
    r.choice = choice;
    r.method = choose_method(choice);
    r.tile_dim = power_of_two_at_most(choice.tile_dim);
    if (r.method != 3)
        r.tile_dim = std::min(r.tile_dim, 256);
    r.shaders = choice.terrain_shaders && choice.dynamic_lighting && r.method >= 2;
    // The copy method has mip levels only where the driver makes them as it copies.
    r.mipmaps = choice.ground_mipmaps && (r.method != 2 || choice.generate_mipmap);
    if (r.shaders && t->normals.empty())
        terrain_keep_normals(t);

    lod_init(&r.lod, t, choice.tolerance);
    windows_init(&r.windows, t->size_log2, std::max(choice.texture_skip, 0));
    while (glGetError() != GL_NO_ERROR) {
    }
    for (GroundLevel &l : r.windows.levels) {
        if (l.used)
            for (GroundTexture &s : l.slots)
                make_textures(&s);
    }
    for (GroundTexture &low : r.windows.low)
        make_textures(&low);
    glBindTexture(GL_TEXTURE_2D, 0);
    vrak_log("%dx%d low detail textures needed for %dx%d field\n", r.windows.low_side,
             r.windows.low_side, t->tile_map_size, t->tile_map_size);
    if (glGetError() == GL_OUT_OF_MEMORY) {
        vrak_log("Error creating low LOD textures\n");
        terrain_free_rendering();
        return false;
    }
    baked_create(&r);
    load_ground_art(t);
    return true;
}

void terrain_decals_changed()
{
    GroundRenderer &r = ground;
    if (!r.method || !r.terrain)
        return;
    load_ground_art(r.terrain);
    int last = r.terrain->grid_size - 1;
    mark_terrain_dirty(r.terrain, 0, 0, last, last);
}

void terrain_free_rendering()
{
    GroundRenderer &r = ground;
    baked_free(&r);
    if (!r.owned.empty())
        glDeleteTextures((GLsizei)r.owned.size(), r.owned.data());
    if (r.fbo && gl_caps().glDeleteFramebuffersEXT)
        gl_caps().glDeleteFramebuffersEXT(1, &r.fbo);
    lod_free(&r.lod);
    r = GroundRenderer{};
}

// ---------------------------------------------------------------------------
// Per frame

void terrain_set_view(const float eye[3], const float view_dir[3])
{
    if (ground.method)
        lod_set_camera(&ground.lod, eye, view_dir);
}

static void render_job(const GroundJob &job)
{
    compose_terrain_texture(&ground, job, windows_texture(&ground.windows, job));
    windows_done(&ground.windows, job);
}

void update_terrain_textures()
{
    GroundRenderer &r = ground;
    if (!r.method)
        return;
    baked_upload_changes(&r);
    std::vector<GroundJob> low;
    windows_unrendered_low(&r.windows, &low);
    for (const GroundJob &job : low)
        render_job(job);
    windows_follow(&r.windows, r.lod.camera_cell[0], r.lod.camera_cell[1]);
    GroundJob job;
    if (windows_next_missing(&r.windows, &job) || windows_next_dirty(&r.windows, &job))
        render_job(job);
}

bool terrain_textures_complete()
{
    return !ground.method || windows_complete(&ground.windows);
}

bool rebuild_split_radii(long budget)
{
    return !ground.method || lod_rebuild_split_radii(&ground.lod, budget);
}

void mark_terrain_dirty(Terrain *t, int c0, int r0, int c1, int r1)
{
    GroundRenderer &r = ground;
    if (!r.method || t != r.terrain)
        return;
    int last = t->grid_size - 1;
    c0 = std::max(c0, 0), r0 = std::max(r0, 0), c1 = std::min(c1, last), r1 = std::min(r1, last);
    if (c0 > c1 || r0 > r1)
        return;
    windows_mark_dirty(&r.windows, c0, r0, c1, r1, std::max(1, t->modification_count));
    baked_mark_changed(&r, c0, r0, c1, r1);
}

void terrain_frame_refresh()
{
    if (!ground.method)
        return;
    rebuild_split_radii(8000);
    // Ruts leave their blocks' shading stale: a few blocks a frame are lit again
    // (and their textures marked), so the picture follows the ground without a
    // frame paying for every rut of the field at once.
    terrain_refresh_stale(ground.terrain, STALE_BLOCKS_PER_FRAME);
    baked_upload_changes(&ground);
}

// ---------------------------------------------------------------------------
// Drawing

// The fans of one texture, as vertices (x, y, z, s, t) and triangle indices.
struct FanBatch {
    GroundJob job;
    const GroundTexture *texture;
    std::vector<float> vertices;
    std::vector<unsigned> indices;
};

static int batch_key(const GroundWindows &w, const GroundJob &job)
{
    if (job.level == GROUND_LOW_LEVEL)
        return GROUND_LEVELS * 16 + job.tz * w.low_side + job.tx;
    return job.level * 16 + (job.tz & 3) * 4 + (job.tx & 3);
}

static void bind_maps(const GroundTexture *t)
{
    const GlCaps &caps = gl_caps();
    if (ground.shaders) {
        caps.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, t->tex[2]);
        caps.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, t->tex[1]);
        caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, t->tex[0]);
}

static void fan_vertex(const Terrain *t, int sample, const GroundJob &job, float *out)
{
    int n = t->grid_size, i = sample % n, j = sample / n;
    float span = 2.0f * (float)job.entries;
    out[0] = (float)i * t->cell;
    out[1] = t->heights[(size_t)sample];
    out[2] = (float)j * t->cell;
    // Terrain textures are maps with north up: t runs north from the south edge.
    out[3] = ((float)i - 2.0f * (float)job.x0) / span;
    out[4] = 1.0f - ((float)j - 2.0f * (float)job.z0) / span;
}

static void draw_immediate(GroundRenderer &r)
{
    const GroundTexture *bound = nullptr;
    for (const LodFan &f : r.fans.fans) {
        GroundJob job =
            windows_texture_for(&r.windows, f.depth, f.x, f.z, std::max(r.choice.texture_skip, 0));
        const GroundTexture *tex = windows_texture(&r.windows, job);
        if (tex != bound)
            bind_maps(tex);
        bound = tex;
        glBegin(GL_TRIANGLE_FAN);
        for (int k = 0; k < f.count; k++) {
            float v[5];
            fan_vertex(r.terrain, r.fans.samples[(size_t)f.first + k], job, v);
            glTexCoord2f(v[3], v[4]);
            glVertex3f(v[0], v[1], v[2]);
        }
        glEnd();
    }
}

static void draw_arrays(GroundRenderer &r)
{
    static std::vector<FanBatch> batches;
    static std::vector<int> batch_of;
    batches.clear();
    batch_of.assign(GROUND_LEVELS * 16 + r.windows.low.size(), -1);
    for (const LodFan &f : r.fans.fans) {
        GroundJob job =
            windows_texture_for(&r.windows, f.depth, f.x, f.z, std::max(r.choice.texture_skip, 0));
        int &b = batch_of[batch_key(r.windows, job)];
        if (b < 0) {
            b = (int)batches.size();
            batches.push_back(FanBatch{job, windows_texture(&r.windows, job), {}, {}});
        }
        FanBatch &batch = batches[b];
        unsigned centre = (unsigned)(batch.vertices.size() / 5);
        for (int k = 0; k < f.count; k++) {
            float v[5];
            fan_vertex(r.terrain, r.fans.samples[(size_t)f.first + k], job, v);
            batch.vertices.insert(batch.vertices.end(), v, v + 5);
        }
        for (int k = 1; k + 1 < f.count; k++)
            batch.indices.insert(batch.indices.end(), {centre, centre + k, centre + k + 1});
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (const FanBatch &b : batches) {
        bind_maps(b.texture);
        glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), b.vertices.data());
        glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), b.vertices.data() + 3);
        glDrawElements(GL_TRIANGLES, (GLsizei)b.indices.size(), GL_UNSIGNED_INT, b.indices.data());
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The ground beyond the field: the height field's edge heights carry on outwards
// (as the simulation's ground does), drawn out to APRON_REACH with the ground
// texture of the field's edge repeated, lit by the track's sun and ambient light as
// flat ground is, and faded by the fog like the rest. Without it the sky box's
// painted land showed through past the edge as a bare plane.
const float APRON_REACH = 3000; // ft beyond the edge
const float APRON_STEP = 16;    // ft between the edge heights taken
const float APRON_REPEAT = 16;  // ft of ground per repeat of the texture

static void apron_vertex(float x, float y, float z)
{
    glTexCoord2f(x / APRON_REPEAT, z / APRON_REPEAT);
    glVertex3f(x, y, z);
}

static void draw_apron(GroundRenderer &r)
{
    const Terrain *t = r.terrain;
    if (!t || r.tiles.empty())
        return;
    size_t tile = (size_t)tile_at(t, 0, 0) % r.tiles.size();
    // The software method keeps its ground pictures in memory only; the texture
    // cache holds the picture as a texture once asked.
    unsigned texture = r.tiles[tile].colour;
    if (!texture && tile < t->tiles.size() && t->tiles[tile].texture[0])
        texture = load_texture(t->tiles[tile].texture);
    if (!texture)
        return;
    // Lit as the field's flat ground is: sun on a level surface plus the ambient,
    // which may brighten the picture (the baked shading is kept at half and
    // doubled in the same way).
    const TrackLighting &l = track().lighting;
    float light[4] = {1, 1, 1, 1};
    float up = std::max(l.sun_vector[1], 0.0f);
    for (int k = 0; k < 3; k++)
        light[k] = std::min(1.0f, (l.ambient[k] + l.sun_color[k] * up) * 0.5f);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2);
    glColor4fv(light);
    float e = t->extent, far = APRON_REACH;
    auto h = [t](float x, float z) { return terrain_height(t, x, z); };
    // Each side from corner to corner, outwards to the far line; then the corners.
    const float side[4][4] = {// edge start x, z; outward direction x, z
                              {0, 0, 0, -1},
                              {e, 0, 1, 0},
                              {e, e, 0, 1},
                              {0, e, -1, 0}};
    glBegin(GL_QUADS);
    for (const auto &sd : side) {
        // Along the edge: +x, +z, -x, -z in turn (the outward direction turned).
        float ax = -sd[3], az = sd[2];
        for (float a = 0; a < e; a += APRON_STEP) {
            float b = std::min(a + APRON_STEP, e);
            float x0 = sd[0] + ax * a, z0 = sd[1] + az * a;
            float x1 = sd[0] + ax * b, z1 = sd[1] + az * b;
            float h0 = h(x0, z0), h1 = h(x1, z1);
            apron_vertex(x0, h0, z0);
            apron_vertex(x0 + sd[2] * far, h0, z0 + sd[3] * far);
            apron_vertex(x1 + sd[2] * far, h1, z1 + sd[3] * far);
            apron_vertex(x1, h1, z1);
        }
        // The corner square after this side's end.
        float cx = sd[0] + ax * e, cz = sd[1] + az * e, ch = h(cx, cz);
        float nx = ax, nz = az; // the next side's outward direction
        apron_vertex(cx, ch, cz);
        apron_vertex(cx + nx * far, ch, cz + nz * far);
        apron_vertex(cx + (nx + sd[2]) * far, ch, cz + (nz + sd[3]) * far);
        apron_vertex(cx + sd[2] * far, ch, cz + sd[3] * far);
    }
    glEnd();
    r.stats.ground_polygons += (int)(4 * (e / APRON_STEP + 1));
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
}

void draw_terrain()
{
    GroundRenderer &r = ground;
    if (!r.method)
        return;
    lod_build_active(&r.lod);
    lod_collect_fans(&r.lod, &r.fans);
    r.stats.ground_polygons += r.fans.perimeter_vertices;

    const GlCaps &caps = gl_caps();
    glPushAttrib(GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
    // The ground is opaque and depth-tested, so its fans may be drawn grouped by
    // texture rather than from far to near.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    if (r.shaders) {
        // The program lights the ground from the sun itself; white material keeps
        // its light what the baked shading would have been.
        const float white[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        use_program(PROGRAM_TERRAIN);
        for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB}) {
            caps.glActiveTextureARB(unit);
            glEnable(GL_TEXTURE_2D);
        }
        caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    if (r.choice.vertex_arrays)
        draw_arrays(r);
    else
        draw_immediate(r);

    use_program(PROGRAM_FIXED);
    if (r.shaders) {
        for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE1_ARB}) {
            caps.glActiveTextureARB(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisable(GL_CULL_FACE);
    draw_apron(r);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
}
