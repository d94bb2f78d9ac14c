// The scene's objects without a window: billboard ordering and regrouping, the
// flaggers' choices, the lens-flare test's arithmetic, the ghost fade, statues
// turned to the viewer, and every picture our tracks name being in the game data.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "core/datafile.h"
#include "core/image.h"
#include "render/billboards.h"
#include "render/lens_flares.h"
#include "render/scene_racers.h"
#include "render/statues.h"
#include "render/view_volume.h"
#include "tests/support/temp_home.h"
#include "track/gates.h"
#include "track/track.h"

namespace
{

TEST(Billboards, DepthKeysSortFarthestFirstAndStably)
{
    // Keys: 2^24 at depth 0, 1024 per foot; far below and far above clamp.
    EXPECT_EQ(billboard_depth_key(0), 16777216u);
    EXPECT_EQ(billboard_depth_key(1.5), 16777216u + 1536u);
    EXPECT_EQ(billboard_depth_key(-1e9), 0u);
    EXPECT_EQ(billboard_depth_key(1e9), 4294967295u);

    std::mt19937 gen(5);
    std::vector<uint32_t> keys(3000);
    for (uint32_t &k : keys)
        k = gen() % 5000; // many equal keys: the order among them must be kept
    std::vector<int> list, scratch;
    for (int i = 0; i < (int)keys.size(); i++)
        list.push_back(i);
    std::vector<int> expected = list;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return keys[a] < keys[b]; });
    radix_sort_billboards(&list, keys.data(), &scratch);
    EXPECT_EQ(list, expected);
}

// Billboards side by side across the view at increasing depth: index i at x = xs[i],
// one foot wide, all 10 ft in front of the eye.
std::vector<BillboardSpan> row(const std::vector<float> &xs, const std::vector<unsigned> &tex)
{
    std::vector<BillboardSpan> spans;
    for (size_t i = 0; i < xs.size(); i++) {
        BillboardSpan s;
        s.texture = tex[i];
        // Looking along -z; the right vector is +x.
        s.left[0] = xs[i] - 0.5f;
        s.left[1] = -10;
        s.right[0] = xs[i] + 0.5f;
        s.right[1] = -10;
        spans.push_back(s);
    }
    return spans;
}

TEST(Billboards, RegroupingMovesOnlyWhatNothingBetweenCovers)
{
    struct Case {
        const char *what;
        std::vector<float> xs;
        std::vector<unsigned> textures;
        int lookahead;
        std::vector<int> expected;
    } cases[] = {
        {"apart: the second tree joins the first", {0, 5, 10}, {1, 2, 1}, 4, {0, 2, 1}},
        {"the bush between overlaps the moved tree", {0, 9.8f, 10}, {1, 2, 1}, 4, {0, 1, 2}},
        {"beyond the look-ahead", {0, 5, 10, 15}, {1, 2, 3, 1}, 3, {0, 1, 2, 3}},
        {"look-ahead 1 keeps depth order", {0, 5, 10}, {1, 2, 1}, 1, {0, 1, 2}},
        {"already together", {0, 5, 10}, {1, 1, 2}, 4, {0, 1, 2}},
        {"two groups", {0, 3, 6, 9, 12}, {1, 2, 1, 2, 1}, 8, {0, 2, 4, 1, 3}},
        // A look-ahead as large as an int reaches the end of the list like any other
        // beyond it, without running past the int's range.
        {"the largest look-ahead", {0, 3, 6, 9, 12}, {1, 2, 1, 2, 1}, INT_MAX, {0, 2, 4, 1, 3}},
    };
    for (const Case &c : cases) {
        std::vector<BillboardSpan> spans = row(c.xs, c.textures);
        std::vector<int> list;
        for (int i = 0; i < (int)spans.size(); i++)
            list.push_back(i);
        regroup_billboards(&list, spans.data(), c.lookahead);
        EXPECT_EQ(list, c.expected) << c.what;
    }
    // Overlap is symmetric in what it tests and needs both edges crossed.
    std::vector<BillboardSpan> s = row({0, 0.5f, 3}, {1, 1, 1});
    EXPECT_TRUE(billboards_overlap(s[0], s[1]));
    EXPECT_TRUE(billboards_overlap(s[1], s[0]));
    EXPECT_FALSE(billboards_overlap(s[0], s[2]));
}

TEST(Flaggers, WalkingLapAndCheckpointChoices)
{
    // Start at P = 10 s; the walk takes 8 s.
    struct Walk {
        double t;
        int texture;
        double progress;
    } walks[] = {{9, 0, 0},    {10.05, 0, 0}, {10.2, 1, 0}, {10.5, 2, 0},
                 {11.0, 3, 0}, {15, 3, 0.5},  {19, 4, 1},   {30, 4, 1}};
    for (const Walk &w : walks) {
        EXPECT_EQ(walking_flagger_texture(w.t, 10, 8), w.texture) << w.t;
        EXPECT_DOUBLE_EQ(walking_flagger_progress(w.t, 10, 8), w.progress) << w.t;
    }
    EXPECT_EQ(walking_flagger_progress(12, 10, 0), 1); // no walk time: already there

    // F = 3 gates on the first lap, N = 10 a lap; 4 laps, halfway on lap 2.
    struct Lap {
        int g, texture;
    } laps[] = {{0, 0}, {2, 0}, {12, 1}, {22, 2}, {32, 3}, {40, 3}};
    // g = 2: one lap done (n = 1) is not yet the halfway lap 2.
    for (const Lap &l : laps)
        EXPECT_EQ(lap_flagger_texture(l.g, 3, 10, 4, 2), l.texture) << l.g;
    EXPECT_EQ(lap_flagger_texture(0, 3, 10, 1, 1000000), 2); // a one-lap race: last lap at once

    // The next checkpoint: first-lap entries, then the normal lap round and round;
    // the timing-only flag is removed.
    const int32_t entries[] = {7, 8, TIMING_ONLY_FLAG + 9, 1, 2, 3};
    EXPECT_EQ(next_checkpoint(0, entries, 3, 3), 7);
    EXPECT_EQ(next_checkpoint(2, entries, 3, 3), 9);
    EXPECT_EQ(next_checkpoint(3, entries, 3, 3), 1);
    EXPECT_EQ(next_checkpoint(7, entries, 3, 3), 2);
    EXPECT_EQ(next_checkpoint(5, entries, 0, 0), -1);
}

TEST(LensFlares, ImagePointPixelDepthAndFade)
{
    const double h = 1, v = 0.75;
    double image[2];
    const double ahead[3] = {0.5, 0.25, -1};
    ASSERT_TRUE(flare_image_point(ahead, h, v, image));
    EXPECT_DOUBLE_EQ(image[0], 0.5);
    EXPECT_DOUBLE_EQ(image[1], 0.25);
    const double behind[3] = {0, 0, 1}, beside[3] = {2, 0, -1}, zero[3] = {0, 0, 0};
    EXPECT_FALSE(flare_image_point(behind, h, v, image));
    EXPECT_FALSE(flare_image_point(beside, h, v, image));
    EXPECT_FALSE(flare_image_point(zero, h, v, image));

    int x, y;
    const double centre[2] = {0, 0}, right_edge[2] = {1, 0}, corner[2] = {-1, -0.75};
    ASSERT_TRUE(flare_pixel(centre, h, v, 1024, 768, &x, &y));
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 384);
    // The right edge maps to x = width: outside, never read.
    EXPECT_FALSE(flare_pixel(right_edge, h, v, 1024, 768, &x, &y));
    ASSERT_TRUE(flare_pixel(corner, h, v, 1024, 768, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(flare_pixel(centre, h, v, 0, 0, &x, &y));

    EXPECT_NEAR(flare_linear_depth(0, 0.25, 5000), 0, 1e-9);
    EXPECT_NEAR(flare_linear_depth(1, 0.25, 5000), 1, 1e-9);

    // Half-way into the last 1/32 of the smaller half-extent: half brightness.
    const double e = std::min(h, v) / 32;
    const double half_in[2] = {h - e / 2, 0}, inside[2] = {0.2, 0.1}, low[2] = {0, -v + e / 4};
    EXPECT_NEAR(flare_edge_fade(half_in, h, v), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(flare_edge_fade(inside, h, v), 1);
    EXPECT_NEAR(flare_edge_fade(low, h, v), 0.25, 1e-9);
}

TEST(SceneRacers, GhostFadeAndStatuesTurnedToTheViewer)
{
    // Fade distance 10: invisible within 5 ft, opaque from 10 ft.
    EXPECT_EQ(ghost_fade(3, 10), 0);
    EXPECT_EQ(ghost_fade(5, 10), 0);
    EXPECT_FLOAT_EQ(ghost_fade(7.5, 10), 0.5f);
    EXPECT_EQ(ghost_fade(10, 10), 1);
    EXPECT_EQ(ghost_fade(40, 10), 1);
    EXPECT_EQ(ghost_fade(0, 0), 1); // no fade distance: no fading

    const float at[3] = {10, 2, 10};
    const double eye[3] = {13, 50, 14}; // 3 east, 4 south, far above
    float R[9];
    statue_facing(at, eye, R);
    // Rows: x = (0.8, 0, -0.6), y up, z = (0.6, 0, 0.8) pointing at the eye.
    const float expected[9] = {0.8f, 0, -0.6f, 0, 1, 0, 0.6f, 0, 0.8f};
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(R[k], expected[k], 1e-6) << k;
    const double above[3] = {10, 40, 10};
    statue_facing(at, above, R); // straight above: any heading, still upright
    EXPECT_NEAR(R[4], 1, 1e-6);
}

// The view volume of a camera at (10, 2, 30) looking north (-z) with a 90 degree
// vertical field of view on a 4:3 window: what is wholly outside a side is left
// out, what touches the view is kept.
TEST(ViewVolume, LeavesOutOnlyWhatLiesWhollyOutside)
{
    const double n = 0.5, f = 1000, t = 1, aspect = 4.0 / 3; // tan(45 degrees) = 1
    double P[16] = {};
    P[0] = 1 / (t * aspect);
    P[5] = 1 / t;
    P[10] = -(f + n) / (f - n);
    P[11] = -1;
    P[14] = -2 * f * n / (f - n);
    double M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, -2, -30, 1};
    const ViewVolume v = view_volume_of(P, M);
    ASSERT_TRUE(v.valid);
    struct Case {
        double x, y, z, r;
        bool seen;
    } cases[] = {
        {10, 2, 0, 1, true},     // straight ahead
        {10, 2, 40, 3, false},   // behind the eye
        {10, 2, 32, 3, true},    // behind, but reaching past the eye
        {-35, 2, 0, 2, false},   // 45 ft left at 30 ft ahead: beyond the left edge
        {-30, 2, 0, 2, true},    // its edge at 40 ft left: touches (half-width 40)
        {70, 2, 0, 11.5, false}, // 20 ft beyond the right edge: 12 ft off the side
        {70, 2, 0, 12.5, true},  // the same, reaching over it
        {10, 40, 0, 5, false},   // above the top (half-height 30)
        {10, -26, 0, 2, true},   // low, but inside
        {10, 2, -5000, 1, true}, // beyond the far plane: left to the fog
    };
    for (const Case &c : cases) {
        const double centre[3] = {c.x, c.y, c.z};
        EXPECT_EQ(view_volume_sees(v, centre, c.r), c.seen) << c.x << "," << c.y << "," << c.z;
    }
    // A matrix that makes no volume leaves nothing out.
    const double zero[16] = {};
    const ViewVolume none = view_volume_of(zero, M);
    EXPECT_FALSE(none.valid);
    const double behind[3] = {10, 2, 40};
    EXPECT_TRUE(view_volume_sees(none, behind, 1));
}

// Every picture our tracks' billboards, flaggers and flares name is in the built
// game data.
class TrackArt : public TempHomeTest, public ::testing::WithParamInterface<const char *>
{
};

bool data_has(const char *name)
{
    DataFile *f = data_open(name, "rb");
    if (f)
        data_close(f);
    return f != nullptr;
}

TEST_P(TrackArt, EveryNamedPictureExists)
{
    setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
    data_reset();
    gates_set_hooks(nullptr);
    ASSERT_EQ(load_track(GetParam()), 1);
    const Track &t = track();
    std::set<std::string> names;
    for (const Billboard &b : t.billboards)
        if (b.texture_name)
            names.insert(b.texture_name);
    const FlaggerSet &f = t.flaggers;
    ASSERT_TRUE(f.has_walking && f.has_lap);
    for (const char *n : f.walking.texture_names)
        names.insert(n ? n : "(none)");
    for (const char *n : f.lap.texture_names)
        names.insert(n ? n : "(none)");
    for (const CheckpointFlagger &c : f.checkpoint) {
        names.insert(c.idle_name ? c.idle_name : "(none)");
        names.insert(c.waving_name ? c.waving_name : "(none)");
    }
    ASSERT_FALSE(t.flares.empty());
    for (const Flare &fl : t.flares)
        for (int e = 0; e < fl.element_count; e++)
            names.insert(fl.elements[e].texture_name ? fl.elements[e].texture_name : "(none)");
    EXPECT_GE(names.size(), 15u);
    for (const std::string &n : names)
        EXPECT_TRUE(data_has(n.c_str())) << GetParam() << " names " << n;
    free_track();
}

INSTANTIATE_TEST_SUITE_P(OurTracks, TrackArt, ::testing::Values("fernbottom", "millbrook"));

// The cut-outs' smaller levels, as the game loads them, keep their shape: about the
// share of opaque texels the picture's mean alpha gives, few half-transparent ones
// (averaged alpha makes a far crowd one half-transparent pane), and transparent
// texels beside the cut-out coloured like it, so filtering mixes in no grey or white.
class SpriteLevels : public TempHomeTest
{
};

TEST_F(SpriteLevels, CutOutsStayCutOutsFarAway)
{
    setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
    data_reset();
    for (const char *name : {"@tree1.png", "@tree2.png", "@tree3.png", "@bush1.png", "@bush2.png",
                             "@crowd1.png", "@crowd2.png", "@flagger_wave.png"}) {
        SCOPED_TRACE(name);
        ImageChain image;
        ASSERT_TRUE(read_png_chain(name, &image));
        ASSERT_EQ(image.channels, 4);
        const uint8_t *level = image.pixels.data();
        double mean_alpha = 0;
        for (int i = 0; i < image.width * image.height; i++)
            mean_alpha += level[i * 4 + 3] / 255.0 / (image.width * image.height);
        for (int w = image.width, h = image.height, k = 0; std::min(w, h) >= 2;
             level += (size_t)w * h * 4, w /= 2, h /= 2, k++) {
            SCOPED_TRACE("level " + std::to_string(k));
            auto at = [&](int x, int y) { return level + ((size_t)y * w + x) * 4; };
            int opaque = 0, partial = 0, foreign = 0;
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    const uint8_t *p = at(x, y);
                    opaque += p[3] >= 128;
                    partial += p[3] >= 32 && p[3] < 224;
                    if (p[3] != 0)
                        continue;
                    // Beside the cut-out: within the colours of its visible neighbours.
                    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0}, seen = 0;
                    for (int dy = -1; dy <= 1; dy++) {
                        for (int dx = -1; dx <= 1; dx++) {
                            if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h ||
                                at(x + dx, y + dy)[3] == 0)
                                continue;
                            seen++;
                            for (int c = 0; c < 3; c++) {
                                lo[c] = std::min(lo[c], (int)at(x + dx, y + dy)[c]);
                                hi[c] = std::max(hi[c], (int)at(x + dx, y + dy)[c]);
                            }
                        }
                    }
                    for (int c = 0; seen && c < 3; c++)
                        foreign += p[c] + 2 < lo[c] || p[c] > hi[c] + 2;
                }
            }
            double n = (double)w * h;
            if (k > 0) {
                EXPECT_NEAR(opaque / n, mean_alpha, 0.1);
            }
            if (std::min(w, h) >= 8) {
                EXPECT_LT(partial / n, 0.25);
            }
            EXPECT_EQ(foreign, 0);
        }
    }
}

} // namespace
