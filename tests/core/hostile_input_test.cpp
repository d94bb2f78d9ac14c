// Hostile input to the data-file layer and the pixel readers, each case kept as a
// regression input under tests/fuzz/regressions/: names that lead out of the data
// folders, lines and numbers without end, and headers claiming more than the file
// holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/discovery.h"
#include "core/image.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace
{

std::string regression(const char *harness, const char *name)
{
    std::string bytes = read_file(std::string(RUTTMOOR_SOURCE_DIR) + "/tests/fuzz/regressions/" +
                                  harness + "/" + name);
    EXPECT_FALSE(bytes.empty()) << harness << "/" << name;
    return bytes;
}

class HostileInput : public TempHomeTest
{
};

} // namespace

TEST_F(HostileInput, ArchiveMembersLeadingOutOfTheDataFoldersAreNotListed)
{
    LogCapture log;
    // ../escape.series, /abs/desc, ok/desc ("Fine\n"), a/../../b/terrain.hf
    ASSERT_TRUE(write_bytes(data + "hostile.saf", regression("archive", "member_names_outside")));
    const std::vector<std::string> &names = data_list_files();
    for (const std::string &name : names)
        EXPECT_TRUE(data_name_safe(name.c_str())) << name;
    EXPECT_EQ(std::count(names.begin(), names.end(), "ok/desc"), 1);
    // The members after a refused one still start where they should.
    EXPECT_EQ(read_data("@ok/desc"), "Fine\n");
    for (const char *refused :
         {"'../escape.series' refused", "'/abs/desc' refused", "'a/../../b/terrain.hf' refused"})
        EXPECT_TRUE(log.contains(refused)) << refused;
    // The archives the fuzzer found: "t/d/.." among good members, and a name with
    // zero bytes in it (which would cut it short wherever it is used as text).
    for (const char *found : {"crash-528747f19d02f3dd6307bdf076428a29d9319acd",
                              "crash-5f0b8ae33f039d80fa950300da39f7e5fcd9ce4c"}) {
        SCOPED_TRACE(found);
        data_reset();
        ASSERT_TRUE(write_bytes(data + "hostile.saf", regression("archive", found)));
        for (const std::string &name : data_list_files()) {
            EXPECT_TRUE(data_name_safe(name.c_str())) << name;
            EXPECT_EQ(name.find('\0'), std::string::npos);
        }
    }
}

TEST_F(HostileInput, DataNamesWithAParentComponentAreRefused)
{
    struct Case {
        const char *name;
        bool safe;
    } cases[] = {
        {"fernbottom/desc", true}, {"a..b/..c/d..", true}, {"..", false},
        {"../x", false},           {"a/../b", false},      {"a/..", false},
        {"a\\..\\b", false},       {"/etc/x", false},      {"\\x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(data_name_safe(c.name), c.safe) << c.name;

    LogCapture log;
    std::string outside = root + "/outside.txt";
    EXPECT_EQ(data_open("@../../outside.txt", "wb"), nullptr);
    EXPECT_EQ(data_open("@a/../../../outside.txt", "rb"), nullptr);
    ASSERT_TRUE(write_bytes(home + "inside.txt", "x"));
    EXPECT_FALSE(data_rename("@inside.txt", "@../../outside.txt"));
    EXPECT_FALSE(data_remove("@../inside.txt"));
    EXPECT_FALSE(file_exists(outside));
    EXPECT_TRUE(file_exists(home + "inside.txt"));
    EXPECT_TRUE(log.contains("Refused data name '@../../outside.txt'"));
}

TEST_F(HostileInput, TrackNamesStopAtTheirLengthLimit)
{
    // 70000 bytes of name: discovery reads what a menu can show and no more.
    ASSERT_TRUE(write_bytes(data + "t/terrain.hf", "1 1 0 1\n"));
    ASSERT_TRUE(write_bytes(data + "t/desc", regression("desc", "long_first_line")));
    std::vector<TrackEntry> tracks;
    discover_tracks(&tracks);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].display_name, std::string(255, 'N'));
}

TEST_F(HostileInput, ImageHeadersClaimingMoreThanTheFileHoldsAllocateNothing)
{
    // The first byte of a regression input picks the reader in the harness.
    for (const char *name : {"ppm_header_huge", "pgm_header_huge"}) {
        SCOPED_TRACE(name);
        std::string bytes = regression("image", name);
        ASSERT_TRUE(write_bytes(data + "img", bytes.substr(1)));
        DataFile *f = data_open((data + "img").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        alloc_watch_reset();
        bool ok;
        if (bytes[0] == 0) {
            char magic[16];
            ImageChain image;
            ok = read_image_magic(f, magic) && read_ppm(f, magic, &image);
        } else {
            GreyImage image;
            ok = read_pgm(f, &image);
        }
        data_close(f);
        EXPECT_FALSE(ok);
        EXPECT_NE(image_error_text()[0], 0);
        EXPECT_LT(alloc_watch_largest(), 1u << 20);
    }
}

TEST_F(HostileInput, EndlessDigitsEndTheReadEarly)
{
    // A P2 body of 200000 digits: the first sample already has too many.
    std::string bytes = regression("image", "pgm_endless_digits");
    ASSERT_TRUE(write_bytes(data + "img", bytes.substr(1)));
    DataFile *f = data_open((data + "img").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    GreyImage image;
    EXPECT_FALSE(read_pgm(f, &image));
    EXPECT_STREQ(image_error_text(), "Short PGM pixel data");
    EXPECT_LT(data_tell(f), 100);
    data_close(f);

    // The formatted reader takes no number longer than 4096 bytes at once.
    ASSERT_TRUE(write_bytes(data + "digits", std::string(100000, '3')));
    f = data_open((data + "digits").c_str(), "rb");
    float v;
    EXPECT_EQ(data_scanf(f, "%f", &v), 1);
    EXPECT_EQ(data_tell(f), 4096);
    data_close(f);
}

TEST_F(HostileInput, LinesAreReadUpToTheirLimit)
{
    ASSERT_TRUE(write_bytes(data + "lines", "short\r\n" + std::string(50, 'x') + "\nlast"));
    DataFile *f = data_open((data + "lines").c_str(), "rb");
    std::string line;
    EXPECT_EQ(data_read_line(f, &line, 20), DATA_LINE_OK);
    EXPECT_EQ(line, "short");
    EXPECT_EQ(data_read_line(f, &line, 20), DATA_LINE_LONG);
    EXPECT_EQ(line, std::string(20, 'x'));
    EXPECT_EQ(data_tell(f), 7 + 20);
    data_close(f);

    f = data_open((data + "lines").c_str(), "rb");
    data_read_line(f, &line, 20);
    data_read_line(f, &line, 100);
    EXPECT_EQ(data_read_line(f, &line, 100), DATA_LINE_OK);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(data_read_line(f, &line, 100), DATA_LINE_END);
    data_close(f);
}
