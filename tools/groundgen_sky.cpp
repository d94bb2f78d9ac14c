// Painting the sky. Every pixel is the colour of the sky in one direction, so the
// faces of the box meet without a seam: a gradient from the horizon's haze to the
// zenith, a glow and disc round the sun, soft clouds on a plane 1000 ft up that
// thin out towards the horizon, and the land below the horizon fading into the
// haze. The environment picture shows the same sky the way the reflection programs
// look it up: straight up in the middle, the horizon on the circle of radius 1/4,
// straight down at the corners.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/sky_faces.h"
#include "tools/groundgen.h"

namespace groundgen
{

namespace
{

const double PI = 3.141592653589793;

double smoothstep(double a, double b, double x)
{
    double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Colour lerp(const Colour &a, const Colour &b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour sky_colour(const SkyDesc &s, const double sun[3], const double d[3])
{
    double up = d[1];
    if (up < 0) {
        // Land far away, lost in the haze near the horizon.
        return lerp(s.horizon, s.land, smoothstep(0.0, 0.12, -up));
    }
    Colour c = lerp(s.horizon, s.zenith, pow(smoothstep(0.0, 1.0, up), 0.55));
    double toward = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    double angle = acos(std::clamp(toward, -1.0, 1.0));
    double glow = 0.35 * exp(-angle * 9) + 0.12 * exp(-angle * 2.5);
    c = lerp(c, s.sun_colour, std::min(glow, 1.0));

    if (up > 0.01) {
        // Clouds: noise on the cloud plane, denser where it is high.
        double x = d[0] / up * 1000 / s.cloud_size, z = d[2] / up * 1000 / s.cloud_size;
        double n = 0.5 + 0.5 * fractal_noise(x / 64, z / 64, 64, 5, s.cloud_seed);
        double cover = smoothstep(1 - s.cloud_cover, 1 - s.cloud_cover + 0.3, n);
        cover *= smoothstep(0.02, 0.3, up);
        // Thick parts are greyer underneath; the side towards the sun is bright.
        double thick = smoothstep(1 - s.cloud_cover + 0.2, 1.0, n);
        Colour cloud = lerp(Colour{0.97, 0.97, 0.98}, Colour{0.70, 0.72, 0.78}, 0.6 * thick);
        cloud = lerp(cloud, s.sun_colour, 0.3 * exp(-angle * 3));
        c = lerp(c, cloud, cover * 0.92);
        // The sun's disc, dimmed by the cloud in front of it.
        double disc = smoothstep(0.0125, 0.009, angle) * (1 - cover);
        c = lerp(c, Colour{1, 1, 0.97}, disc);
    }
    return c;
}

uint8_t byte(double v)
{
    return (uint8_t)std::clamp((int)lround(v * 255), 0, 255);
}

// Each pixel the mean of 2 × 2 directions inside it.
template <typename Direction> void paint(Picture *p, int size, const SkyDesc &s, Direction dir)
{
    double sun[3] = {s.sun[0], s.sun[1], s.sun[2]};
    double l = sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (double &v : sun)
        v /= l;
    p->width = p->height = size;
    p->channels = 3;
    p->pixels.resize((size_t)size * size * 3);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            Colour sum;
            for (int k = 0; k < 4; k++) {
                double d[3];
                dir((x + 0.25 + 0.5 * (k & 1)) / size, (y + 0.25 + 0.5 * (k >> 1)) / size, d);
                Colour c = sky_colour(s, sun, d);
                sum.r += c.r / 4, sum.g += c.g / 4, sum.b += c.b / 4;
            }
            uint8_t *o = &p->pixels[((size_t)y * size + x) * 3];
            o[0] = byte(sum.r), o[1] = byte(sum.g), o[2] = byte(sum.b);
        }
    }
}

bool write_ppm(const std::string &path, const Picture &p)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fprintf(f, "P6\n%d %d\n255\n", p.width, p.height) > 0 &&
              fwrite(p.pixels.data(), 1, p.pixels.size(), f) == p.pixels.size();
    return fclose(f) == 0 && ok;
}

} // namespace

void paint_sky(const SkyDesc &s, Picture faces[5], Picture *environment)
{
    for (int f = 0; f < 5; f++) {
        const SkyFace &face = SKY_FACES[f];
        paint(&faces[f], s.face_size, s, [&](double u, double v, double d[3]) {
            // Texture coordinates SKY_EDGE..1 − SKY_EDGE span the face.
            double a = (u - SKY_EDGE) / (1 - 2 * SKY_EDGE) * 2 - 1;
            double b = (v - SKY_EDGE) / (1 - 2 * SKY_EDGE) * 2 - 1;
            double l = 0;
            for (int k = 0; k < 3; k++) {
                d[k] = face.centre[k] + a * face.right[k] + b * face.down[k];
                l += d[k] * d[k];
            }
            for (int k = 0; k < 3; k++)
                d[k] /= sqrt(l);
        });
    }
    paint(environment, s.env_size, s, [&](double u, double v, double d[3]) {
        double x = u - 0.5, z = v - 0.5, r = hypot(x, z);
        double angle = std::min(r * 2 * PI, PI); // from straight up
        double across = sin(angle);
        d[0] = r > 0 ? x / r * across : 0;
        d[1] = cos(angle);
        d[2] = r > 0 ? z / r * across : 0;
    });
}

bool write_sky(const SkyDesc &s, const std::string &dir, std::string *error)
{
    Picture faces[5], env;
    paint_sky(s, faces, &env);
    for (int f = 0; f <= 5; f++) {
        std::string path = dir + "/sky-" + (f < 5 ? SKY_FACES[f].name : "env") + ".ppm";
        if (!write_ppm(path, f < 5 ? faces[f] : env)) {
            *error = "can't write " + path;
            return false;
        }
    }
    return true;
}

} // namespace groundgen
