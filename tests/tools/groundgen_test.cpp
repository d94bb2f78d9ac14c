// The ground and sky art as groundgen paints it from data/art/: ground textures
// whose shown part repeats without a seam, a sky box whose faces meet without a
// seam, with its sun where the description puts it, and descriptions that
// name what is wrong with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "render/sky_faces.h"
#include "tests/support/process.h"
#include "tools/groundgen.h"

using namespace groundgen;

namespace
{

const std::string ART = std::string(RUTTMOOR_SOURCE_DIR) + "/data/art/";

Description game_art()
{
    Description d;
    std::string error;
    EXPECT_TRUE(read_description(ART + "ground.desc", &d, &error)) << error;
    EXPECT_TRUE(read_description(ART + "sky.desc", &d, &error)) << error;
    return d;
}

double channel(const Picture &p, int x, int y, int k)
{
    return p.pixels[((size_t)y * p.width + x) * p.channels + k];
}

// The mean difference, over the colour channels, between pixel columns (or rows)
// a and b of a picture.
double line_difference(const Picture &p, int a, int b, bool columns)
{
    double sum = 0;
    int n = columns ? p.height : p.width, channels = std::min(p.channels, 3);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < channels; k++)
            sum += fabs(columns ? channel(p, a, i, k) - channel(p, b, i, k)
                                : channel(p, i, a, k) - channel(p, i, b, k));
    return sum / (n * channels);
}

// The picture bilinearly sampled at texture coordinates (u, v), as the driver does.
void sample(const Picture &p, double u, double v, double out[3])
{
    double x = u * p.width - 0.5, y = v * p.height - 0.5;
    int x0 = std::clamp((int)floor(x), 0, p.width - 2),
        y0 = std::clamp((int)floor(y), 0, p.height - 2);
    double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
    for (int k = 0; k < 3; k++)
        out[k] = (channel(p, x0, y0, k) * (1 - fx) + channel(p, x0 + 1, y0, k) * fx) * (1 - fy) +
                 (channel(p, x0, y0 + 1, k) * (1 - fx) + channel(p, x0 + 1, y0 + 1, k) * fx) * fy;
}

double dot(const float a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Where direction d lies on face f, in texture coordinates.
void face_uv(int f, const double d[3], double *u, double *v)
{
    const SkyFace &s = SKY_FACES[f];
    double c = dot(s.centre, d);
    double a = dot(s.right, d) / c, b = dot(s.down, d) / c;
    *u = SKY_EDGE + (a + 1) / 2 * (1 - 2 * SKY_EDGE);
    *v = SKY_EDGE + (b + 1) / 2 * (1 - 2 * SKY_EDGE);
}

} // namespace

TEST(Groundgen, GroundTexturesRepeatWithoutASeamWhereTheGameShowsThem)
{
    Description d = game_art();
    ASSERT_EQ(d.grounds.size(), 5u);
    for (const GroundDesc &g : d.grounds) {
        SCOPED_TRACE(g.name);
        Picture maps[3];
        paint_ground(g, &maps[0], &maps[1], &maps[2]);
        for (const Picture &p : maps) {
            ASSERT_EQ(p.width, 256);
            ASSERT_EQ(p.height, 256);
            // The game shows texels 16..239 of each entry, so texel 239 of one
            // entry lies beside texel 16 of the next: that pair must differ no
            // more than neighbours inside the picture do.
            for (bool columns : {true, false}) {
                double inside = 0;
                for (int a = 16; a < 239; a++)
                    inside += line_difference(p, a, a + 1, columns);
                inside /= 223;
                EXPECT_LT(line_difference(p, 239, 16, columns), inside * 1.6 + 0.5)
                    << (columns ? "left and right" : "top and bottom");
            }
        }
        // Not one flat colour: there is detail to see.
        EXPECT_GT(line_difference(maps[0], 100, 101, true), 0.3);
    }
}

TEST(Groundgen, SkyFacesMeetWithoutASeamAndTheSunIsWhereTheDescriptionPutsIt)
{
    Description d = game_art();
    ASSERT_TRUE(d.has_sky);
    // Smaller than the game's, for time: the seams and the sun do not depend on it.
    d.sky.face_size = 128;
    d.sky.env_size = 64;
    Picture faces[5], env;
    paint_sky(d.sky, faces, &env);
    for (const Picture &p : faces) {
        ASSERT_EQ(p.width, d.sky.face_size);
        ASSERT_EQ(p.height, d.sky.face_size);
    }
    EXPECT_GT(env.width, 0);

    // Along every edge a face shares with another, the two pictures as the driver
    // samples them give the same colour on both sides.
    double worst = 0, inside = 0;
    int edges = 0;
    for (int f = 0; f < 5; f++) {
        const SkyFace &s = SKY_FACES[f];
        for (int side = 0; side < 4; side++) {
            for (int i = 1; i < 64; i++) {
                double t = i / 32.0 - 1; // along the edge, −1..1
                double a = side == 0 ? -1 : side == 1 ? 1 : t;
                double b = side == 2 ? -1 : side == 3 ? 1 : t;
                double dir[3];
                for (int k = 0; k < 3; k++)
                    dir[k] = s.centre[k] + s.right[k] * a + s.down[k] * b;
                int other = -1;
                for (int g = 0; g < 5; g++)
                    if (g != f && fabs(dot(SKY_FACES[g].centre, dir) - 1) < 1e-6)
                        other = g;
                if (other < 0)
                    continue; // the bottom edges of the side faces
                double u, v, here[3], there[3];
                face_uv(f, dir, &u, &v);
                sample(faces[f], u, v, here);
                face_uv(other, dir, &u, &v);
                sample(faces[other], u, v, there);
                for (int k = 0; k < 3; k++)
                    worst = std::max(worst, fabs(here[k] - there[k]));
                edges++;
            }
        }
        inside += line_difference(faces[f], 60, 61, true);
    }
    EXPECT_EQ(edges, 63 * 8 * 2); // the up face's 4 edges, two on each side face
    EXPECT_LT(worst, 6) << "mean step between neighbouring texels inside: " << inside / 5;

    // The brightest texel lies towards the described sun (each track's own sky,
    // painted with its sun, is checked with the track generator). Without clouds, which can
    // outshine the glow round the sun.
    d.sky.cloud_cover = 0;
    paint_sky(d.sky, faces, &env);
    double best = -1, best_dir[3] = {0, 0, 0};
    for (int f = 0; f < 5; f++) {
        const Picture &p = faces[f];
        for (int y = 0; y < p.height; y++) {
            for (int x = 0; x < p.width; x++) {
                double light = channel(p, x, y, 0) + channel(p, x, y, 1) + channel(p, x, y, 2);
                if (light <= best)
                    continue;
                best = light;
                double a = ((x + 0.5) / p.width - SKY_EDGE) / (1 - 2 * SKY_EDGE) * 2 - 1;
                double b = ((y + 0.5) / p.height - SKY_EDGE) / (1 - 2 * SKY_EDGE) * 2 - 1;
                const SkyFace &s = SKY_FACES[f];
                for (int k = 0; k < 3; k++)
                    best_dir[k] = s.centre[k] + s.right[k] * a + s.down[k] * b;
            }
        }
    }
    auto length = [](const double v[3]) { return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    double cosine =
        (best_dir[0] * d.sky.sun[0] + best_dir[1] * d.sky.sun[1] + best_dir[2] * d.sky.sun[2]) /
        (length(d.sky.sun) * length(best_dir));
    EXPECT_GT(cosine, cos(3 * M_PI / 180)) << "within 3 degrees of the sun";
}

TEST(Groundgen, BadDescriptionsNameTheFileAndLine)
{
    std::string dir = make_temp_dir();
    const char *cases[] = {
        "ground grass lawn 1 #000000 #ffffff 0 0\n", // unknown style
        "ground grass grass 1 #00000 #ffffff 0 0\n", // short colour
        "decal x tread 2 256 1 #000000\n",           // too small
        "sun 0.4 -0.2 0.3\n",                        // below the horizon
        "sky_size 4 256\n",
        "clouds 0.5 0 7\n",
        "\n# fine\nwhatever 1\n",
    };
    int number = 0;
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        std::string path = dir + "/bad" + std::to_string(number++) + ".desc";
        std::ofstream(path) << text;
        Description d;
        std::string error;
        EXPECT_FALSE(read_description(path, &d, &error));
        int line = text[0] == '\n' ? 3 : 1;
        EXPECT_NE(error.find(path + ":" + std::to_string(line) + ":"), std::string::npos) << error;
    }
    Description d;
    std::string error;
    EXPECT_FALSE(read_description(dir + "/missing.desc", &d, &error));
    EXPECT_NE(error.find("missing.desc"), std::string::npos);
}
