/*
 * Checks track and demo discovery over folders under a temporary home. Tracks are folders holding
 * a terrain file, whether loose or packed in an archive. Each track is named by the first line of
 * its desc, or by the folder name when there is no desc, and the list is sorted ignoring case.
 * Demos are .qkdemo files under demos in both the data and home folders, named without their
 * folder or last extension.
 */
#include <gtest/gtest.h>

#include "core/discovery.h"
#include "tests/support/temp_home.h"

namespace
{

using Discovery = TempHomeTest;

TEST_F(Discovery, TracksAreNamedByTheirDescAndSortedIgnoringCase)
{
    ASSERT_TRUE(write_bytes(data + "zeta/terrain.hf", "x"));
    // Only the text before "\r\n" is used, giving "alpha Ridge".
    ASSERT_TRUE(write_bytes(data + "zeta/desc", "alpha Ridge\r\nsecond line"));
    ASSERT_TRUE(write_bytes(data + "nodesc/terrain.hf.gz", "x"));
    ASSERT_TRUE(write_bytes(data + "twin1/terrain.hf.scram", "x"));
    ASSERT_TRUE(write_bytes(data + "twin1/desc", "Twin"));
    ASSERT_TRUE(write_bytes(data + "twin2/terrain.hf.gz.scram", "x"));
    ASSERT_TRUE(write_bytes(data + "twin2/desc", "Twin\n"));
    // "terrain.hfx" is not a terrain name, so this folder is not listed. That leaves five tracks.
    ASSERT_TRUE(write_bytes(data + "nottrack/terrain.hfx", "x"));
    // A track packed in an archive is found like a loose one.
    ASSERT_TRUE(write_bytes(data + "pack.saf",
                            make_saf({{"packed/terrain.hf", "x"}, {"packed/desc", "Moor"}})));

    std::vector<TrackEntry> tracks;
    discover_tracks(&tracks);
    ASSERT_EQ(tracks.size(), 5u);
    // A case-sensitive order would put "Moor" first, because 'M' (77) sorts before 'a' (97).
    EXPECT_EQ(tracks[0].display_name, "alpha Ridge");
    EXPECT_EQ(tracks[0].directory, "zeta");
    EXPECT_EQ(tracks[1].display_name, "Moor");
    EXPECT_EQ(tracks[2].display_name, "nodesc");
    EXPECT_EQ(tracks[3].display_name, "Twin");
    EXPECT_EQ(tracks[4].display_name, "Twin");
}

TEST_F(Discovery, DemosAreNamedWithoutFolderAndLastExtension)
{
    ASSERT_TRUE(write_bytes(data + "demos/default.qkdemo", "x"));
    ASSERT_TRUE(write_bytes(data + "demos/race.final.qkdemo", "x"));
    // This demo sits outside a demos folder, so it is not listed.
    ASSERT_TRUE(write_bytes(data + "other/stray.qkdemo", "x"));
    ASSERT_TRUE(write_bytes(home + "demos/mine.qkdemo", "x"));

    std::vector<DemoEntry> demos;
    discover_demos(&demos);
    ASSERT_EQ(demos.size(), 3u);
    EXPECT_EQ(demos[0].path, "demos/default.qkdemo");
    EXPECT_EQ(demos[0].display_name, "default");
    EXPECT_EQ(demos[1].display_name, "mine");
    // Only the last extension is cut, so the inner dot stays.
    EXPECT_EQ(demos[2].display_name, "race.final");
}

} // namespace
