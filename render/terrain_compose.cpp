// Making one terrain texture. On the graphics card (methods 2 and 3) the target
// is a tile_dim square, drawn through a projection that makes a quad spanning
// −1..1 at z = −1 fill it: the ground textures entry by entry, the decals blended
// over them and, without terrain shaders, the baked shading doubled into them; with
// terrain shaders two more passes make the normal texture (the baked normals with
// the tiles' and decals' normal maps turned onto them) and the specular texture.
// Method 3 draws straight into the texture through the framebuffer object; method
// 2 draws into the lower-left corner of the frame buffer, before the frame is drawn,
// and copies it. Method 1 composes the colour on the processor (terrain_soft.cpp).
//
// A terrain texture is a map of its square with north (−z) up: target x runs east
// with world x, target y north, so the texture's first row is the square's south
// edge. In that view the terrain_normals program's turn of a picture (from the
// screen-space slope of its s coordinate) is the picture's own turn on the ground.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vrak.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/terrain_local.h"
#include "track/terrain.h"

// ---------------------------------------------------------------------------
// Baked shading and normals

static int baked_origin(int index)
{
    return index * BAKED_CORE - BAKED_BORDER;
}

// Fills one baked texture's texels (or a band of its rows) from N × N RGB samples,
// clamping at the field's edges.
static void baked_fill(const uint8_t *source, int n, int bx, int bz, int row0, int row1,
                       std::vector<uint8_t> *out)
{
    out->resize((size_t)BAKED_SIZE * (row1 - row0 + 1) * 3);
    uint8_t *p = out->data();
    for (int v = row0; v <= row1; v++) {
        int j = std::clamp(baked_origin(bz) + v, 0, n - 1);
        for (int u = 0; u < BAKED_SIZE; u++, p += 3) {
            int i = std::clamp(baked_origin(bx) + u, 0, n - 1);
            memcpy(p, source + ((size_t)j * n + i) * 3, 3);
        }
    }
}

static unsigned baked_texture(const uint8_t *source, int n, int bx, int bz,
                              std::vector<uint8_t> *buf)
{
    unsigned tid = 0;
    glGenTextures(1, &tid);
    glBindTexture(GL_TEXTURE_2D, tid);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    baked_fill(source, n, bx, bz, 0, BAKED_SIZE - 1, buf);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, BAKED_SIZE, BAKED_SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 buf->data());
    return tid;
}

void baked_create(GroundRenderer *r)
{
    const Terrain *t = r->terrain;
    int n = t->grid_size;
    BakedGrid &b = r->baked;
    b.side = (n + BAKED_CORE - 1) / BAKED_CORE;
    b.pending = false;
    b.changed.assign((size_t)b.side * b.side * 4, 0);
    for (size_t k = 0; k < b.changed.size(); k += 4)
        b.changed[k] = 1, b.changed[k + 2] = 0; // nothing changed
    std::vector<uint8_t> buf;
    for (int bz = 0; bz < b.side; bz++) {
        for (int bx = 0; bx < b.side; bx++) {
            if (!r->shaders)
                b.shading.push_back(baked_texture(t->shading.data(), n, bx, bz, &buf));
            else
                b.normals.push_back(baked_texture(t->normals.data(), n, bx, bz, &buf));
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void baked_free(GroundRenderer *r)
{
    BakedGrid &b = r->baked;
    for (std::vector<unsigned> *list : {&b.shading, &b.normals}) {
        if (!list->empty())
            glDeleteTextures((GLsizei)list->size(), list->data());
        list->clear();
    }
    b.changed.clear();
}

// The samples a baked texture shows (its border clamped at the field's edges).
static void baked_span(int index, int n, int *first, int *last)
{
    *first = std::max(baked_origin(index), 0);
    *last = std::min(baked_origin(index) + BAKED_SIZE - 1, n - 1);
}

void baked_mark_changed(GroundRenderer *r, int c0, int r0, int c1, int r1)
{
    BakedGrid &b = r->baked;
    if (!r->terrain || b.changed.size() != (size_t)b.side * b.side * 4)
        return;
    int n = r->terrain->grid_size;
    for (int bz = 0; bz < b.side; bz++) {
        int z0, z1;
        baked_span(bz, n, &z0, &z1);
        if (z0 > r1 || z1 < r0)
            continue;
        for (int bx = 0; bx < b.side; bx++) {
            int x0, x1;
            baked_span(bx, n, &x0, &x1);
            if (x0 > c1 || x1 < c0)
                continue;
            int *c = &b.changed[((size_t)bz * b.side + bx) * 4];
            if (c[0] > c[2]) {
                c[0] = c0, c[1] = r0, c[2] = c1, c[3] = r1;
            } else {
                c[0] = std::min(c[0], c0), c[1] = std::min(c[1], r0);
                c[2] = std::max(c[2], c1), c[3] = std::max(c[3], r1);
            }
            b.pending = true;
        }
    }
}

void baked_upload_changes(GroundRenderer *r)
{
    BakedGrid &b = r->baked;
    if (!b.pending || !r->terrain)
        return;
    b.pending = false;
    const Terrain *t = r->terrain;
    int n = t->grid_size;
    const std::vector<unsigned> &list = r->shaders ? b.normals : b.shading;
    const uint8_t *source = r->shaders ? t->normals.data() : t->shading.data();
    if (list.empty() || !source || b.changed.size() != list.size() * 4)
        return;
    std::vector<uint8_t> &buf = r->scratch;
    for (int bz = 0; bz < b.side; bz++) {
        for (int bx = 0; bx < b.side; bx++) {
            int *c = &b.changed[((size_t)bz * b.side + bx) * 4];
            if (c[0] > c[2])
                continue;
            // The rows of this texture whose samples changed (the clamped border
            // rows repeat the edge samples, so they change with them).
            int row0 = BAKED_SIZE, row1 = -1;
            for (int v = 0; v < BAKED_SIZE; v++) {
                int j = std::clamp(baked_origin(bz) + v, 0, n - 1);
                if (j >= c[1] && j <= c[3]) {
                    row0 = std::min(row0, v);
                    row1 = v;
                }
            }
            c[0] = 1, c[2] = 0;
            if (row1 < 0)
                continue;
            baked_fill(source, n, bx, bz, row0, row1, &buf);
            glBindTexture(GL_TEXTURE_2D, list[(size_t)bz * b.side + bx]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row0, BAKED_SIZE, row1 - row0 + 1, GL_RGB,
                            GL_UNSIGNED_BYTE, buf.data());
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The baked texture holding a job's square, and the texture coordinates of the
// square's corners (−1 and +1 in target space), one pair per axis.
struct BakedPlace {
    int index;
    float lo[2], hi[2];
};

static BakedPlace baked_place(const GroundRenderer *r, const GroundJob &job)
{
    BakedPlace p;
    int cell[2] = {2 * job.x0, 2 * job.z0}, b[2];
    for (int a = 0; a < 2; a++) {
        b[a] = std::min(cell[a] / BAKED_CORE, r->baked.side - 1);
        float first = (float)(cell[a] - baked_origin(b[a])) + 0.5f;
        p.lo[a] = first / (float)BAKED_SIZE;
        p.hi[a] = (first + 2.0f * (float)job.entries) / (float)BAKED_SIZE;
    }
    p.index = b[1] * r->baked.side + b[0];
    return p;
}

// ---------------------------------------------------------------------------
// Quads

// Quads in target space (x, y, z = −1) with texture coordinates, drawn at once.
struct QuadBatch {
    std::vector<float> xyz, st;

    void add(const float x[4], const float y[4], const float s[4], const float t[4])
    {
        for (int k = 0; k < 4; k++) {
            xyz.insert(xyz.end(), {x[k], y[k], -1.0f});
            st.insert(st.end(), {s[k], t[k]});
        }
    }
    void clear()
    {
        xyz.clear();
        st.clear();
    }
};

static void draw_batch(GroundRenderer *r, const QuadBatch &b)
{
    if (b.xyz.empty())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, b.xyz.data());
    glTexCoordPointer(2, GL_FLOAT, 0, b.st.data());
    glDrawArrays(GL_QUADS, 0, (GLsizei)(b.xyz.size() / 3));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    r->stats.texture_quads += (long)(b.xyz.size() / 12);
}

// The whole target showing the texture from lo to hi (x east, the second axis
// south, as the baked samples lie).
static void full_quad(QuadBatch *b, const float lo[2], const float hi[2])
{
    const float x[4] = {-1, 1, 1, -1}, y[4] = {-1, -1, 1, 1};
    const float s[4] = {lo[0], hi[0], hi[0], lo[0]}, t[4] = {hi[1], hi[1], lo[1], lo[1]};
    b->add(x, y, s, t);
}

// The entries of the job's square, one batch per tile type, each showing the middle
// seven eighths of its ground texture, its rows running south.
static void tile_batches(const GroundRenderer *r, const GroundJob &job, std::vector<QuadBatch> *out)
{
    const Terrain *t = r->terrain;
    out->assign(r->tiles.size(), QuadBatch{});
    int m = t->tile_map_size;
    float step = 2.0f / (float)job.entries;
    const float s[4] = {0.0625f, 0.9375f, 0.9375f, 0.0625f};
    const float tt[4] = {0.0625f, 0.0625f, 0.9375f, 0.9375f};
    for (int j = 0; j < job.entries; j++) {
        const uint8_t *row = &t->tile_map[(size_t)(job.z0 + j) * m + job.x0];
        float y0 = 1 - step * (float)j, y1 = y0 - step;
        for (int i = 0; i < job.entries; i++) {
            float x0 = -1 + step * (float)i, x1 = x0 + step;
            const float x[4] = {x0, x1, x1, x0}, y[4] = {y0, y0, y1, y1};
            (*out)[row[i]].add(x, y, s, tt);
        }
    }
}

// The decal's rectangle in target space; cut into a grid of pieces on the driver
// that cannot draw big decals whole.
static void decal_quads(const GroundRenderer *r, const Decal &d, const GroundJob &job, QuadBatch *b)
{
    float c[4][2];
    decal_corners(d, c);
    float scale = 2.0f / (float)job.entries, per_entry = 2 * r->terrain->cell;
    for (auto &p : c) {
        p[0] = -1 + (p[0] / per_entry - (float)job.x0) * scale;
        p[1] = 1 - (p[1] / per_entry - (float)job.z0) * scale;
    }
    int pieces = 1;
    if (r->x1270 && fabsf(d.size) > 256) {
        pieces = 2;
        while (fabsf(d.size) / (float)pieces > 256 && pieces < 1024)
            pieces *= 2;
    }
    auto at = [&](float u, float v, int a) {
        float top = c[0][a] + (c[1][a] - c[0][a]) * u, bottom = c[3][a] + (c[2][a] - c[3][a]) * u;
        return top + (bottom - top) * v;
    };
    for (int pv = 0; pv < pieces; pv++) {
        for (int pu = 0; pu < pieces; pu++) {
            float u0 = (float)pu / pieces, u1 = (float)(pu + 1) / pieces;
            float v0 = (float)pv / pieces, v1 = (float)(pv + 1) / pieces;
            const float s[4] = {u0, u1, u1, u0}, t[4] = {v0, v0, v1, v1};
            float x[4], y[4];
            for (int k = 0; k < 4; k++) {
                x[k] = at(s[k], t[k], 0);
                y[k] = at(s[k], t[k], 1);
            }
            b->add(x, y, s, t);
        }
    }
}

// ---------------------------------------------------------------------------
// Targets

static bool begin_target(GroundRenderer *r, unsigned tex)
{
    const GlCaps &caps = gl_caps();
    if (r->method == 3) {
        caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, r->fbo);
        caps.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                       tex, 0);
        GLenum status = caps.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            vrak_log("Framebuffer error %x\n", status);
            caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return false;
        }
    }
    glViewport(0, 0, r->tile_dim, r->tile_dim);
    return true;
}

static void end_target(GroundRenderer *r, unsigned tex)
{
    const GlCaps &caps = gl_caps();
    if (r->method == 3) {
        caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, tex);
        if (r->mipmaps)
            caps.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, tex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, r->tile_dim, r->tile_dim);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

static void set_env(GLint mode)
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

static void colour_pass(GroundRenderer *r, const GroundJob &job,
                        const std::vector<QuadBatch> &tiles, const std::vector<int> &near,
                        const BakedPlace &place)
{
    glDisable(GL_BLEND);
    set_env(GL_DECAL);
    for (size_t k = 0; k < tiles.size(); k++) {
        glBindTexture(GL_TEXTURE_2D, r->tiles[k].colour);
        draw_batch(r, tiles[k]);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    set_env(GL_MODULATE);
    QuadBatch b;
    for (int d : near) {
        b.clear();
        decal_quads(r, r->terrain->decals[d], job, &b);
        glBindTexture(GL_TEXTURE_2D, r->decals[d].colour);
        draw_batch(r, b);
    }
    if (!r->shaders) {
        // 2 × shading × colour: the shading is kept at half intensity.
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        set_env(GL_REPLACE);
        b.clear();
        full_quad(&b, place.lo, place.hi);
        glBindTexture(GL_TEXTURE_2D, r->baked.shading[place.index]);
        draw_batch(r, b);
    }
    glDisable(GL_BLEND);
}

// The tiles' and decals' normal maps, turned onto the baked normals by the
// terrain_normals program, which finds the baked texel through texture matrix 1.
static void normal_pass(GroundRenderer *r, const GroundJob &job,
                        const std::vector<QuadBatch> &tiles, const std::vector<int> &near,
                        const BakedPlace &place)
{
    const GlCaps &caps = gl_caps();
    unsigned base = r->baked.normals[place.index];
    glDisable(GL_BLEND);
    set_env(GL_REPLACE);
    QuadBatch b;
    full_quad(&b, place.lo, place.hi);
    glBindTexture(GL_TEXTURE_2D, base);
    draw_batch(r, b);

    caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, base);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Target x = −1..1 to the baked texture's lo..hi; y (north) the other way.
    glTranslatef((place.lo[0] + place.hi[0]) / 2, (place.lo[1] + place.hi[1]) / 2, 0);
    glScalef((place.hi[0] - place.lo[0]) / 2, (place.lo[1] - place.hi[1]) / 2, 1);
    caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    use_program(PROGRAM_TERRAIN_NORMALS);
    for (size_t k = 0; k < tiles.size(); k++) {
        if (!r->tiles[k].normal)
            continue;
        glBindTexture(GL_TEXTURE_2D, r->tiles[k].normal);
        draw_batch(r, tiles[k]);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int d : near) {
        if (!r->decals[d].normal)
            continue;
        b.clear();
        decal_quads(r, r->terrain->decals[d], job, &b);
        glBindTexture(GL_TEXTURE_2D, r->decals[d].normal);
        draw_batch(r, b);
    }
    use_program(PROGRAM_FIXED);
    caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, 0);
    caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
}

static void specular_pass(GroundRenderer *r, const GroundJob &job,
                          const std::vector<QuadBatch> &tiles, const std::vector<int> &near)
{
    glClearColor(0, 1, 1, 1); // no strength
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    set_env(GL_REPLACE);
    for (size_t k = 0; k < tiles.size(); k++) {
        if (!r->tiles[k].specular)
            continue;
        glBindTexture(GL_TEXTURE_2D, r->tiles[k].specular);
        draw_batch(r, tiles[k]);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    set_env(GL_MODULATE);
    QuadBatch b;
    for (int d : near) {
        if (!r->decals[d].specular)
            continue;
        b.clear();
        decal_quads(r, r->terrain->decals[d], job, &b);
        glBindTexture(GL_TEXTURE_2D, r->decals[d].specular);
        draw_batch(r, b);
    }
    glDisable(GL_BLEND);
}

static void compose_on_card(GroundRenderer *r, const GroundJob &job, GroundTexture *target)
{
    float per_entry = 2 * r->terrain->cell;
    std::vector<int> near;
    decal_index_query(&r->index, job.x0 * per_entry, job.z0 * per_entry,
                      (job.x0 + job.entries) * per_entry, (job.z0 + job.entries) * per_entry,
                      &near);
    std::vector<QuadBatch> tiles;
    tile_batches(r, job, &tiles);
    BakedPlace place = baked_place(r, job);

    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT |
                 GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);

    if (begin_target(r, target->tex[0])) {
        colour_pass(r, job, tiles, near, place);
        end_target(r, target->tex[0]);
    }
    if (r->shaders && begin_target(r, target->tex[1])) {
        normal_pass(r, job, tiles, near, place);
        end_target(r, target->tex[1]);
    }
    if (r->shaders && begin_target(r, target->tex[2])) {
        specular_pass(r, job, tiles, near);
        end_target(r, target->tex[2]);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glDepthMask(GL_TRUE);
}

static void compose_in_software(GroundRenderer *r, const GroundJob &job, GroundTexture *target)
{
    int dim = r->tile_dim;
    r->scratch.resize((size_t)dim * dim * 3 * 2);
    uint8_t *level = r->scratch.data(), *next = level + (size_t)dim * dim * 3;
    soft_compose(r->soft, job.x0, job.z0, job.entries, dim, level);
    glBindTexture(GL_TEXTURE_2D, target->tex[0]);
    for (int l = 0, size = dim;; l++) {
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, level);
        if (!r->mipmaps || size == 1)
            break;
        soft_halve(level, size, next);
        std::swap(level, next);
        size /= 2;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    r->stats.texture_quads += (long)job.entries * job.entries;
}

void compose_terrain_texture(GroundRenderer *r, const GroundJob &job, GroundTexture *target)
{
    if (!r->x1270_checked) {
        r->x1270_checked = true;
        r->x1270 = strstr(gl_caps().renderer.c_str(), "ATI Radeon X1270") != nullptr;
        if (r->x1270)
            vrak_log("Working around ATI Radeon X1270 bug\n");
    }
    if (r->method == 1)
        compose_in_software(r, job, target);
    else
        compose_on_card(r, job, target);
    r->stats.textures_rendered++;
}
