// Hostile input to the data-file layer and the pixel readers, each case kept as a
// regression input under tests/fuzz/regressions/ or made here: names that lead out
// of the data folders, lines and numbers without end, headers claiming more than
// the file holds, gzip members inflating to gigabytes and pictures far larger than
// their use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/budgets.h"
#include "core/datafile.h"
#include "core/discovery.h"
#include "core/image.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/hostile_files.h"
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

TEST_F(HostileInput, GzipMembersInflateNoFurtherThanTheBoundOfTheirKind)
{
    // A gigabyte of blanks in about a megabyte, under names of several kinds, loose
    // and in an archive.
    const std::string bomb = gzip_repeated(" ", (size_t)1 << 30);
    EXPECT_LT(bomb.size(), 2u << 20);
    ASSERT_TRUE(write_bytes(data + "bomb.vm.gz", bomb));
    ASSERT_TRUE(write_bytes(data + "pic.png.info.gz", bomb));
    ASSERT_TRUE(write_bytes(data + "t/decals.gz", bomb));
    ASSERT_TRUE(write_bytes(data + "packed.saf",
                            make_saf({{"a/rider.vm.gz", bomb}, {"a/odd.xyz.gz", bomb}})));
    const struct {
        const char *name;
        long long bound;
    } cases[] = {
        {"@bomb.vm", 16 << 20},    {"@pic.png.info", 64 << 10}, {"@t/decals", 16 << 20},
        {"@a/rider.vm", 16 << 20}, {"@a/odd.xyz", 64 << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DataFile *f = data_open(c.name, "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_LE(data_max_remaining(f), c.bound);
        long long total = 0;
        std::vector<char> buffer(1 << 16);
        for (size_t n; (n = data_read(f, buffer.data(), buffer.size())) > 0;)
            total += (long long)n;
        data_close(f);
        EXPECT_EQ(total, c.bound);
        EXPECT_TRUE(log.contains("inflates to more than " + std::to_string(c.bound) + " bytes"))
            << log.text();
    }

    // A texture's side file cut short: the picture still loads, with the side
    // file's first 64 kB as its options, and the reader stays small.
    ASSERT_TRUE(write_blank_png(data + "pic.png", 4, 4));
    peak_memory_reset();
    ImageChain image;
    ASSERT_TRUE(read_png_chain("@pic.png", &image));
    EXPECT_EQ(image.info, std::string(64 << 10, ' '));
    EXPECT_LT(peak_memory_mb(), 200 + SANITIZER_QUARANTINE_MB);
}

TEST_F(HostileInput, PicturesLargerThanTheirUseAllowsAreRefusedBeforeDecoding)
{
    // Tiny files for huge pictures: a blank 1-bit PNG, and V7 and PPM headers.
    ASSERT_TRUE(write_blank_png(data + "huge.png", 8193, 8190));
    ASSERT_TRUE(write_blank_png(data + "wide.png", TEXTURE_MAX_SIDE + 1, 1));
    ASSERT_TRUE(write_blank_png(data + "edge.png", TEXTURE_MAX_SIDE, 1));
    ASSERT_TRUE(write_bytes(data + "huge.v7", "V7 8193 8190\n"));
    ASSERT_TRUE(write_bytes(data + "huge.ppm", "P6 8193 8190 255\n"));
    ASSERT_TRUE(write_blank_png(data + "font.png", FONT_MAX_SIDE + 1, 16));
    const struct {
        const char *name;
        int max_side;
        const char *refusal; // empty: it loads
    } cases[] = {
        {"@huge.png", TEXTURE_MAX_SIDE, "a picture of 8193 x 8190 is larger than 4096 x 4096"},
        {"@huge.v7", TEXTURE_MAX_SIDE, "a picture of 8193 x 8190 is larger than 4096 x 4096"},
        {"@huge.ppm", TEXTURE_MAX_SIDE, "a picture of 8193 x 8190 is larger than 4096 x 4096"},
        {"@wide.png", TEXTURE_MAX_SIDE, "a picture of 4097 x 1 is larger than 4096 x 4096"},
        {"@edge.png", TEXTURE_MAX_SIDE, ""},
        {"@font.png", FONT_MAX_SIDE, "a picture of 2049 x 16 is larger than 2048 x 2048"},
        {"@font.png", TEXTURE_MAX_SIDE, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alloc_watch_reset();
        ImageChain image;
        bool ok = read_image_file(c.name, 4, &image, c.max_side);
        EXPECT_EQ(ok, c.refusal[0] == 0);
        EXPECT_EQ(image_size_refused(), !ok);
        EXPECT_STREQ(image_error_text(), c.refusal);
        if (!ok) {
            EXPECT_LT(alloc_watch_largest(), 1u << 20);
        }
    }
}
