// The ground and sky drawn in a real GL context (Xvfb in the test run): the five
// terrain rendering methods give the same picture, each falls back as it should
// when the driver lacks what it needs, a changed ground is drawn anew, missing art
// gives plain stand-ins and warnings, and a 2049 x 2049 field loads and draws.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/image.h"
#include "core/options.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "render/gl_caps.h"
#include "render/gl_setup.h"
#include "render/scene.h"
#include "render/scene_objects.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/texture_cache.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/gl_window_test.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_edit.h"

namespace
{

const int WIDTH = 640, HEIGHT = 480;

// "Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"
const char *const METHOD_NAMES[5] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                     "Shaders/Direct"};

struct Difference {
    double mean;  // per channel, 0..255
    double share; // of pixels with a channel more than `apart` apart
};

Difference compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int apart = 24)
{
    double sum = 0;
    long far = 0;
    for (size_t i = 0; i < a.size(); i += 3) {
        int worst = 0;
        for (int k = 0; k < 3; k++) {
            int d = abs(a[i + k] - b[i + k]);
            sum += d;
            worst = std::max(worst, d);
        }
        far += worst > apart;
    }
    return {sum / (double)a.size(), (double)far / (double)(a.size() / 3)};
}

class WindowTerrain : public GlWindowTest
{
  protected:
    WindowTerrain() : GlWindowTest("Ruttmoor ground test", WIDTH, HEIGHT) {}

    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (!window)
            return;
        settings_reset();
        programs = build_shader_programs();
    }
    void TearDown() override
    {
        if (window) {
            scene_track_freed();
            free_track();
            destroy_shader_programs();
        }
        GlWindowTest::TearDown();
    }

    bool programs = false;

    // Loads a track as the game does, with its sky and clip planes.
    bool load(const char *name)
    {
        if (!load_track(name))
            return false;
        scene_track_loaded();
        return true;
    }

    // A choice as the settings give it: the method's index among the five.
    TerrainRenderChoice choice(int method_index)
    {
        GlCaps caps = gl_caps();
        RenderFlags f = compute_render_flags(caps, programs, 1, method_index, 1);
        TerrainRenderChoice c = {};
        c.method = f.terrain_method;
        c.terrain_shaders = f.terrain_shaders;
        c.dynamic_lighting = track().lighting.dynamic_lighting;
        c.fbo = caps.has_framebuffer_object;
        c.generate_mipmap = caps.has_generate_mipmap;
        c.ground_mipmaps = true;
        c.tile_dim = 128;
        c.texture_skip = 1;
        c.tolerance = 0.125f / 70;
        c.vertex_arrays = true;
        return c;
    }

    // The ground and sky from a camera once every texture it needs is made.
    std::vector<uint8_t> picture(const float eye[3], const float look[3])
    {
        SceneCamera camera;
        scene_look_at(&camera, eye, look);
        camera.fov = 90;
        float dir[3] = {-camera.rotation[2], -camera.rotation[5], -camera.rotation[8]};
        for (int i = 0; i < 500 && !terrain_textures_complete(); i++) {
            terrain_set_view(camera.eye, dir);
            update_terrain_textures();
        }
        EXPECT_TRUE(terrain_textures_complete());
        draw_scene(camera, WIDTH, HEIGHT);
        std::vector<uint8_t> rgb = read_rgb();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return rgb;
    }

    // Eye and look-at point a height above the ground at their (x, z).
    void place(float x, float h, float z, float lx, float lh, float lz, float eye[3], float look[3])
    {
        const Terrain *t = track().terrain;
        eye[0] = x, eye[1] = terrain_height(t, x, z) + h, eye[2] = z;
        look[0] = lx, look[1] = terrain_height(t, lx, lz) + lh, look[2] = lz;
    }

    void save(const std::string &name, const std::vector<uint8_t> &rgb)
    {
        if (const char *dir = getenv("RUTTMOOR_TEST_PICTURES"))
            write_png_rgb((std::string(dir) + "/" + name).c_str(), rgb.data(), WIDTH, HEIGHT);
    }
};

// Pixels that are neither the clear colour nor black: the ground or the sky.
long drawn_pixels(const std::vector<uint8_t> &rgb)
{
    long n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        n += rgb[i] + rgb[i + 1] + rgb[i + 2] > 30;
    return n;
}

} // namespace

TEST_F(WindowTerrain, TheFiveMethodsDrawTheSamePicture)
{
    use_game_data();
    ASSERT_TRUE(load("fernbottom"));
    float eye[3], look[3];
    // From the side of the start straight, over tyre marks, grass, verges.
    place(300, 6, 880, 520, 0, 905, eye, look);
    std::vector<uint8_t> pictures[5];
    for (int m = 0; m < 5; m++) {
        SCOPED_TRACE(METHOD_NAMES[m]);
        LogCapture log;
        ASSERT_TRUE(terrain_setup_rendering(track().terrain, choice(m)));
        TerrainRenderInfo info = terrain_render_info();
        EXPECT_EQ(info.method, m == 0 ? 1 : m == 1 || m == 3 ? 2 : 3);
        EXPECT_EQ(info.shaders, m >= 3 && programs);
        EXPECT_FALSE(log.contains("Warning")) << log.text();
        pictures[m] = picture(eye, look);
        save(std::string("method") + (char)('0' + m) + ".png", pictures[m]);
        EXPECT_GT(drawn_pixels(pictures[m]), WIDTH * HEIGHT * 9 / 10);
    }
    // Against "Hardware/Direct": the copy method draws the very same textures; the
    // software compositor samples ground textures at their nearest texel; the
    // shader methods light each pixel from the sun instead of the baked shading.
    for (int m : {0, 1, 3, 4}) {
        Difference d = compare(pictures[m], pictures[2]);
        printf("%-16s mean difference %.2f / 255, %.2f%% of pixels more than 24 apart\n",
               METHOD_NAMES[m], d.mean, d.share * 100);
        double mean_limit = m == 1 ? 0.5 : m == 0 ? 4 : 6;
        EXPECT_LT(d.mean, mean_limit) << METHOD_NAMES[m];
        EXPECT_LT(d.share, m == 1 ? 0.001 : 0.03) << METHOD_NAMES[m];
    }
    EXPECT_LT(compare(pictures[3], pictures[4]).mean, 0.01) << "the two shader methods";
}

TEST_F(WindowTerrain, EachMethodFallsBackWhenTheDriverLacksWhatItNeeds)
{
    use_game_data();
    ASSERT_TRUE(load("millbrook"));
    float eye[3], look[3];
    place(200, 30, 300, 260, 0, 200, eye, look);

    // No framebuffer objects: "Hardware/Direct" composes in software.
    TerrainRenderChoice direct = choice(2);
    direct.fbo = false;
    LogCapture log;
    ASSERT_TRUE(terrain_setup_rendering(track().terrain, direct));
    EXPECT_EQ(terrain_render_info().method, 1);
    EXPECT_TRUE(log.contains("Terrain texture rendering with TexSubImage"));
    std::vector<uint8_t> software_fallback = picture(eye, look);
    ASSERT_TRUE(terrain_setup_rendering(track().terrain, choice(0)));
    EXPECT_EQ(compare(picture(eye, look), software_fallback).mean, 0);

    // Without GL_SGIS_generate_mipmap the copy method's textures have no mip
    // levels and are minified with nearest filtering.
    TerrainRenderChoice copy = choice(1);
    copy.generate_mipmap = false;
    log.clear();
    ASSERT_TRUE(terrain_setup_rendering(track().terrain, copy));
    EXPECT_TRUE(log.contains("Terrain texture rendering with CopyTexSubImage"));
    EXPECT_FALSE(terrain_render_info().mipmaps);
    EXPECT_EQ(terrain_render_info().min_filter, GL_NEAREST);
    EXPECT_GT(drawn_pixels(picture(eye, look)), WIDTH * HEIGHT / 2);

    // A driver without shader objects (or with too few texture units): the shader
    // methods draw as their hardware twins.
    GlCaps plain = gl_caps();
    plain.has_fragment_shader = plain.has_vertex_shader = false;
    GlCaps two_units = gl_caps();
    two_units.texture_units = 2;
    for (const GlCaps *caps : {&plain, &two_units}) {
        for (int m : {3, 4}) {
            RenderFlags f = compute_render_flags(*caps, false, 1, m, 1);
            EXPECT_FALSE(f.terrain_shaders);
            TerrainRenderChoice fallback = choice(m);
            fallback.terrain_shaders = f.terrain_shaders;
            fallback.method = f.terrain_method;
            ASSERT_TRUE(terrain_setup_rendering(track().terrain, fallback));
            std::vector<uint8_t> got = picture(eye, look);
            ASSERT_TRUE(terrain_setup_rendering(track().terrain, choice(m - 2)));
            EXPECT_EQ(compare(got, picture(eye, look)).mean, 0) << METHOD_NAMES[m];
        }
    }
    // Without dynamic lighting in the track's lighting the shader methods do not
    // light the ground per pixel either.
    TerrainRenderChoice unlit = choice(4);
    unlit.dynamic_lighting = false;
    ASSERT_TRUE(terrain_setup_rendering(track().terrain, unlit));
    EXPECT_FALSE(terrain_render_info().shaders);
}

TEST_F(WindowTerrain, AChangedGroundIsDrawnAnewAndItsSplitRadiiRebuilt)
{
    use_game_data();
    ASSERT_TRUE(load("millbrook"));
    Terrain *t = track_terrain();
    float eye[3], look[3];
    place(250, 20, 345, 250, 0, 300, eye, look);
    // The ground hears of changes as the game's scene makes it.
    ASSERT_TRUE(track_edit_listen(scene_edit_listener()));
    for (int m : {0, 2, 4}) {
        SCOPED_TRACE(METHOD_NAMES[m]);
        refresh_terrain_rect(t, 239, 289, 261, 311);
        ASSERT_TRUE(terrain_setup_rendering(t, choice(m)));
        std::vector<uint8_t> before = picture(eye, look);
        // A crater 20 ft across in front of the camera, as deformation makes it.
        int n = t->grid_size;
        std::vector<float> crater;
        for (int j = 290; j <= 310; j++) {
            for (int i = 240; i <= 260; i++) {
                int d2 = (i - 250) * (i - 250) + (j - 300) * (j - 300);
                float h = t->heights[(size_t)j * n + i];
                crater.push_back(d2 < 100 ? h - 3.0f * (float)(100 - d2) / 100 : h);
            }
        }
        TrackEdit undo;
        ASSERT_TRUE(track_edit_heights(240, 290, 260, 310, crater.data(), &undo));
        EXPECT_FALSE(terrain_textures_complete());
        int slices = 0;
        while (!rebuild_split_radii(8000))
            slices++;
        EXPECT_GT(slices, 10);
        std::vector<uint8_t> after = picture(eye, look);
        save(std::string("crater-before") + (char)('0' + m) + ".png", before);
        save(std::string("crater-after") + (char)('0' + m) + ".png", after);
        Difference d = compare(before, after, 8);
        EXPECT_GT(d.share, 0.004) << "the crater shows";
        EXPECT_LT(d.share, 0.1) << "and only round it";
        ASSERT_TRUE(track_edit_apply(undo, nullptr)); // the next method starts level
    }
    track_edit_unlisten(scene_edit_listener());
}

TEST_F(WindowTerrain, MissingArtGivesPlainStandInsAndWarningsNamingTheFiles)
{
    // A small track whose tile types name textures that do not exist (and one none
    // at all), whose decals name a missing picture or lie off the field, and whose
    // lighting names missing sky faces.
    const int k = 6, n = (1 << (k + 1)) + 1, m = 1 << k;
    std::string hf = std::to_string(k) + " 1.0 0 10\n:";
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            uint16_t v = (uint16_t)(32768 + 20000 * sin(i * 0.05) * cos(j * 0.04));
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
    std::string shading = "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n" +
                          std::string((size_t)n * n * 3, (char)100);
    std::string tilemap((size_t)m * m, (char)0);
    for (size_t i = 0; i < tilemap.size(); i += 3)
        tilemap[i] = (char)200; // beyond the last tile type: the last one
    // In the home folder, over the game data (whose art the other names find).
    std::string dir = home + "lost/";
    ASSERT_TRUE(write_bytes(dir + "terrain.hf", hf));
    ASSERT_TRUE(write_bytes(dir + "shadingx2.ppm", shading));
    ASSERT_TRUE(write_bytes(dir + "tilemap", tilemap));
    ASSERT_TRUE(write_bytes(dir + "tileinfo",
                            "texture @no_such_ground.png\naddtile\nfriction 1 1\naddtile\n"));
    ASSERT_TRUE(write_bytes(dir + "decals", "[ 60 60 ] 0.3 20 1 @no_such_decal.png\n"
                                            "[ -900 -900 ] 0 10 1 @finish_line.png\n"
                                            "[ 0 60 ] 1.2 30 0.5 @tyre_marks.png\n"));
    ASSERT_TRUE(write_bytes(dir + "lighting",
                            "sky_n @no_such_sky.ppm\ndynamic_lighting 1\nfar_plane 5000\n"));
    use_game_data();
    LogCapture log;
    ASSERT_TRUE(load("lost"));
    for (int method : {0, 2, 4}) {
        SCOPED_TRACE(METHOD_NAMES[method]);
        log.clear();
        scene_track_freed(); // the sky again, with its warnings
        scene_track_loaded();
        ASSERT_TRUE(terrain_setup_rendering(track().terrain, choice(method)));
        EXPECT_TRUE(log.contains("Warning: can't load ground texture '@no_such_ground.png'"));
        EXPECT_TRUE(log.contains("Warning: tile type 1 has no ground texture"));
        EXPECT_TRUE(log.contains("Warning: can't load decal texture '@no_such_decal.png'"));
        EXPECT_TRUE(log.contains("Warning: can't load sky texture '@no_such_sky.ppm'"));
        if (method == 4 && programs) {
            EXPECT_TRUE(log.contains("Warning: can't load normal map '@no_such_ground_tnorm.png'"));
        }
        float eye[3] = {64, 25, 150}, look[3] = {64, 0, 40};
        std::vector<uint8_t> rgb = picture(eye, look);
        save(std::string("lost") + (char)('0' + method) + ".png", rgb);
        // No black: the ground in plain brown, the sky (north) plain blue.
        long dark = 0;
        for (size_t i = 0; i < rgb.size(); i += 3)
            dark += rgb[i] + rgb[i + 1] + rgb[i + 2] < 40;
        EXPECT_EQ(dark, 0);
        const uint8_t *ground = &rgb[((size_t)60 * WIDTH + WIDTH / 2) * 3];
        EXPECT_GT(ground[0], ground[2]);
        const uint8_t *sky = &rgb[((size_t)(HEIGHT - 20) * WIDTH + WIDTH / 2) * 3];
        EXPECT_GT(sky[2], sky[0]);
    }
}

TEST_F(WindowTerrain, AFieldOf2049SamplesLoadsAndDraws)
{
    // The track generator makes a k = 10 field for the test.
    std::string dir = make_temp_dir();
    std::string description = dir + "/wide.track";
    ASSERT_TRUE(write_bytes(description,
                            "name Wide Field\nsize 10 1.0\nhills 2 20 600\n"
                            "point 300 300 60 0\npoint 1700 300 60 0\npoint 1800 1700 60 15\n"
                            "point 300 1800 60 15\nstart 40 10 1\ndefault_surface loam\n"
                            "verges 8\ntyre_marks 200 1\ngrass_patches 300 2\nfinish_line 3\n"));
    // Into the home folder, over the game data and its ground art.
    ProcessResult r = run_process(std::string(RUTTMOOR_BUILD_DIR) + "/tools/trackgen",
                                  {description, home}, {}, 0, 110);
    ASSERT_EQ(r.status, 0) << r.err;
    use_game_data();
    ASSERT_TRUE(load("wide"));
    Terrain *t = track_terrain();
    ASSERT_EQ(t->grid_size, 2049);
    TerrainRenderChoice c = choice(2);
    c.tile_dim = 64;
    ASSERT_TRUE(terrain_setup_rendering(t, c));
    float eye[3], look[3];
    place(300, 8, 260, 1000, 0, 300, eye, look);
    std::vector<uint8_t> near = picture(eye, look);
    EXPECT_GT(drawn_pixels(near), WIDTH * HEIGHT * 9 / 10);
    EXPECT_GT(terrain_render_stats().ground_polygons, 1000);
    // From above the middle, the whole field.
    place(1024, 1500, 1100, 1024, 0, 1024, eye, look);
    EXPECT_GT(drawn_pixels(picture(eye, look)), WIDTH * HEIGHT * 9 / 10);
}
