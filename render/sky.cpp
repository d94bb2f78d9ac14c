// The sky box and the environment picture.
#include "render/sky.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>

#include "platform/vrak.h"
#include "render/sky_faces.h"
#include "render/texture_cache.h"
#include "track/track.h"

// Half the box's side: its corners, √3 times this away, stay just inside the
// default far plane of 5000 (the depth range puts the box behind everything else).
static const float SKY_SCALE = 2886;

static struct {
    unsigned faces[TRACK_SKY_SLOTS];
    int face_texels[TRACK_SKY_SLOTS];     // the width of each face's picture
    int face_min_filter[TRACK_SKY_SLOTS]; // as loaded, with its mip levels
    bool linear;                          // the faces sampled from their first level
    unsigned environment;
    unsigned plain; // the stand-in, made here
} sky;

static unsigned plain_sky()
{
    if (!sky.plain) {
        uint8_t chain[21 * 4];
        for (int p = 0; p < 21; p++) {
            chain[4 * p] = 120, chain[4 * p + 1] = 165, chain[4 * p + 2] = 215,
                      chain[4 * p + 3] = 255;
        }
        sky.plain = upload_texture_mipmapped(chain, 4, 4, 4);
    }
    return sky.plain;
}

static unsigned load_sky_texture(const char *name)
{
    unsigned tid = name ? load_texture(name) : 0;
    if (tid)
        return tid;
    vrak_log("Warning: can't load sky texture '%.900s'\n", name ? name : "");
    return plain_sky();
}

void sky_load(const TrackLighting &lighting)
{
    for (int k = 0; k < TRACK_SKY_SLOTS; k++) {
        sky.faces[k] = load_sky_texture(lighting.sky_names[k]);
        glBindTexture(GL_TEXTURE_2D, sky.faces[k]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &sky.face_texels[k]);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &sky.face_min_filter[k]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    sky.linear = false;
    sky.environment = load_sky_texture(lighting.sky_env_name);
}

void sky_free()
{
    // The faces live on in the texture cache: they leave with their own filter.
    if (sky.linear) {
        for (int f = 0; f < TRACK_SKY_SLOTS; f++) {
            glBindTexture(GL_TEXTURE_2D, sky.faces[f]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sky.face_min_filter[f]);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (sky.plain)
        glDeleteTextures(1, &sky.plain);
    sky = {};
}

unsigned sky_environment_texture()
{
    return sky.environment;
}

// Where no face is shrunk to less than 1/√2 of its size on the screen, the mip
// levels pick the first level everywhere and plain bilinear sampling gives the
// same picture, without the per-pixel level choice a software rasteriser pays
// dearly for. The least magnified point of a face is its middle seen straight on.
static void choose_sky_filter()
{
    float projection[16];
    int viewport[4];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Screen pixels across a face (tangents −1..1) in its middle.
    float pixels = std::min(projection[0] * (float)viewport[2], projection[5] * (float)viewport[3]);
    bool linear = true;
    for (int texels : sky.face_texels)
        linear = linear && (float)texels * (1 - 2 * SKY_EDGE) <= pixels * 1.414f;
    if (linear == sky.linear)
        return;
    sky.linear = linear;
    for (int f = 0; f < TRACK_SKY_SLOTS; f++) {
        glBindTexture(GL_TEXTURE_2D, sky.faces[f]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        linear ? GL_LINEAR : sky.face_min_filter[f]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void draw_sky()
{
    choose_sky_filter();
    // Drawn after the opaque ground, at the far end of the depth range and tested
    // against what is there: only the pixels the ground left empty are filled.
    // On a software rasteriser the box drawn first over the whole screen cost as
    // much as the ground itself.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDepthRange(1, 1);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glScalef(SKY_SCALE, SKY_SCALE, SKY_SCALE);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int f = 0; f < TRACK_SKY_SLOTS; f++) {
        const SkyFace &face = SKY_FACES[f];
        glBindTexture(GL_TEXTURE_2D, sky.faces[f]);
        glBegin(GL_QUADS);
        for (const auto &c : corners) {
            glTexCoord2f(SKY_EDGE + (c[0] + 1) / 2 * (1 - 2 * SKY_EDGE),
                         SKY_EDGE + (c[1] + 1) / 2 * (1 - 2 * SKY_EDGE));
            glVertex3f(face.centre[0] + c[0] * face.right[0] + c[1] * face.down[0],
                       face.centre[1] + c[0] * face.right[1] + c[1] * face.down[1],
                       face.centre[2] + c[0] * face.right[2] + c[1] * face.down[2]);
        }
        glEnd();
    }
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}
