// The roost particle pool and the terrain bump on a small loaded track (17 x 17
// samples 1 ft apart, flat at 0): particles move their billboards, fade and grow,
// land or leave the field and go back to the pool; a full pool throws nothing; a
// bump changes only the samples within its radius, through the edit interface
// (heard once, counted), never outside the field, and a locked terrain keeps its
// heights while the drawing still hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_edit.h"

namespace
{

std::vector<std::array<int, 4>> heard;

const TrackEditListener recorder = {
    .name = "recorder",
    .terrain_changed =
        [](Terrain *, int c0, int r0, int c1, int r1) {
            heard.push_back({c0, r0, c1, r1});
        },
};

class RoostTrackTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        const int n = 17;
        std::string dir = data + "t/";
        ASSERT_TRUE(
            write_bytes(dir + "terrain.hf", "3 1.0 0.0 0.0\n:" + std::string(2 * n * n, 0)));
        ASSERT_TRUE(write_bytes(dir + "shadingx2.ppm",
                                "P6\n17 17\n255\n" + std::string(3 * n * n, '\100')));
        // Fades are per second in the file: -128 a second is -1 a tick.
        ASSERT_TRUE(write_bytes(dir + "tileinfo",
                                "roost count=3 size=0.5 grow=8 drag=0 r=100 g=80 b=60 a=3 "
                                "fade_a=-128 fade_r=256 texture=@clod.png\naddtile\n"));
        ASSERT_TRUE(write_bytes(dir + "tilemap", std::string(64, '\0')));
        ASSERT_EQ(load_track("t"), 1);
        ASSERT_TRUE(track_edit_listen(&recorder));
        clear_particles();
        heard.clear();
    }
    void TearDown() override
    {
        track_edit_unlisten(&recorder);
        clear_particles();
        free_track();
        TempHomeTest::TearDown();
    }
    static const Billboard &board(int particle)
    {
        return track().billboards[track().particle_first + particle];
    }
    static bool spawn_at(float x, float y, float z, float vx, float vy, float vz)
    {
        const float p[3] = {x, y, z}, v[3] = {vx, vy, vz};
        return spawn_particle(p, v, 0, 0);
    }
};

TEST_F(RoostTrackTest, ParticlesFlyFadeAndLandOnTheirBillboards)
{
    // Thrown up at 30 ft/s: in the air for nearly two seconds.
    ASSERT_TRUE(spawn_at(8, 1, 8, 0, 30, 0));
    EXPECT_EQ(particles_first_active(), 0);
    EXPECT_STREQ(board(0).texture_name, "@clod.png");
    EXPECT_EQ(board(0).size_a, 0.5f);
    EXPECT_EQ(board(0).tint[0], 100);
    EXPECT_EQ(board(0).tint[3], 3);

    update_particles();
    EXPECT_NEAR(board(0).y, 1 + 30.0f / 128, 1e-6);
    EXPECT_NEAR(roost_particle(0).velocity[1], 30 - 32.0f / 128, 1e-5);
    EXPECT_NEAR(board(0).size_a, 0.5f + 8.0f / 128, 1e-6);
    EXPECT_EQ(board(0).tint[0], 102);
    EXPECT_EQ(board(0).tint[3], 2);

    // Faded out, it stays in flight (and keeps its place) until it comes down.
    for (int i = 0; i < 10; i++)
        update_particles();
    EXPECT_EQ(board(0).tint[3], 0);
    EXPECT_EQ(particles_in_flight(), 1);
    EXPECT_STREQ(board(0).texture_name, "@clod.png");
    int ticks = 11;
    while (particles_in_flight() > 0 && ticks < 1000) {
        update_particles();
        ticks++;
    }
    // Up and down again to 1 ft below the start: (30 + sqrt(900 + 64)) / 32 s.
    EXPECT_NEAR(ticks / 128.0, 1.91, 0.03);
    EXPECT_EQ(board(0).texture_name, nullptr);
    EXPECT_EQ(particles_first_free(), 0);
}

TEST_F(RoostTrackTest, AFullPoolThrowsNothingUntilParticlesLand)
{
    for (int i = 0; i < TRACK_PARTICLES; i++)
        ASSERT_TRUE(spawn_at(1 + i % 15, 2, 1 + i / 150 % 15, 0, 0, 0)) << i;
    EXPECT_EQ(particles_in_flight(), TRACK_PARTICLES);
    EXPECT_FALSE(spawn_at(8, 2, 8, 0, 0, 0));
    // Falling 2 ft from rest takes about 45 ticks.
    for (int i = 0; i < 40; i++)
        update_particles();
    EXPECT_FALSE(spawn_at(8, 2, 8, 0, 0, 0));
    for (int i = 0; i < 10; i++)
        update_particles();
    EXPECT_EQ(particles_in_flight(), 0);
    for (int i = 0; i < TRACK_PARTICLES; i++)
        ASSERT_EQ(board(i).texture_name, nullptr) << i;
    EXPECT_TRUE(spawn_at(8, 2, 8, 0, 0, 0));

    // A new race: every particle free again, in pool order.
    clear_particles();
    EXPECT_EQ(particles_in_flight(), 0);
    EXPECT_EQ(particles_first_active(), -1);
    EXPECT_EQ(particles_first_free(), 0);
    EXPECT_EQ(board(0).texture_name, nullptr);
}

TEST_F(RoostTrackTest, AParticleLeavingTheFieldIsRetired)
{
    // Beyond an edge, high above the border heights, or gone out of range.
    const float cases[][6] = {
        {16.5f, 5, 8, 100, 0, 0}, {8, 5, 0.2f, 0, 0, -100}, {8, 5, 8, 0, 0, INFINITY},
        {8, 5, 8, NAN, 0, 0},     {-1, 5, 8, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[2] << " " << c[3] << " " << c[5]);
        clear_particles();
        ASSERT_TRUE(spawn_at(c[0], c[1], c[2], c[3], c[4], c[5]));
        update_particles();
        EXPECT_EQ(particles_in_flight(), 0);
        EXPECT_EQ(board(0).texture_name, nullptr);
    }
}

TEST_F(RoostTrackTest, ABumpChangesOnlyTheSamplesWithinItsRadius)
{
    Terrain *t = track_terrain();
    const int n = t->grid_size;
    struct Case {
        float x, z, radius, amount;
    };
    // The middle (off the grid points), an edge and a corner of the field.
    const Case cases[] = {{8.5f, 8.25f, 2, 1}, {0.3f, 9, 3, -0.5f}, {16, 16, 2.5f, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z << " r=" << c.radius);
        std::vector<float> before = t->heights;
        int count = t->modification_count;
        heard.clear();
        terrain_bump(t, c.x, c.z, c.radius, c.amount);
        EXPECT_EQ(t->modification_count, count + 1);
        ASSERT_EQ(heard.size(), 1u);
        int changed = 0;
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                float d = std::hypot(c.x - i, c.z - j);
                float dh = t->heights[(size_t)j * n + i] - before[(size_t)j * n + i];
                if (d < c.radius) {
                    float u = d / c.radius;
                    EXPECT_NEAR(dh, c.amount * (1 - 3 * u * u + 2 * u * u * u), 1e-6)
                        << i << "," << j;
                    EXPECT_NE(dh, 0) << i << "," << j;
                    changed++;
                    // Heard over a rectangle that holds every changed sample.
                    EXPECT_TRUE(i >= heard[0][0] && j >= heard[0][1] && i <= heard[0][2] &&
                                j <= heard[0][3]);
                } else {
                    EXPECT_EQ(dh, 0) << i << "," << j;
                }
            }
        }
        EXPECT_GT(changed, 0);
        EXPECT_TRUE(t->modified);
        // The field's range is widened to take in the new heights.
        EXPECT_EQ(t->min_height,
                  std::min(0.0f, *std::min_element(t->heights.begin(), t->heights.end())));
        EXPECT_EQ(t->max_height,
                  std::max(0.0f, *std::max_element(t->heights.begin(), t->heights.end())));
    }
    // A bump of radius 2 on this 1-ft grid centred on a sample changes the 3 x 3
    // samples nearer than 2 cells, nothing on the circle itself.
    std::vector<float> before = t->heights;
    terrain_bump(t, 4, 12, 2, 1);
    int changed = 0;
    for (size_t k = 0; k < before.size(); k++)
        changed += t->heights[k] != before[k];
    EXPECT_EQ(changed, 9);
}

TEST_F(RoostTrackTest, BumpsInABatchAreLitAndHeardWhenTheirBlocksAreRefreshed)
{
    Terrain *t = track_terrain();
    // The file's shading is not what the heights give: make it so first.
    refresh_terrain_rect(t, 0, 0, 16, 16);
    heard.clear();
    std::vector<float> before = t->heights;
    int count = t->modification_count;
    terrain_bump(t, 5, 5, 2, -0.25f);
    terrain_bump(t, 7, 6, 2, 0.25f);
    std::vector<float> one_by_one = t->heights;
    std::vector<uint8_t> shading = t->shading;
    ASSERT_EQ(heard.size(), 2u);

    track_edit_heights(0, 0, 16, 16, before.data(), nullptr);
    std::vector<uint8_t> flat_shading = t->shading;
    heard.clear();
    terrain_bumps_begin(t);
    terrain_bump(t, 5, 5, 2, -0.25f);
    terrain_bump(t, 7, 6, 2, 0.25f);
    terrain_bumps_end(t);
    // The heights change at once; their light and the listeners wait.
    EXPECT_EQ(t->heights, one_by_one);
    EXPECT_EQ(t->modification_count, count + 2 + 1 + 2); // the undo edit between
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(t->shading, flat_shading);
    EXPECT_EQ(t->stale_count, 1);

    EXPECT_EQ(terrain_refresh_stale(t, -1), 0);
    EXPECT_EQ(t->shading, shading);
    // Heard over the block that holds every changed sample and its neighbours.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (std::array<int, 4>{0, 0, 15, 15}));
    heard.clear();
    EXPECT_EQ(terrain_refresh_stale(t, -1), 0);
    EXPECT_TRUE(heard.empty());
}

TEST_F(RoostTrackTest, StaleBlocksAreRefreshedWithinTheBudgetAndNoneIsLeftBehind)
{
    Terrain *t = track_terrain();
    // Bumps at the far corner and across the field's edges touch every block of
    // this 17 x 17 field (blocks of 16 samples: 2 x 2 of them).
    terrain_bumps_begin(t);
    terrain_bump(t, 16, 16, 3, 0.5f);
    terrain_bump(t, 0, 0, 3, 0.5f);
    terrain_bump(t, 15.5f, 0.5f, 2, 0.5f);
    terrain_bumps_end(t);
    std::vector<float> heights = t->heights;
    ASSERT_EQ(t->stale_count, 4);
    heard.clear();
    std::vector<std::array<int, 4>> blocks;
    for (int left = 3; left >= 0; left--) {
        ASSERT_EQ(terrain_refresh_stale(t, 1), left);
        ASSERT_EQ(heard.size(), (size_t)(4 - left));
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::array<int, 4>>{
                         {0, 0, 15, 15}, {0, 16, 15, 16}, {16, 0, 16, 15}, {16, 16, 16, 16}}));
    // Lit as a refresh of the whole field lights it.
    std::vector<uint8_t> lazily = t->shading;
    refresh_terrain_rect(t, 0, 0, 16, 16);
    EXPECT_EQ(t->shading, lazily);
    EXPECT_EQ(t->heights, heights);

    // A block marked again while others wait is still reached in turn.
    terrain_mark_stale(t, 0, 0, 16, 16);
    terrain_refresh_stale(t, 3);
    terrain_mark_stale(t, 0, 0, 0, 0);
    heard.clear();
    EXPECT_EQ(terrain_refresh_stale(t, 1), 1);
    EXPECT_EQ(heard[0], (std::array<int, 4>{16, 16, 16, 16}));
    EXPECT_EQ(terrain_refresh_stale(t, 1), 0);
    // Nothing outside the field is marked.
    terrain_mark_stale(t, -40, -40, -1, -1);
    terrain_mark_stale(t, 17, 0, 90, 90);
    EXPECT_EQ(t->stale_count, 0);
}

TEST_F(RoostTrackTest, NothingOrOnlyTheCountForBumpsThatChangeNoHeight)
{
    Terrain *t = track_terrain();
    std::vector<float> before = t->heights;
    int count = t->modification_count;
    // Nothing at all.
    terrain_bump(t, 8, 8, 2, 0);
    EXPECT_EQ(t->modification_count, count);
    EXPECT_TRUE(heard.empty());
    // Wholly outside the field, or with no radius or a broken number: counted only.
    const float outside[][4] = {{-50, 8, 2, 1}, {8, 40, 4, 1},       {8, 8, 0, 1},
                                {NAN, 8, 2, 1}, {8, 8, INFINITY, 1}, {1e30f, 8, 2, 1}};
    for (const auto &c : outside)
        terrain_bump(t, c[0], c[1], c[2], c[3]);
    EXPECT_EQ(t->modification_count, count + 6);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(t->heights, before);

    // A locked terrain (a network race): the heights stay, the drawing still hears
    // and the count still moves on.
    t->locked = true;
    terrain_bump(t, 8, 8, 2, 1);
    t->locked = false;
    EXPECT_EQ(t->heights, before);
    EXPECT_EQ(t->modification_count, count + 7);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (std::array<int, 4>{7, 7, 10, 10}));
}

} // namespace
