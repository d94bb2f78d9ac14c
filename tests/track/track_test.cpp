// Track loading over small generated track directories: the lighting file, the
// object files, cameras, the collision grid, the track hash, saving and unloading.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/ripemd160.h>

#include "core/messages.h"
#include "core/options.h"
#include "platform/vrak.h"
#include "tests/support/temp_home.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

// True when any line in the message log contains text as a substring; tests use it to check the
// warnings and errors printed while loading or saving.
bool message_seen(const std::string &text)
{
    const MessageLog &log = message_log();
    for (const auto &line : log.lines)
        if (strstr(line, text.c_str()))
            return true;
    return false;
}

// Shape file text with a count of one followed by a single sphere centred on the origin with the
// given radius; only the radius varies, the other numbers stay fixed.
std::string sphere_shape(float radius)
{
    return "1\n0 0 0 " + std::to_string(radius) + " 1 25000 2500\n";
}

// Each test starts in a fresh temporary home with an empty message log and a flat 5 x 5 terrain of
// 32-unit cells, so track "t" can load. TearDown frees the track and then requires the shape cache
// to be empty.
class TrackTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        message_log_clear();
        write_terrain(32.0f, 0.0f);
    }
    void TearDown() override
    {
        // free_track runs before the cache check, so every shape a test loads must be released by
        // it.
        free_track();
        EXPECT_EQ(shape_cache_count(), 0);
        TempHomeTest::TearDown();
    }

    // Writes into the data copy of track "t"; an ASSERT inside a helper only returns from the
    // helper, so the calling test runs on after a failed write.
    void put(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(write_bytes(data + "t/" + name, bytes));
    }
    // Kept so the hash test can feed exactly the terrain bytes last written into its own
    // RIPEMD-160.
    std::string terrain_hf;

    // A 5 x 5 height field (k = 1) rising along x by `slope` per unit, with one
    // tile type and its shading.
    void write_terrain(float cell, float slope)
    {
        // The height at the far edge, four cells along x. For cell 1 and slope 0.5 it is 2, which
        // with the samples below gives height x / 2.
        float top = slope * cell * 4;
        char header[64];
        // Header of 1, the cell size, 0.0 and the top height; the ':' is followed straight by the
        // raw samples.
        snprintf(header, sizeof header, "1 %f 0.0 %f\n:", cell, top);
        terrain_hf = header;
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++) {
                // Samples are 16-bit, scaled so column 0 is 0 and column 4 is 65535; column 2
                // gives lround(32767.5) = 32768. Every row is the same, so the ground slopes only
                // along x.
                int v = slope == 0 ? 0 : (int)std::lround(i / 4.0 * 65535);
                // Low byte first, then the high byte.
                terrain_hf += (char)(v & 255);
                terrain_hf += (char)(v >> 8);
            }
        put("terrain.hf", terrain_hf);
        // A binary PPM of 5 x 5 pixels needs 75 bytes of RGB.
        put("shadingx2.ppm", "P6\n5 5\n255\n" + std::string(75, '\100'));
        put("tileinfo", "addtile\n");
        put("tilemap", std::string(4, '\0'));
    }

    // Both checks are ASSERTs, so a failed load returns from this helper; tests that expect a
    // failure call load_track directly.
    void load()
    {
        ASSERT_EQ(load_track("t"), 1);
        ASSERT_NE(track_terrain(), nullptr);
    }
    // The file's billboards start at billboard_file_first, after entries the loader makes itself,
    // so i = 0 is the file's first line.
    const Billboard &file_billboard(int i)
    {
        return track().billboards[track().billboard_file_first + i];
    }
    // Same offset rule for statues: statue_file_first is the index of the file's first statue.
    const Statue &file_statue(int i) { return track().statues[track().statue_file_first + i]; }
};

// Compares the first three floats of v within 1e-4.
void expect_vec(const float *v, float x, float y, float z)
{
    EXPECT_NEAR(v[0], x, 1e-4);
    EXPECT_NEAR(v[1], y, 1e-4);
    EXPECT_NEAR(v[2], z, 1e-4);
}

} // namespace

TEST_F(TrackTest, LightingKeywordsDefaultsAndClamps)
{
    struct Case {
        const char *file; // null: no lighting file
        std::function<void(const TrackLighting &)> check;
    };
    // The unit vector with equal components: the default sun direction and the fallback for a zero
    // sun vector.
    const float third = 1 / std::sqrt(3.0f);
    const Case cases[] = {
        {nullptr,
         [&](const TrackLighting &l) {
             expect_vec(l.sun_vector, third, third, third);
             expect_vec(l.sun_color, 1, 1, 1);
             expect_vec(l.ambient, 0.5f, 0.5f, 0.5f);
             expect_vec(l.global_ambient, 0.2f, 0.2f, 0.2f);
             EXPECT_FLOAT_EQ(l.near_plane, 0.25f);
             EXPECT_FLOAT_EQ(l.far_plane, 5000);
             EXPECT_FALSE(l.dynamic_lighting);
             EXPECT_FALSE(l.fog);
             EXPECT_FLOAT_EQ(l.fog_density, 0);
             EXPECT_STREQ(l.sky_names[0], "@sky-n.ppm");
             EXPECT_STREQ(l.sky_names[4], "@sky-u.ppm");
             EXPECT_STREQ(l.sky_env_name, "@sky-env.ppm");
         }},
        {"  sun_vector [ 0 2 0 ]\n\n\tsun_color [0.1 0.2 0.3]  \r\nambient [ 1 1 1 ]\n"
         "global_ambient [0 0.5 0]\ndynamic_lighting 1\nfog [ 0.5 0.6 0.7 ] 0.01\n"
         "sky_n   @north.png  \nsky_env @env.png\n",
         [&](const TrackLighting &l) {
             // The sun vector [ 0 2 0 ] is normalised to unit length.
             expect_vec(l.sun_vector, 0, 1, 0);
             expect_vec(l.sun_color, 0.1f, 0.2f, 0.3f);
             expect_vec(l.ambient, 1, 1, 1);
             expect_vec(l.global_ambient, 0, 0.5f, 0);
             EXPECT_TRUE(l.dynamic_lighting);
             EXPECT_TRUE(l.fog);
             expect_vec(l.fog_color, 0.5f, 0.6f, 0.7f);
             EXPECT_FLOAT_EQ(l.fog_density, 0.01f);
             EXPECT_STREQ(l.sky_names[0], "@north.png");
             // sky_n replaces slot 0 only; slot 1 keeps its default name.
             EXPECT_STREQ(l.sky_names[1], "@sky-e.ppm");
             EXPECT_STREQ(l.sky_env_name, "@env.png");
         }},
        {"near_plane 0.00001\nfar_plane 0.0001\ndynamic_lighting 0\n",
         [&](const TrackLighting &l) {
             // Values below the range are raised to 2^-10 for both planes.
             EXPECT_FLOAT_EQ(l.near_plane, 0.0009765625f);
             EXPECT_FLOAT_EQ(l.far_plane, 0.0009765625f);
             EXPECT_FALSE(l.dynamic_lighting);
         }},
        {"near_plane 5\nfar_plane 1e9\n",
         [&](const TrackLighting &l) {
             // The near plane is capped at 0.875 and the far plane at 2^20.
             EXPECT_FLOAT_EQ(l.near_plane, 0.875f);
             EXPECT_FLOAT_EQ(l.far_plane, 1048576);
         }},
        {"near_plane nan\nfar_plane nan\nsun_vector [ 0 0 0 ]\n",
         [&](const TrackLighting &l) {
             // NaN falls to the same lower bound as very small values, and a zero sun vector takes
             // the default direction.
             EXPECT_FLOAT_EQ(l.near_plane, 0.0009765625f);
             EXPECT_FLOAT_EQ(l.far_plane, 0.0009765625f);
             expect_vec(l.sun_vector, third, third, third);
         }},
        // An unknown keyword ends the file: the lines after it are not read.
        {"sun_color [ 0.1 0.1 0.1 ]\nbogus stuff\nnear_plane 0.5\n",
         [&](const TrackLighting &l) {
             expect_vec(l.sun_color, 0.1f, 0.1f, 0.1f);
             EXPECT_FLOAT_EQ(l.near_plane, 0.25f);
             // The error names the unknown keyword, and near_plane keeps its default 0.25.
             EXPECT_TRUE(message_seen("Error reading lighting: Unknown identifier 'bogus'"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        // Removing the file first keeps one case's lighting from leaking into the next, and
        // clearing the log lets message_seen see only this load.
        std::filesystem::remove(data + "t/lighting");
        if (c.file)
            put("lighting", c.file);
        message_log_clear();
        load();
        c.check(track().lighting);
        // The terrain shading uses the same sun.
        const TerrainLighting &tl = track_terrain()->lighting;
        expect_vec(tl.sun_vector, track().lighting.sun_vector[0], track().lighting.sun_vector[1],
                   track().lighting.sun_vector[2]);
        expect_vec(tl.sun_color, track().lighting.sun_color[0], track().lighting.sun_color[1],
                   track().lighting.sun_color[2]);
        // Each case frees its track before the next one loads.
        free_track();
    }
}

TEST_F(TrackTest, FlaresAndSkyTextureNames)
{
    // Element lines collect until a flare_point or flare_vector line turns them into one flare:
    // two elements go into a point flare, and the nine before flare_vector into a directional one.
    put("lighting", "flare_element [1 2] [0.1 0.2 0.3] 4 @flare.png\n"
                    "flare_element [5 6] [1 1 1] 7 @ring.png\n"
                    "flare_point [ 1 2 3 ]\n"
                    "flare_element [0 0] [1 1 1] 0 @a.png\nflare_element [0 0] [1 1 1] 0 @a.png\n"
                    "flare_element [0 0] [1 1 1] 0 @a.png\nflare_element [0 0] [1 1 1] 0 @a.png\n"
                    "flare_element [0 0] [1 1 1] 0 @a.png\nflare_element [0 0] [1 1 1] 0 @a.png\n"
                    "flare_element [0 0] [1 1 1] 0 @a.png\nflare_element [0 0] [1 1 1] 0 @a.png\n"
                    "flare_element [0 0] [1 1 1] 0 @b.png\n"
                    "flare_vector [ 0 1 0 ]\n");
    load();
    const std::vector<Flare> &flares = track().flares;
    ASSERT_EQ(flares.size(), 2u);
    EXPECT_TRUE(flares[0].is_point);
    expect_vec(flares[0].source, 1, 2, 3);
    ASSERT_EQ(flares[0].element_count, 2);
    // a is the first number in the brackets and c the number just before the texture name.
    EXPECT_FLOAT_EQ(flares[0].elements[1].a, 5);
    EXPECT_FLOAT_EQ(flares[0].elements[1].c, 7);
    expect_vec(flares[0].elements[0].color, 0.1f, 0.2f, 0.3f);
    EXPECT_STREQ(flares[0].elements[1].texture_name, "@ring.png");
    EXPECT_FALSE(flares[1].is_point);
    EXPECT_EQ(flares[1].element_count, 8); // the ninth is dropped
    // The eight kept are all @a.png; the dropped ninth was @b.png.
    EXPECT_STREQ(flares[1].elements[7].texture_name, "@a.png");

    // Default sky names in slot order, used when the lighting file names none.
    const char *const sky[] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                               "@sky-u.ppm"};
    for (int i = 0; i < TRACK_SKY_SLOTS; i++)
        EXPECT_STREQ(track().lighting.sky_names[i], sky[i]);
    EXPECT_STREQ(track().lighting.sky_env_name, "@sky-env.ppm");
}

TEST_F(TrackTest, BillboardTintRule)
{
    // Four forms of the tint prefix: tint then picture, '#' and hex with no closing '#', a non-hex
    // digit, and a tint with an empty picture.
    put("billboards", "[ 1 0.5 2 ] 3 4 #ff0000#tree.png\n"
                      "[ 1 0 1 ] 1 1 #ff0000\n"
                      "[ 2 0 2 ] 1 1 #00ff0g#x.png\n"
                      "[ 3 0 3 ] 1 1 #102030#\n");
    load();
    ASSERT_EQ(track().billboards.size() - track().billboard_file_first, 4u);
    const Billboard &red = file_billboard(0);
    // "#ff0000#tree.png" gives an opaque red tint and the picture name after the second '#'.
    EXPECT_STREQ(red.texture_name, "tree.png");
    EXPECT_EQ(red.tint[0], 255);
    EXPECT_EQ(red.tint[1], 0);
    EXPECT_EQ(red.tint[2], 0);
    EXPECT_EQ(red.tint[3], 255);
    // y, size_a and size_b take the bracket's second number and the two numbers after the bracket.
    EXPECT_FLOAT_EQ(red.y, 0.5f);
    EXPECT_FLOAT_EQ(red.size_a, 3);
    EXPECT_FLOAT_EQ(red.size_b, 4);
    const Billboard &plain = file_billboard(1);
    // Without a closing '#' the whole text is the picture name and the tint stays white.
    EXPECT_STREQ(plain.texture_name, "#ff0000");
    EXPECT_EQ(plain.tint[1], 255);
    EXPECT_STREQ(file_billboard(2).texture_name, "#00ff0g#x.png"); // not hex
    EXPECT_EQ(file_billboard(3).texture_name, nullptr);            // tint, no picture
    EXPECT_EQ(file_billboard(3).tint[0], 0x10);

    // The particle pool comes before the file's billboards.
    EXPECT_GE(track().billboard_file_first - track().particle_first, TRACK_PARTICLES);
    // Particle slots start with no texture.
    EXPECT_EQ(track().billboards[track().particle_first].texture_name, nullptr);
}

TEST_F(TrackTest, StatueOrientation)
{
    write_terrain(1.0f, 0.5f); // height = x / 2
    // Each line is a position, an angle and three names, where null stands for none.
    put("statues", "[ 1.5 0 1.5 ] 4.0 null null null\n"
                   "[ 1.5 0.25 1.5 ] -7.0 null null null\n"
                   "[ 1.5 0 1.5 ] 0 null null null\n");
    load();
    const Statue &facing = file_statue(0);
    // An angle of 4 gives a face_viewer value of 16 and an identity orientation.
    EXPECT_FLOAT_EQ(facing.face_viewer, 16);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_FLOAT_EQ(facing.orientation[r][c], r == c ? 1 : 0);
    // Ground at x = 1.5 is 0.75 on this slope, added to the given y of 0.
    EXPECT_NEAR(facing.y, 0.75f, 1e-3);

    const Statue &upright = file_statue(1);
    EXPECT_FLOAT_EQ(upright.face_viewer, 0);
    // 0.25 above the ground height of 0.75.
    EXPECT_NEAR(upright.y, 1.0f, 1e-3);
    // A negative angle turns the statue about the vertical and keeps its up row straight up
    // despite the slope.
    expect_vec(upright.orientation[0], std::cos(-7.0f), 0, -std::sin(-7.0f));
    expect_vec(upright.orientation[1], 0, 1, 0);

    // On the slope the up row follows the ground normal (-0.5, 1, 0).
    const Statue &tilted = file_statue(2);
    // The normal (-0.5, 1, 0) has length sqrt(1.25), so ux is about -0.447 and uy about 0.894.
    float ux = -0.5f / std::sqrt(1.25f), uy = 1 / std::sqrt(1.25f);
    const float(*m)[3] = tilted.orientation;
    EXPECT_NEAR(m[1][0], ux, 1e-3);
    EXPECT_NEAR(m[1][1], uy, 1e-3);
    EXPECT_NEAR(m[1][2], 0, 1e-3);
    // Row 0 is the up row turned a quarter turn about z, (uy, -ux, 0), so it stays at right angles
    // to it while row 2 stays along z.
    EXPECT_NEAR(m[0][0], uy, 1e-3);
    EXPECT_NEAR(m[0][1], -ux, 1e-3);
    EXPECT_NEAR(m[2][2], 1, 1e-3);
}

TEST_F(TrackTest, StatueMapCandidates)
{
    struct Case {
        const char *texture, *model, *kind;
        std::vector<std::string> names;
    };
    // The kind suffix goes before the extension, or before a "-repeat" ending; each base is tried
    // as .seq, .png and .ppm in that order, texture names before model names. A dot in a directory
    // is not taken as an extension, and a name without one just gets the suffix.
    const Case cases[] = {
        {"@tex/bark.png",
         "@models/tree.vm",
         "norm",
         {"@tex/bark_norm.seq", "@tex/bark_norm.png", "@tex/bark_norm.ppm", "@models/tree_norm.seq",
          "@models/tree_norm.png", "@models/tree_norm.ppm"}},
        {"@wall-repeat.png",
         nullptr,
         "spec",
         {"@wall_spec-repeat.seq", "@wall_spec-repeat.png", "@wall_spec-repeat.ppm"}},
        {"@plain", nullptr, "norm", {"@plain_norm.seq", "@plain_norm.png", "@plain_norm.ppm"}},
        {"@v1.2/rock",
         nullptr,
         "spec",
         {"@v1.2/rock_spec.seq", "@v1.2/rock_spec.png", "@v1.2/rock_spec.ppm"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texture);
        EXPECT_EQ(track_statue_map_candidates(c.texture, c.model, c.kind), c.names);
    }
}

TEST_F(TrackTest, Cameras)
{
    // fov and autofovsize apply only to the next addcamera, and a gate line maps gate numbers to
    // the camera that the next addcamera makes.
    put("cameras", "fov 45\naddcamera 1 2 1\naddcamera 2 1 2\n"
                   "gate 3 7 x 9\nautofovsize 5\naddcamera 0 0 0\n"
                   "junk line\ngate 300 4\naddcamera 1 1\naddcamera 1 1 1\n");
    load();
    const std::vector<TrackCamera> &cams = track().cameras;
    // "addcamera 1 1" has too few numbers and adds nothing, and the junk line does not stop the
    // lines after it from being read, which leaves four cameras.
    ASSERT_EQ(track_camera_count(), 4);
    EXPECT_FLOAT_EQ(cams[0].fov, 45);
    EXPECT_FLOAT_EQ(cams[0].y, 2);
    // The second camera is back at the default 90 because the first one used up the fov setting.
    EXPECT_FLOAT_EQ(cams[1].fov, 90);
    EXPECT_FLOAT_EQ(cams[2].autofovsize, 5);
    EXPECT_FLOAT_EQ(cams[3].autofovsize, 0);
    for (int g = 0; g < TRACK_GATE_CAMERAS; g++)
        EXPECT_EQ(track().gate_camera[g], g == 3 || g == 7 ? 2 : -1) << g;
    free_track();

    std::filesystem::remove(data + "t/cameras");
    load();
    // Without a cameras file there are no cameras and every gate camera is -1.
    EXPECT_EQ(track_camera_count(), 0);
    for (int g = 0; g < TRACK_GATE_CAMERAS; g++)
        EXPECT_EQ(track().gate_camera[g], -1);
}

TEST_F(TrackTest, TrackHashCoversTheNamedFilesOnce)
{
    put("texturelist", "1 5 15 @dirt.png\n");
    put("timing_gates", "checkpoints:\n5 [ 10 0 10 ] [ 1 0 0 ]\n");
    put("a.shp", sphere_shape(1));
    put("b.shp", sphere_shape(2));
    std::string statues = "[ 40 0 40 ] 0 null null @t/a.shp\n[ 50 0 50 ] 0 null null @t/b.shp\n";
    // The 29 extra lines reuse a.shp; its bytes still count once in the hash, and it is cached
    // once.
    for (int i = 0; i < 29; i++)
        statues += "[ 60 0 60 ] 0 null null @t/a.shp\n";
    put("statues", statues);
    put("lighting", "ambient [ 0.3 0.3 0.3 ]\n");
    put("billboards", "[ 1 0 1 ] 1 1 tree.png\n");
    put("cameras", "addcamera 1 1 1\n");

    // The expected hash is RIPEMD-160 over file contents in this order: terrain, texture list,
    // tile map, tile info, timing gates, statues, then each shape file once in order of first use.
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    for (const std::string &bytes :
         {terrain_hf, std::string("1 5 15 @dirt.png\n"), std::string(4, '\0'),
          std::string("addtile\n"), std::string("checkpoints:\n5 [ 10 0 10 ] [ 1 0 0 ]\n"), statues,
          sphere_shape(1), sphere_shape(2)})
        ripemd160_update(&ctx, bytes.size(), (const uint8_t *)bytes.data());
    uint8_t expected[TRACK_HASH_SIZE];
    ripemd160_digest(&ctx, TRACK_HASH_SIZE, expected);

    load();
    EXPECT_EQ(memcmp(track_hash(), expected, TRACK_HASH_SIZE), 0);
    // Two shape files are cached, however many statues name them.
    EXPECT_EQ(shape_cache_count(), 2);
    EXPECT_STREQ(track_directory(), "t");
    // Both names report the directory given to load_track.
    EXPECT_STREQ(track_long_name(), "t");

    // Files outside the hash change nothing; a statue line does.
    put("billboards", "[ 2 0 2 ] 1 1 bush.png\n");
    // An empty lighting file and a new billboards file leave the hash as it was.
    put("lighting", "");
    free_track();
    load();
    EXPECT_EQ(memcmp(track_hash(), expected, TRACK_HASH_SIZE), 0);
    // Any change to a hashed file, here one more statue line, changes the hash.
    put("statues", statues + "[ 1 0 1 ] 0 null null null\n");
    free_track();
    load();
    EXPECT_NE(memcmp(track_hash(), expected, TRACK_HASH_SIZE), 0);
}

TEST_F(TrackTest, CollisionGrid)
{
    // Extent 128: cells are 12 units wide from 16 to 112.
    put("small.shp", sphere_shape(1));
    // Radius 20 on a statue at 64 spans 44 to 84.
    put("big.shp", sphere_shape(20));
    put("statues", "[ 40 0 40 ] 0 null null @t/small.shp\n"
                   "[ 40 0 40 ] 0 null null null\n"
                   "[ -50 0 200 ] 0 null null @t/small.shp\n"
                   "[ 64 0 64 ] 0 null null @t/big.shp\n");
    load();
    int first = track().statue_file_first;
    // True when the cell holds this statue exactly once, which also catches a statue added twice
    // to the same cell.
    auto in_cell = [&](int gx, int gz, int statue) {
        const std::vector<int> &cell = track().grid[gz][gx];
        return std::count(cell.begin(), cell.end(), first + statue) == 1;
    };
    for (int gz = 0; gz < TRACK_GRID; gz++)
        for (int gx = 0; gx < TRACK_GRID; gx++) {
            SCOPED_TRACE(testing::Message() << gx << "," << gz);
            // Statue 0 spans 39 to 41; (39 - 16) / 12 falls in cell 1 and (41 - 16) / 12 in cell
            // 2.
            EXPECT_EQ(in_cell(gx, gz, 0), gx >= 1 && gx <= 2 && gz >= 1 && gz <= 2);
            // A statue with no shape goes into no cell.
            EXPECT_FALSE(in_cell(gx, gz, 1));
            // Positions off the grid are clamped to its edge cells: x = -50 gives column 0 and z =
            // 200 gives row 7.
            EXPECT_EQ(in_cell(gx, gz, 2), gx == 0 && gz == 7);
            // 44..84 -> cells 2..5
            EXPECT_EQ(in_cell(gx, gz, 3), gx >= 2 && gx <= 5 && gz >= 2 && gz <= 5);
        }

    std::vector<int> near;
    // (41 - 16) / 12 gives cell (2, 2), which holds statues 0 and 3 in index order.
    track_statues_near(41, 41, &near);
    EXPECT_EQ(near, (std::vector<int>{first + 0, first + 3}));
    // Each call refills the vector; cell (7, 7) is empty, so the result is empty instead of the
    // previous list.
    track_statues_near(110, 110, &near);
    EXPECT_TRUE(near.empty());
    // Far points clamp to the edge cell, here (0, 7).
    track_statues_near(-1000, 1000, &near);
    EXPECT_EQ(near, (std::vector<int>{first + 2}));
}

TEST_F(TrackTest, SaveBillboardsAndStatuesRoundTrip)
{
    // With no track loaded both saves fail and each prints a message.
    EXPECT_FALSE(save_billboards());
    EXPECT_TRUE(message_seen("Can't open 'billboards'"));
    EXPECT_FALSE(save_statues());
    EXPECT_TRUE(message_seen("Can't open 'statues'"));

    put("a.shp", sphere_shape(1));
    // The flaggers file adds billboards of its own, and the saved billboards file must not contain
    // them.
    put("flaggers", "[ 1 0 1 ] [ 2 0 2 ] 1 2 3 w1 w2 w3 w4 w5\n");
    put("billboards", "[ 1 0.5 2 ] 3 4 #ff0000#tree.png\n[ 1 0 1 ] 1 1 #ff0000\n");
    put("statues", "[ 1 0 1 ] 0.5 @m.vm null @t/a.shp\n[ 2 1 2 ] 4 null @x.png null\n");
    load();
    // create_billboard returns the new billboard's index, the last in the list.
    int untextured = create_billboard(5, 1, 5, 2, 2, nullptr);
    ASSERT_EQ(untextured + 1, (int)track().billboards.size());
    create_billboard(6, 0, 6, 1, 2, "bush.png");
    create_statue(7, 0, 7, 1, "@n.vm", "@n.png", nullptr);
    ASSERT_TRUE(save_billboards());
    ASSERT_TRUE(save_statues());
    // Numbers are written with %f and no spaces inside the brackets; the untextured billboard and
    // the flagger billboards are left out.
    EXPECT_EQ(read_data("@t/billboards"),
              "[1.000000 0.500000 2.000000] 3.000000 4.000000 #ff0000#tree.png\n"
              "[1.000000 0.000000 1.000000] 1.000000 1.000000 #ff0000\n"
              "[6.000000 0.000000 6.000000] 1.000000 2.000000 bush.png\n");
    std::string statues = read_data("@t/statues");
    // Missing names are written as null.
    EXPECT_EQ(statues, "[1.000000 0.000000 1.000000] 0.500000 @m.vm null @t/a.shp\n"
                       "[2.000000 1.000000 2.000000] 4.000000 null @x.png null\n"
                       "[7.000000 0.000000 7.000000] 1.000000 @n.vm @n.png null\n");
    // The save lands in the home copy and leaves no ".part" file behind.
    EXPECT_TRUE(file_exists(home + "t/billboards"));
    EXPECT_FALSE(file_exists(home + "t/billboards.part"));

    // Loading again reads the saved copies and saves the same text.
    free_track();
    load();
    // The reload reads the saved home files instead of the data copies, so the added third line is
    // there.
    ASSERT_EQ(track().billboards.size() - track().billboard_file_first, 3u);
    ASSERT_EQ(track().statues.size() - track().statue_file_first, 3u);
    EXPECT_TRUE(track().flaggers.has_walking);
    ASSERT_TRUE(save_statues());
    EXPECT_EQ(read_data("@t/statues"), statues);
}

TEST_F(TrackTest, MissingShapeWarns)
{
    put("statues", "[ 1 0 1 ] 0 null null @t/missing.shp\n");
    load();
    // The statue is kept with no shape but with its name, so it is saved as written.
    EXPECT_TRUE(message_seen("Warning: missing shape file @t/missing.shp"));
    EXPECT_EQ(file_statue(0).shape, nullptr);
    EXPECT_STREQ(file_statue(0).shape_name, "@t/missing.shp");
}

TEST_F(TrackTest, Flaggers)
{
    // Lines are told apart by their shape: two vectors, three numbers and five names make the
    // walking flagger; one vector, two numbers and four names the lap flagger; the longer line a
    // checkpoint flagger; the last line has no names and is dropped.
    put("flaggers", "[ 1 0 1 ] [ 3 0 3 ] 1 2 3 w1 w2 w3 w4 w5\n"
                    "[ 5 1 5 ] 2 3 l1 l2 l3 l4\n"
                    "[ 6 0 6 ] 1 1 -5 0 7 1 idle wave\n"
                    "[ 7 0 7 ] 1 1 0 0 0\n");
    load();
    const FlaggerSet &f = track().flaggers;
    ASSERT_TRUE(f.has_walking);
    // walk_time is the third number on the walking line.
    EXPECT_FLOAT_EQ(f.walking.walk_time, 3);
    expect_vec(f.walking.end, 3, 0, 3);
    // Each flagger owns a billboard whose picture is its first name.
    EXPECT_STREQ(track().billboards[f.walking.billboard].texture_name, "w1");
    EXPECT_STREQ(f.walking.texture_names[4], "w5");
    ASSERT_TRUE(f.has_lap);
    EXPECT_STREQ(f.lap.texture_names[3], "l4");
    // The lap flagger's billboard takes its y from the flagger's vector.
    EXPECT_FLOAT_EQ(track().billboards[f.lap.billboard].y, 1);
    ASSERT_EQ(f.checkpoint.size(), 1u);
    // No timing on this track: every index becomes -1.
    for (int k : f.checkpoint[0].checkpoints)
        EXPECT_EQ(k, -1);
    EXPECT_STREQ(f.checkpoint[0].waving_name, "wave");
}

TEST_F(TrackTest, FreeAndLoadAgain)
{
    put("a.shp", sphere_shape(1));
    put("statues", "[ 40 0 40 ] 0 null null @t/a.shp\n");
    put("cameras", "addcamera 1 1 1\n");
    load();
    // The hash is copied so it can be compared after free_track and a new load.
    std::vector<uint8_t> first(track_hash(), track_hash() + TRACK_HASH_SIZE);
    size_t billboards = track().billboards.size();
    free_track();
    // free_track clears everything the load set, the shape cache included.
    EXPECT_EQ(track_terrain(), nullptr);
    EXPECT_EQ(track_directory(), nullptr);
    EXPECT_EQ(track_camera_count(), 0);
    EXPECT_TRUE(track().statues.empty());
    EXPECT_EQ(shape_cache_count(), 0);
    load();
    EXPECT_EQ(std::vector<uint8_t>(track_hash(), track_hash() + TRACK_HASH_SIZE), first);
    // A reload gives the same hash and the same number of billboards, particle pool included.
    EXPECT_EQ(track().billboards.size(), billboards);
    EXPECT_EQ(track_camera_count(), 1);
    // Loading over a loaded track replaces it.
    load();
    EXPECT_EQ(track().billboards.size(), billboards);
    // Loading over a loaded track keeps one cached shape, not two.
    EXPECT_EQ(shape_cache_count(), 1);
}

TEST_F(TrackTest, MissingTerrainFails)
{
    // A failed load leaves no directory and no terrain set.
    EXPECT_EQ(load_track("nothere"), 0);
    EXPECT_EQ(track_directory(), nullptr);
    EXPECT_EQ(track_terrain(), nullptr);
    std::filesystem::remove(data + "t/terrain.hf");
    // The terrain is required: without terrain.hf the load fails even though the other files are
    // there.
    EXPECT_EQ(load_track("t"), 0);
    EXPECT_EQ(track_directory(), nullptr);
    EXPECT_EQ(load_track(nullptr), 0);
}

// Truncated and corrupted copies of every file the loader reads must neither
// crash nor stop the track from loading.
TEST_F(TrackTest, DamagedFilesDoNotCrash)
{
    // Good contents for each file, including a two-sphere shape for the statues.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"lighting", "sun_vector [ 1 2 3 ]\nflare_element [1 2] [0.1 0.2 0.3] 4 @f.png\n"
                     "flare_point [ 1 2 3 ]\nfog [ 0.5 0.6 0.7 ] 0.01\nnear_plane 0.5\n"},
        {"billboards", "[ 1 0.5 2 ] 3 4 #ff0000#tree.png\n[ 1 0 1 ] 1 1 bush.png\n"},
        {"statues", "[ 40 0 40 ] 0.5 @m.vm @m.png @t/a.shp\n[ 2 1 2 ] 4 null null @t/a.shp\n"},
        {"flaggers", "[ 1 0 1 ] [ 3 0 3 ] 1 2 3 w1 w2 w3 w4 w5\n[ 5 1 5 ] 2 3 l1 l2 l3 l4\n"
                     "[ 6 0 6 ] 1 1 -5 0 7 1 idle wave\n"},
        {"cameras", "fov 45\naddcamera 1 2 1\ngate 3 7 9\nautofovsize 5\naddcamera 0 0 0\n"},
        {"a.shp", "2\n0 1 0 0.5 0.8 25000 2500\n3 0 4 1.5 0.25 1000 100\n"},
    };
    for (const auto &[name, text] : files)
        put(name, text);

    // A fixed seed makes the damaged copies the same on every run.
    std::mt19937 random(12345);
    for (const auto &[name, text] : files) {
        SCOPED_TRACE(name);
        std::vector<std::string> variants;
        // Every prefix in steps of three bytes, starting with the empty file.
        for (size_t n = 0; n < text.size(); n += 3)
            variants.push_back(text.substr(0, n));
        for (int i = 0; i < 40; i++) {
            std::string bad = text;
            for (int k = 0; k < 4; k++)
                bad[random() % bad.size()] = (char)(random() % 256);
            variants.push_back(bad);
        }
        // A long run of brackets.
        variants.push_back(std::string(5000, '['));
        for (const std::string &bytes : variants) {
            put(name, bytes);
            // Every damaged copy must still load, and must be freed before the next one.
            ASSERT_EQ(load_track("t"), 1);
            free_track();
        }
        // Restores the file, so the next file's variants leave only that one file damaged.
        put(name, text);
    }
}

TEST_F(TrackTest, DebugLogLines)
{
    std::string log = root + "/log.txt";
    // VRAK_LOGFILE points the log at a file; vrak_log_reset is called after setting and again
    // after clearing it, with debug on only around the load.
    setenv("VRAK_LOGFILE", log.c_str(), 1);
    vrak_log_reset();
    startup_options_edit().debug = 1;
    put("cameras", "addcamera 1 1 1\n");
    load();
    free_track();
    startup_options_edit().debug = 0;
    vrak_log_reset();
    unsetenv("VRAK_LOGFILE");

    std::string text = read_data(log.c_str());
    size_t at = 0;
    for (const char *line : {"Loading '@t'\n", "1 cameras found\n", "Deallocating track\n",
                             "Finished deallocating track\n"}) {
        // The lines must appear in this order. Each search starts where the previous line was
        // found, and the "] " before the text must be there too.
        size_t found = text.find(std::string("] ") + line, at);
        EXPECT_NE(found, std::string::npos) << line << "in\n" << text;
        if (found != std::string::npos)
            at = found;
    }
}
