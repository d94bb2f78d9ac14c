// Hostile track files, kept as regression inputs under tests/fuzz/regressions/ or
// made here: physical values no ground or object can have, lines and files without
// end, a height field header claiming more samples than its file holds, and a
// flood of decals.
#include <gtest/gtest.h>

#include <string>

#include "core/budgets.h"
#include "core/datafile.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/hostile_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"

namespace
{

std::string regression(const char *harness, const char *name)
{
    std::string bytes = read_file(std::string(RUTTMOOR_SOURCE_DIR) + "/tests/fuzz/regressions/" +
                                  harness + "/" + name);
    EXPECT_FALSE(bytes.empty()) << harness << "/" << name;
    return bytes;
}

class HostileTrack : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        std::string hf = "1 32.0 0.0 8.0\n:" + std::string(50, '\0');
        put("terrain.hf", hf);
        put("shadingx2.ppm", "P6\n5 5\n255\n" + std::string(75, '\100'));
        put("tileinfo", "addtile\n");
        put("tilemap", std::string(4, '\0'));
    }
    void TearDown() override
    {
        free_track();
        EXPECT_EQ(shape_cache_count(), 0);
        TempHomeTest::TearDown();
    }
    void put(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(write_bytes(data + "t/" + name, bytes));
    }
};

} // namespace

TEST_F(HostileTrack, ShapesThePhysicsCannotTakeAreRefused)
{
    struct Case {
        const char *file;
        const char *logged;
    } cases[] = {
        {"radius_100000", "radius 100000 out of range"},
        {"radius_4097", "radius 4097 out of range"},
        {"radius_2p32", "radius 4.29497e+09 out of range"},
        {"centre_65536", "centre x 65536 out of range"},
        {"startgate_friction_negative_springs", "friction 20000 out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        ASSERT_TRUE(write_bytes(data + "bad.shp", regression("shape", c.file)));
        EXPECT_EQ(shape_load("@bad.shp"), nullptr);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(log.contains("Bad shape file @bad.shp"));
    }
    // The limits themselves are still a shape.
    ASSERT_TRUE(write_bytes(data + "edge.shp", "1\n256 -256 0\n64 10 100000000 10000000\n"));
    Shape *edge = shape_load("@edge.shp");
    EXPECT_NE(edge, nullptr);
    shape_free(edge);
}

TEST_F(HostileTrack, AbsurdTileValuesAreIgnoredWithAWarning)
{
    // roll_resist 2^31 - 1, friction 20000, erode_radius 1e9, roost count 1e12.
    LogCapture log;
    put("tileinfo", regression("tiles", "roll_resist_int_max"));
    Terrain *t = load_terrain("t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->tile_count, 1);
    const TileType &tile = t->tiles[0];
    // The defaults: rolling resistance (5, 15) at 1 ft/s, friction 1, bump radius 4.
    EXPECT_EQ(tile.roll_resist_count, 1);
    EXPECT_EQ(tile.roll_resist[0].light, 5);
    EXPECT_EQ(tile.roll_resist[0].full, 15);
    EXPECT_EQ(tile.friction_count, 1);
    EXPECT_EQ(tile.friction[0].mu, 1);
    EXPECT_EQ(tile.erosion.radius, 4);
    for (const char *text : {"roll_resist 2.14748e+09 out of range", "friction 20000 out of range",
                             "erode_radius 1e+09 out of range", "count 1e+12 out of range"})
        EXPECT_TRUE(log.contains(std::string("tileinfo warning: ") + text)) << text;
    free_terrain(t);
}

TEST_F(HostileTrack, LinesAndFilesWithoutEndStopTheReader)
{
    LogCapture log;
    // tileinfo: a 20000-byte line, then a statement that is no longer read.
    put("tileinfo", regression("tiles", "long_line"));
    Terrain *t = load_terrain("t");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(log.contains("tileinfo warning: line longer than 4096 bytes"));
    EXPECT_TRUE(log.contains("no tile types, using the defaults"));
    free_terrain(t);

    // cameras: 1.2 MB of newlines before a camera; reading ends after the first MiB.
    put("tileinfo", "addtile\n");
    // (The harness's input holds four empty files before the cameras file.)
    put("cameras", regression("track", "cameras_newline_flood").substr(4 * 4));
    log.clear();
    ASSERT_EQ(load_track("t"), 1);
    EXPECT_EQ(track().cameras.size(), 0u);
    EXPECT_TRUE(log.contains("'cameras' is longer than 1048576 bytes"));
}

TEST_F(HostileTrack, HeightFieldClaimingMoreSamplesThanItHoldsAllocatesNothing)
{
    // k = 12 (8193 x 8193 samples, a quarter of a gigabyte of heights) and none.
    LogCapture log;
    put("terrain.hf", regression("terrain", "hf_k12_no_samples"));
    alloc_watch_reset();
    EXPECT_EQ(load_terrain("t"), nullptr);
    EXPECT_LT(alloc_watch_largest(), 1u << 20);
    EXPECT_EQ(log.text(), "Error reading heights\n");
}

TEST_F(HostileTrack, ADecalFloodKeepsTheFirstDecalsUpToTheLimit)
{
    // 20 million decal lines (520 MB) in about a megabyte of gzip.
    std::string line = "[ 10 10 ] 0.5 4 1 dirt.png\n";
    std::string flood = gzip_repeated(line, 20000000);
    EXPECT_LT(flood.size(), 4u << 20);
    put("decals.gz", flood);
    peak_memory_reset();
    LogCapture log;
    Terrain *t = load_terrain("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->decals.size(), (size_t)TERRAIN_MAX_DECALS);
    EXPECT_FLOAT_EQ(t->decals.back().size, 4);
    EXPECT_TRUE(log.contains("decals' holds more than 65536 decals; the rest are left out"))
        << log.text();
    EXPECT_LT(peak_memory_mb(), 100 + SANITIZER_QUARANTINE_MB);
    free_terrain(t);
}
