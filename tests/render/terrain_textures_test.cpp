// Terrain texture bookkeeping and making without a window: which textures the
// windows hold and render first, which texture a node is drawn with, where the decal
// index puts decals, and the software composition of ground, decals and shading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/terrain_decals.h"
#include "render/terrain_soft.h"
#include "render/terrain_windows.h"
#include "tests/sim/test_terrain.h"

namespace
{

// ---------------------------------------------------------------------------
// Windows

TEST(TerrainWindows, FirstTheLowDetailLayerThenCoarseLevelsFirstThenTheOldestChange)
{
    GroundWindows w;
    windows_init(&w, 9, 1);
    EXPECT_FALSE(w.levels[0].used); // below the skip
    EXPECT_TRUE(w.levels[1].used && w.levels[5].used);
    std::vector<GroundJob> low;
    windows_unrendered_low(&w, &low);
    ASSERT_EQ(low.size(), 64u); // 8 x 8 textures of 64 entries
    for (const GroundJob &j : low)
        windows_done(&w, j);
    windows_unrendered_low(&w, &low);
    EXPECT_TRUE(low.empty());

    windows_follow(&w, 500, 300);
    std::vector<int> order;
    GroundJob job;
    while (windows_next_missing(&w, &job)) {
        order.push_back(job.level);
        windows_done(&w, job);
    }
    ASSERT_EQ(order.size(), 5u * 16u);
    EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << "coarse levels first";
    EXPECT_TRUE(windows_complete(&w));

    // Changes: the one marked first is rendered first, and marking again does
    // not move it back in the queue.
    windows_mark_dirty(&w, 501, 301, 501, 301, 7);
    windows_mark_dirty(&w, 100, 100, 101, 101, 8);
    windows_mark_dirty(&w, 501, 301, 501, 301, 9);
    ASSERT_TRUE(windows_next_dirty(&w, &job));
    EXPECT_EQ(windows_texture(&w, job)->dirty, 7);
    int rendered = 0;
    while (windows_next_dirty(&w, &job)) {
        // The square rendered holds one of the changed cells.
        int c0 = 2 * job.x0, c1 = 2 * (job.x0 + job.entries), r0 = 2 * job.z0,
            r1 = 2 * (job.z0 + job.entries);
        bool first = c0 <= 501 && c1 >= 501 && r0 <= 301 && r1 >= 301;
        bool second = c0 <= 101 && c1 >= 100 && r0 <= 101 && r1 >= 100;
        EXPECT_TRUE(first || second);
        windows_done(&w, job);
        rendered++;
    }
    // Cell (501, 301) is inside one texture of each of the five levels and one
    // low-detail texture (a cell on a texture's edge would be in its neighbour's
    // too); cells 100..101 only in the low-detail layer (the windows are elsewhere).
    EXPECT_EQ(rendered, 5 + 1 + 1);
}

TEST(TerrainWindows, SlidingKeepsWhatStaysInTheWindowAndNodesUseTheFinestReadyTexture)
{
    GroundWindows w;
    windows_init(&w, 9, 1);
    windows_follow(&w, 500, 300);
    GroundJob job;
    while (windows_next_missing(&w, &job))
        windows_done(&w, job);
    int origin = w.levels[1].origin[0];
    // Two textures of level 1 (4 cells each) further east: two columns enter.
    windows_follow(&w, 508, 300);
    EXPECT_EQ(w.levels[1].origin[0], origin + 2);
    int missing = 0;
    for (const GroundTexture &s : w.levels[1].slots)
        missing += !s.ready;
    EXPECT_EQ(missing, 8);
    while (windows_next_missing(&w, &job))
        windows_done(&w, job);

    // A finest node under the camera: its level-1 texture once ready, else the
    // next coarser ready one, else the low-detail layer.
    int x = 508 / 2, z = 300 / 2;
    GroundJob t = windows_texture_for(&w, 9, x, z, 1);
    EXPECT_EQ(t.level, 1);
    EXPECT_EQ(t.tx, x >> 1);
    for (GroundLevel &l : w.levels)
        for (GroundTexture &s : l.slots)
            s.ready = false;
    EXPECT_EQ(windows_texture_for(&w, 9, x, z, 1).level, GROUND_LOW_LEVEL);
    // A node far from the camera is never in a window.
    EXPECT_EQ(windows_texture_for(&w, 9, 10, 10, 1).level, GROUND_LOW_LEVEL);
}

TEST(TerrainWindows, ACameraAtTheEdgesPutsTheWindowsAtTheEdges)
{
    GroundWindows w;
    windows_init(&w, 9, 0);
    windows_follow(&w, 0, 0);
    for (const GroundLevel &l : w.levels) {
        EXPECT_EQ(l.origin[0], 0);
        EXPECT_EQ(l.origin[1], 0);
    }
    windows_follow(&w, 5000, 5000);
    for (int level = 0; level < GROUND_LEVELS; level++)
        EXPECT_EQ(w.levels[level].origin[0], (1 << (9 - level)) - 4) << level;
    // A field smaller than a low-detail texture has one, and windows no wider than it.
    windows_init(&w, 3, 0);
    EXPECT_EQ(w.low.size(), 1u);
    EXPECT_EQ(w.low_entries, 8);
    EXPECT_EQ(w.levels[2].span, 2);
    EXPECT_FALSE(w.levels[4].used);
}

// ---------------------------------------------------------------------------
// Decal index

Decal decal(float x, float z, float angle, float size, float aspect)
{
    Decal d = {};
    d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
    d.sine = sinf(angle), d.cosine = cosf(angle);
    d.texture = "@t.png";
    return d;
}

TEST(TerrainDecalIndex, DecalsSitInTheBucketsTheyOverlapAndNowhereOutsideTheField)
{
    const float extent = 800; // buckets of 100
    std::vector<Decal> decals = {
        decal(50, 50, 0, 10, 1),          // bucket (0, 0) only
        decal(100, 100, 0, 10, 1),        // the corner of four buckets
        decal(350, 50, 0.785398f, 40, 4), // long, turned: across buckets 2..4 of row 0 and 1
        decal(-500, 300, 0, 10, 1),       // outside the field
        decal(50, 50, 0, 10, 1),          // not drawn (texture missing)
    };
    std::vector<bool> drawn = {true, true, true, true, false};
    DecalIndex index;
    decal_index_rebuild(&index, decals, drawn, extent);
    auto bucket = [&](int bx, int bz) { return index.buckets[bz * DECAL_BUCKETS + bx]; };
    EXPECT_EQ(bucket(0, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(bucket(1, 1), (std::vector<int>{1}));
    for (const std::vector<int> &b : index.buckets)
        EXPECT_TRUE(std::find(b.begin(), b.end(), 3) == b.end());

    // A turned strip 10 ft wide running south-east: exact overlap, not its box.
    Decal turned = decal(400, 400, 0.785398f, 100, 0.1f);
    EXPECT_TRUE(decal_overlaps(turned, 380, 380, 420, 420));
    EXPECT_TRUE(decal_overlaps(turned, 430, 430, 440, 440));  // along the strip
    EXPECT_FALSE(decal_overlaps(turned, 430, 365, 440, 375)); // inside the box, off the strip

    std::vector<int> near;
    decal_index_query(&index, 0, 0, 150, 150, &near);
    EXPECT_EQ(near, (std::vector<int>{0, 1})); // each once, in order
    decal_index_query(&index, -100, -100, -50, -50, &near);
    EXPECT_TRUE(near.empty());

    // The editor's operations: remove decal 0, renumber, insert a new one.
    decal_index_remove(&index, 0);
    decal_index_renumber(&index, 0);
    EXPECT_EQ(bucket(0, 0), (std::vector<int>{0})); // the old decal 1
    decal_index_insert(&index, decal(790, 790, 0, 4, 1), 4);
    EXPECT_EQ(bucket(7, 7), (std::vector<int>{4}));
}

// ---------------------------------------------------------------------------
// Software composition

// A square RGBA picture and its mip chain, every level one colour except a border
// of another colour on the base level.
std::vector<uint8_t> chain(int size, const uint8_t fill[4], const uint8_t border[4])
{
    std::vector<uint8_t> out;
    for (int s = size, level = 0; s >= 1; s /= 2, level++) {
        for (int y = 0; y < s; y++) {
            for (int x = 0; x < s; x++) {
                bool edge =
                    level == 0 && (x < s / 16 || y < s / 16 || x >= s - s / 16 || y >= s - s / 16);
                const uint8_t *c = edge ? border : fill;
                out.insert(out.end(), c, c + 4);
            }
        }
    }
    return out;
}

struct SoftFixture : testing::Test {
    Terrain t = test_terrain(6, 1.0f, [](int, int) { return 0.0; });
    std::vector<uint8_t> red, blue, mark;
    SoftGround g{};
    DecalIndex index{};

    void SetUp() override
    {
        const uint8_t r[4] = {200, 40, 40, 255}, b[4] = {40, 40, 200, 255}, k[4] = {0, 0, 0, 255};
        const uint8_t white_half[4] = {255, 255, 255, 128};
        red = chain(64, r, k);
        blue = chain(64, b, k);
        mark = chain(16, white_half, white_half);
        t.tile_count = 2;
        t.tiles.resize(2);
        // Tile type 1 on the western half (x < 64 entries).
        for (int z = 0; z < 64; z++)
            for (int x = 0; x < 32; x++)
                t.tile_map[(size_t)z * 64 + x] = 1;
        // Shading at half intensity: 64 stands for a quarter light, 128 for full.
        t.shading.assign((size_t)t.grid_size * t.grid_size * 3, 128);
        g.terrain = &t;
        g.tiles = {{red.data(), 64, 64}, {blue.data(), 64, 64}};
        g.index = &index;
    }
    void add_decal(const Decal &d)
    {
        t.decals.push_back(d);
        g.decals.push_back({mark.data(), 16, 16});
        std::vector<bool> drawn(t.decals.size(), true);
        decal_index_rebuild(&index, t.decals, drawn, t.extent);
    }
    std::vector<uint8_t> compose(int x0, int z0, int entries, int dim)
    {
        std::vector<uint8_t> rgb((size_t)dim * dim * 3, 0);
        soft_compose(g, x0, z0, entries, dim, rgb.data());
        return rgb;
    }
};

TEST_F(SoftFixture, EachEntryShowsTheMiddleOfItsGroundTextureDoubledByTheShading)
{
    // 32 entries across x 16..47: blue west of entry 32, red east; 128 px.
    std::vector<uint8_t> rgb = compose(16, 0, 32, 128);
    for (int py = 0; py < 128; py++) {
        for (int px = 0; px < 128; px++) {
            const uint8_t *p = &rgb[((size_t)py * 128 + px) * 3];
            // The border of the ground textures never shows, and full shading
            // (128 at half intensity) gives the texture's own colour.
            bool west = px < 64;
            ASSERT_NEAR(p[0], west ? 40 : 200, 1) << px << "," << py;
            ASSERT_NEAR(p[2], west ? 200 : 40, 1) << px << "," << py;
        }
    }
    // A quarter light (64) halves it.
    std::fill(t.shading.begin(), t.shading.end(), 64);
    rgb = compose(40, 8, 8, 64);
    EXPECT_EQ(rgb[0], 100);
}

TEST_F(SoftFixture, DecalsBlendByTheirAlphaWithNorthUp)
{
    // A 4 ft square decal in the north-east corner of a 16 x 16 entry square
    // (32 ft): north is up, so it lands in the last rows (the texture's top),
    // at the right.
    add_decal(decal(40 * 2 + 28, 0 * 2 + 4, 0, 4, 1));
    std::vector<uint8_t> rgb = compose(40, 0, 16, 128);
    auto at = [&](int px, int py) { return &rgb[((size_t)py * 128 + px) * 3]; };
    // Red (200, 40, 40) halfway to white (alpha 128).
    const uint8_t *inside = at(112, 112);
    EXPECT_NEAR(inside[0], 228, 2);
    EXPECT_NEAR(inside[1], 148, 2);
    EXPECT_NEAR(at(112, 10)[1], 40, 1); // the southern end is untouched
    EXPECT_NEAR(at(10, 112)[1], 40, 1); // and so is the west
}

TEST_F(SoftFixture, DecalsOutsideTheSquareHugeOrDegenerateDrawSafely)
{
    add_decal(decal(-4000, -4000, 0.3f, 10, 1)); // off the field
    add_decal(decal(50, 50, 1.0f, 1e30f, 1));    // covering everything
    add_decal(decal(60, 60, 0.2f, 1e-12f, 5));   // nothing at all
    add_decal(decal(70, 70, 0.5f, 3, -2));       // negative aspect: mirrored
    add_decal(decal(64, 64, 0.1f, 0.01f, 1));    // smaller than a pixel
    std::vector<uint8_t> rgb = compose(16, 16, 32, 64);
    // The covering decal tints every pixel towards white.
    for (size_t i = 0; i < rgb.size(); i += 3)
        EXPECT_GT(rgb[i + 1], 40);
}

TEST(TerrainSoft, MipLevelsAreChosenAsTheDriverChoosesNearestLevels)
{
    EXPECT_EQ(soft_mip_level(64, 64, 7), 0);
    EXPECT_EQ(soft_mip_level(64, 90, 7), 0); // magnified
    EXPECT_EQ(soft_mip_level(90, 64, 7), 0); // lambda 0.49
    EXPECT_EQ(soft_mip_level(128, 64, 7), 1);
    EXPECT_EQ(soft_mip_level(1024, 1, 7), 6); // the smallest level there is
    const uint8_t grey[3] = {10, 20, 30};
    std::vector<uint8_t> rgb(4 * 4 * 3), half(2 * 2 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3)
        memcpy(&rgb[i], grey, 3);
    rgb[0] = 50; // one pixel brighter: its block's mean rises by 10
    soft_halve(rgb.data(), 4, half.data());
    EXPECT_EQ(half[0], 20);
    EXPECT_EQ(half[3], 10);
}

} // namespace
