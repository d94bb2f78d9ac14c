// The ground's quadtree: for cameras anywhere on and off the field the fans cover
// the field exactly once and every edge inside it is shared by two triangles with
// the same two vertices (no T-junction, so no crack); split radii built in slices
// equal those built at once; the texture windows follow the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

#include "render/terrain_lod.h"
#include "tests/sim/test_terrain.h"

namespace
{

// Gentle rolling ground with one patch of sharp ridges: the nodes round the patch
// split deep while their neighbours stay coarse.
Terrain bumpy_terrain(int n, float cell)
{
    return test_terrain(n, cell, [](int i, int j) {
        bool patch = i > 60 && i < 90 && j > 20 && j < 40;
        return 2 * sin(i * 0.05) * cos(j * 0.04) + (patch ? 0.5 * ((i + j) % 2) : 0);
    });
}

struct MeshCheck {
    long triangles = 0;
    double area = 0;
    int wrong_winding = 0;
    int unmatched_inner_edges = 0;
    int overused_edges = 0;
};

// Splits the fans into triangles and checks how their edges pair up.
MeshCheck check_mesh(const TerrainLod &lod, const LodFans &fans)
{
    MeshCheck m;
    int n = lod.samples;
    std::vector<int64_t> edges; // directed edges, (from << 32) | to
    for (const LodFan &f : fans.fans) {
        const int32_t *s = &fans.samples[f.first];
        for (int k = 1; k + 1 < f.count; k++) {
            int v[3] = {s[0], s[k], s[k + 1]};
            double x[3], z[3];
            for (int c = 0; c < 3; c++)
                x[c] = v[c] % n, z[c] = v[c] / n;
            double signed_area =
                ((x[1] - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (z[1] - z[0])) / 2;
            if (signed_area >= 0)
                m.wrong_winding++;
            m.area += fabs(signed_area);
            m.triangles++;
            for (int c = 0; c < 3; c++)
                edges.push_back((int64_t)v[c] << 32 | v[(c + 1) % 3]);
        }
    }
    std::sort(edges.begin(), edges.end());
    for (size_t e = 0; e < edges.size(); e++) {
        if (e > 0 && edges[e] == edges[e - 1]) {
            m.overused_edges++;
            continue;
        }
        int from = (int)(edges[e] >> 32), to = (int)(edges[e] & 0xffffffff);
        if (std::binary_search(edges.begin(), edges.end(), (int64_t)to << 32 | from))
            continue;
        int x0 = from % n, z0 = from / n, x1 = to % n, z1 = to / n;
        bool on_border =
            (x0 == x1 && (x0 == 0 || x0 == n - 1)) || (z0 == z1 && (z0 == 0 || z0 == n - 1));
        if (!on_border)
            m.unmatched_inner_edges++;
    }
    return m;
}

TEST(TerrainLod, FansCoverTheFieldWithoutCracksFromAnyCamera)
{
    struct Case {
        int n;
        float tolerance;
    };
    // 0.125 / 50 is the default detail; 125000 stands for detail 0 (size alone).
    const Case cases[] = {{6, 0.0025f}, {7, 0.0025f}, {7, 0.0005f}, {6, 125000.0f}, {2, 0.01f}};
    std::mt19937 random(7);
    for (const Case &c : cases) {
        Terrain t = bumpy_terrain(c.n, 1.5f);
        TerrainLod lod{};
        lod_init(&lod, &t, c.tolerance);
        std::uniform_real_distribution<float> where(-0.3f * t.extent, 1.3f * t.extent);
        for (int trial = 0; trial < 40; trial++) {
            float eye[3] = {where(random), 5, where(random)}, none[3] = {0, 0, 0};
            SCOPED_TRACE(testing::Message() << "n " << c.n << " tolerance " << c.tolerance
                                            << " eye " << eye[0] << "," << eye[2]);
            lod_set_camera(&lod, eye, none);
            lod_build_active(&lod);
            LodFans fans;
            lod_collect_fans(&lod, &fans);
            MeshCheck m = check_mesh(lod, fans);
            EXPECT_EQ(m.unmatched_inner_edges, 0);
            EXPECT_EQ(m.overused_edges, 0);
            EXPECT_EQ(m.wrong_winding, 0);
            double side = lod.samples - 1;
            EXPECT_DOUBLE_EQ(m.area, side * side);
        }
        lod_free(&lod);
    }
}

TEST(TerrainLod, ActiveNodesNearTheCameraAreFineAndNeighboursDifferByOneDepth)
{
    Terrain t = bumpy_terrain(7, 1.0f);
    TerrainLod lod{};
    lod_init(&lod, &t, 0.0025f);
    float eye[3] = {100.3f, 3, 57.9f}, none[3] = {0, 0, 0};
    lod_set_camera(&lod, eye, none);
    lod_build_active(&lod);
    // The finest node under the camera is active, and so is the whole 4 x 4 window
    // of level-0 textures round it.
    int cx = (int)(eye[0] / 2), cz = (int)(eye[2] / 2);
    EXPECT_TRUE(lod_is_active(&lod, 7, cx, cz));
    int ox = lod_window_origin(100, 0, 7), oz = lod_window_origin(57, 0, 7);
    for (int z = oz; z < oz + 4; z++)
        for (int x = ox; x < ox + 4; x++)
            EXPECT_TRUE(lod_is_active(&lod, 7, x, z)) << x << "," << z;
    // The node across each edge of an active node is active itself or lies in an
    // active node one depth coarser: neighbours never differ by more than a depth.
    for (int d = 2; d <= 7; d++) {
        for (int z = 0; z < 1 << d; z++) {
            for (int x = 0; x < 1 << d; x++) {
                if (!lod_is_active(&lod, d, x, z))
                    continue;
                const int across[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto &a : across) {
                    int nx = x + a[0], nz = z + a[1];
                    if (nx < 0 || nz < 0 || nx >= 1 << d || nz >= 1 << d)
                        continue;
                    EXPECT_TRUE(lod_is_active(&lod, d - 1, nx >> 1, nz >> 1))
                        << "depth " << d << " node " << x << "," << z;
                }
            }
        }
    }
    lod_free(&lod);
}

TEST(TerrainLod, NodesBehindTheCameraAreLeftOut)
{
    Terrain t = bumpy_terrain(6, 1.0f);
    TerrainLod lod{};
    lod_init(&lod, &t, 0.0025f);
    float eye[3] = {128, 20, 128}, none[3] = {0, 0, 0}, east[3] = {1, 0, 0};
    lod_set_camera(&lod, eye, none);
    lod_build_active(&lod);
    LodFans all, ahead;
    lod_collect_fans(&lod, &all);
    lod_set_camera(&lod, eye, east);
    lod_collect_fans(&lod, &ahead);
    EXPECT_LT(ahead.fans.size(), all.fans.size());
    for (const LodFan &f : ahead.fans) {
        float size = t.extent / (1 << f.depth);
        EXPECT_GE((f.x + 1) * size, eye[0]) << "a node wholly west of the eye was drawn";
    }
    lod_free(&lod);
}

TEST(TerrainLod, SplitRadiiBuiltInSlicesEqualOneBuildAndStartOverWhenTheGroundChanges)
{
    Terrain t = bumpy_terrain(6, 1.0f);
    TerrainLod whole{}, sliced{};
    lod_init(&whole, &t, 0.0025f);
    lod_init(&sliced, &t, 0.0025f);

    t.heights[(size_t)40 * t.grid_size + 70] += 9;
    t.modification_count++;
    lod_rebuild_split_radii(&whole, -1);
    int calls = 1;
    bool changed_midway = false;
    while (!lod_rebuild_split_radii(&sliced, 8000) || sliced.built_for != t.modification_count) {
        calls++;
        if (calls == 20 && !changed_midway) {
            // A second change while the rebuild runs: it finishes, and another
            // follows it from the changed ground.
            t.heights[(size_t)3 * t.grid_size + 5] -= 4;
            t.modification_count++;
            changed_midway = true;
        }
    }
    ASSERT_TRUE(changed_midway);
    lod_rebuild_split_radii(&whole, -1);
    EXPECT_GT(calls, 40);
    EXPECT_EQ(sliced.built_for, t.modification_count);
    EXPECT_EQ(whole.split[whole.live], sliced.split[sliced.live]);
    // Up to date: nothing to do.
    EXPECT_TRUE(lod_rebuild_split_radii(&sliced, 0));

    // The raised sample makes the nodes round it split farther out.
    Terrain flat = test_terrain(6, 1.0f, [](int, int) { return 0.0; });
    TerrainLod smooth{};
    lod_init(&smooth, &flat, 0.0025f);
    int finest = lod_node_index(6, 35, 20);
    EXPECT_GT(whole.split[whole.live][finest], smooth.split[smooth.live][finest] * 100);
    // On flat ground a finest node's radius is its half-diagonal.
    EXPECT_FLOAT_EQ(smooth.split[smooth.live][lod_node_index(6, 10, 10)], 2.0f);
    lod_free(&whole);
    lod_free(&sliced);
    lod_free(&smooth);
}

TEST(TerrainLod, WindowOriginsKeepTheCameraInTheMiddleTexturesAndStayOnTheField)
{
    const int n = 9;
    for (int level = 0; level <= 5; level++) {
        int size = 2 << level; // cells per texture
        int last = (1 << (n - level)) - 4;
        EXPECT_EQ(lod_window_origin(0, level, n), 0);
        EXPECT_EQ(lod_window_origin(-500, level, n), 0);
        EXPECT_EQ(lod_window_origin(5000, level, n), last);
        for (int p = 3 * size; p < 1024 - 3 * size; p += 7) {
            int o = lod_window_origin(p, level, n), texture = p / size;
            EXPECT_TRUE(texture == o + 1 || texture == o + 2) << "level " << level << " p " << p;
        }
    }
}

} // namespace
