// Lens flares. A source counts as seen when the pixel it falls on is bright sky and
// the depth there is far enough back (the sky box, or beyond a point source), and
// fades out over the last thirty-second of the view towards each edge.
#include "render/lens_flares.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/vrak.h"
#include "render/gl_setup.h"
#include "render/texture_cache.h"
#include "track/track.h"

// Per-track state: textures is filled by lens_flares_track_loaded, while visibility and image are
// rewritten by each draw_lens_flares call and read by lens_flare_visibility.
static struct {
    std::vector<unsigned> textures; // per source, TRACK_FLARE_ELEMENTS each
    std::vector<double> visibility;
    std::vector<double> image; // per source, x and y
} lf;

bool flare_image_point(const double q[3], double h, double v, double image[2])
{
    // The camera looks down negative z, so q[2] must be negative, and the negated test also
    // rejects NaN. Example: q = (1, 0, -2) with h = 1 passes, since |1| ≤ 2, and gives image (0.5,
    // 0).
    if (!(q[2] < 0) || std::fabs(q[0]) > -q[2] * h || std::fabs(q[1]) > -q[2] * v)
        return false;
    image[0] = q[0] / -q[2];
    image[1] = q[1] / -q[2];
    return true;
}

bool flare_pixel(const double image[2], double h, double v, int width, int height, int *x, int *y)
{
    if (!(h > 0) || !(v > 0) || width <= 0 || height <= 0)
        return false;
    // Maps -h..h onto 0..1. With h = 1 and width 800, image x 0.5 gives 0.75 and pixel 600.
    double fx = std::clamp((image[0] + h) / (2 * h), 0.0, 1.0);
    double fy = std::clamp((image[1] + v) / (2 * v), 0.0, 1.0);
    *x = (int)(fx * width);
    *y = (int)(fy * height);
    // A point exactly on the right or top edge clamps to 1 and lands on width or height, so it is
    // rejected here.
    return *x >= 0 && *x < width && *y >= 0 && *y < height;
}

double flare_linear_depth(double d, double n, double f)
{
    // d = 0 gives 0 and d = 1 gives (f - n) / (f - n) = 1, so the result runs from the near plane
    // to the far plane.
    return (-n * f / ((f - n) * d - f) - n) / (f - n);
}

static double edge(double p, double extent, double e)
{
    // Within e of the low edge, brightness rises linearly from 0 at the edge to 1 at distance e.
    // The high edge mirrors this.
    if (p < e - extent)
        return std::clamp((p + extent) / e, 0.0, 1.0);
    if (p > extent - e)
        return std::clamp((extent - p) / e, 0.0, 1.0);
    return 1;
}

double flare_edge_fade(const double image[2], double h, double v)
{
    // Example: h = 1 and v = 0.75 give e = 0.0234375. An image x of -0.99 lies 0.01 inside the
    // edge and fades to about 0.43.
    double e = std::min(h, v) * 0.03125;
    return std::min(edge(image[0], h, e), edge(image[1], v, e));
}

// The visibility of one source from the frame drawn so far.
static double source_visibility(const Flare &f, const double eye[3], const float R[9], double h,
                                double v, const int viewport[4], double image[2])
{
    double s[3];
    for (int k = 0; k < 3; k++)
        s[k] = f.is_point ? f.source[k] - eye[k] : f.source[k];
    double q[3];
    for (int c = 0; c < 3; c++)
        q[c] = s[0] * R[c] + s[1] * R[3 + c] + s[2] * R[6 + c];
    int x, y;
    if (!flare_image_point(q, h, v, image) ||
        !flare_pixel(image, h, v, viewport[2], viewport[3], &x, &y))
        return 0;
    unsigned char rgb[3];
    // Pack alignment 1 lets the three-byte read go into rgb with no row padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(viewport[0] + x, viewport[1] + y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // All three channels must be above 223; one darker channel hides the source.
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
        return 0;
    float d = 1;
    glReadPixels(viewport[0] + x, viewport[1] + y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    const TrackLighting &l = track().lighting;
    double D = flare_linear_depth(d, l.near_plane, l.far_plane);
    // A point 1000 units ahead needs a depth fraction of about 0.2 ((1000 - 0.25) × 0.00020001),
    // so nearer geometry on that pixel hides it. Direction sources need 0.4.
    double needed = f.is_point ? std::clamp((-q[2] - 0.25) * 0.00020001, 0.0, 1.0) : 0.4;
    if (!(D >= needed))
        return 0;
    return flare_edge_fade(image, h, v);
}

void draw_lens_flares(const double eye[3], const float rotation[9])
{
    const std::vector<Flare> &flares = track().flares;
    // These are reset before any early return, so lens_flare_visibility reports 0 for every source
    // when flares are off or the textures do not match the track.
    lf.visibility.assign(flares.size(), 0);
    lf.image.assign(flares.size() * 2, 0);
    if (!settings().lens_flare.selected || flares.empty() ||
        lf.textures.size() != flares.size() * TRACK_FLARE_ELEMENTS)
        return;
    double h, v;
    projection_extents(&h, &v);
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    bool any = false;
    for (size_t i = 0; i < flares.size(); i++) {
        lf.visibility[i] =
            source_visibility(flares[i], eye, rotation, h, v, viewport, &lf.image[2 * i]);
        any |= lf.visibility[i] != 0;
    }
    if (!any)
        return;
    glEnable(GL_BLEND);
    // Additive blending: each sprite adds its colour, scaled by the visibility, onto the frame.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    for (size_t i = 0; i < flares.size(); i++) {
        double V = lf.visibility[i];
        if (V == 0)
            continue;
        const double *P = &lf.image[2 * i];
        for (int e = 0; e < flares[i].element_count; e++) {
            const FlareElement &el = flares[i].elements[e];
            // Each element sits at a linear map of the image point. For example, a = 0, b = -1
            // gives -P, the mirror through the screen centre.
            double m[2] = {el.b * P[0] + el.a * P[1], el.b * P[1] - el.a * P[0]};
            double r = el.c;
            unsigned tid = lf.textures[i * TRACK_FLARE_ELEMENTS + e];
            if (!tid)
                continue;
            glBindTexture(GL_TEXTURE_2D, tid);
            glColor4f((float)(V * el.color[0]), (float)(V * el.color[1]), (float)(V * el.color[2]),
                      1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            // z = -1 puts the quad at unit distance, where image coordinates match the extents h
            // and v.
            glVertex3d(m[0] - r, m[1] + r, -1);
            glTexCoord2f(0, 0);
            glVertex3d(m[0] - r, m[1] - r, -1);
            glTexCoord2f(1, 0);
            glVertex3d(m[0] + r, m[1] - r, -1);
            glTexCoord2f(1, 1);
            glVertex3d(m[0] + r, m[1] + r, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

double lens_flare_visibility(int source)
{
    // Any index outside the last draw's sources gives 0.
    return source >= 0 && source < (int)lf.visibility.size() ? lf.visibility[source] : 0;
}

void lens_flares_track_loaded()
{
    const std::vector<Flare> &flares = track().flares;
    // Slots beyond a source's element_count stay 0, and draw_lens_flares skips zero textures.
    lf.textures.assign(flares.size() * TRACK_FLARE_ELEMENTS, 0);
    // Each missing name is logged once per track load.
    std::set<std::string> warned;
    for (size_t i = 0; i < flares.size(); i++) {
        for (int e = 0; e < flares[i].element_count && e < TRACK_FLARE_ELEMENTS; e++) {
            const char *name = flares[i].elements[e].texture_name;
            // An element without a name gets texture 0 and no warning.
            unsigned tid = name ? load_texture(name) : 0;
            // Left out: a plain square would be a bright box over the picture.
            if (!tid && name && warned.insert(name).second)
                vrak_log("Warning: no picture '%.900s' for a lens flare\n", name);
            lf.textures[i * TRACK_FLARE_ELEMENTS + e] = tid;
        }
    }
}

void lens_flares_track_freed()
{
    // With textures empty, the size check in draw_lens_flares returns early for any track with
    // flares.
    lf.textures.clear();
    lf.visibility.clear();
}
