// The sky box and the environment picture.
#include "render/sky.h"

#include <GL/gl.h>

#include <string>

#include "platform/vrak.h"
#include "render/sky_faces.h"
#include "render/texture_cache.h"
#include "track/track.h"

// Half the box's side: its corners, √3 times this away, stay just inside the
// default far plane of 5000.
static const float SKY_SCALE = 2886;

static struct {
    unsigned faces[TRACK_SKY_SLOTS];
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
    for (int k = 0; k < TRACK_SKY_SLOTS; k++)
        sky.faces[k] = load_sky_texture(lighting.sky_names[k]);
    sky.environment = load_sky_texture(lighting.sky_env_name);
}

void sky_free()
{
    if (sky.plain)
        glDeleteTextures(1, &sky.plain);
    sky = {};
}

unsigned sky_environment_texture()
{
    return sky.environment;
}

void draw_sky()
{
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT);
    glDepthMask(GL_FALSE);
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
