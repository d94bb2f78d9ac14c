// The headless tool as other checks run it: command lines, outputs, exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nettle/ripemd160.h>
#include <regex>
#include <string>

#include "tests/support/process.h"
#include "tests/support/sim_tool.h"
#include "tests/support/temp_home.h"

namespace
{

// The tool is run as a separate process from the build directory, as other checks run it.
const std::string tool = std::string(RUTTMOOR_BUILD_DIR) + "/ruttmoor-sim";

// A 5 x 5 height field (k = 1, cell 1 ft) rising 1 ft per ft towards +x, a 2 x 2
// tile map of two tile types, and timing with one starting gate.
std::string tiny_heights()
{
    // The header is k, cell size, lowest and highest height; ':' marks binary samples after it.
    // With k = 1 the field is 5 × 5, and the 0 to 65.535 range makes a sample v worth v / 1000 ft.
    std::string hf = "1 1.0 0.0 65.535\n:";
    for (int j = 0; j < 5; j++) {
        for (int i = 0; i < 5; i++) {
            // v = 1000 × i gives a height of i ft, so the field rises 1 ft per 1 ft cell along x.
            int v = 1000 * i; // height = i ft
            // Each sample is two bytes, low byte first.
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
    }
    return hf;
}

// Each test gets its own temporary root holding the data directory and the XDG data directory,
// removed again in TearDown.
struct SimTool : testing::Test {
    std::string root, data, xdg;

    void SetUp() override
    {
        root = make_temp_dir();
        data = root + "/data/";
        xdg = root + "/xdg";
        std::filesystem::create_directories(data);
        std::error_code ec;
        // The packed game data from the build is copied in; the "Can't find game data" case below
        // shows the tool fails without it.
        std::filesystem::copy_file(std::string(RUTTMOOR_BUILD_DIR) + "/zzzz.saf", data + "zzzz.saf",
                                   ec);
        ASSERT_FALSE(ec) << "the packed game data is needed: " << ec.message();

        write_bytes(data + "tiny/desc", "Tiny Test\n");
        write_bytes(data + "tiny/terrain.hf", tiny_heights());
        // 75 bytes is 5 × 5 pixels × 3 channels, matching the height field's size.
        write_bytes(data + "tiny/shadingx2.ppm", "P6\n5 5\n255\n" + std::string(75, '\100'));
        write_bytes(data + "tiny/tileinfo", "texture a.png\naddtile\ntexture b.png\naddtile\n");
        // Four bytes, row-major over the 2 × 2 tile map, name tile types 0 and 1 in a checker
        // pattern.
        write_bytes(data + "tiny/tilemap", std::string("\0\1\1\0", 4));
        // trackinfo reports how many entries each lap line lists, two for firstlap and three for
        // normallap, and one starting gate, as the head string below expects.
        write_bytes(data + "tiny/timing_gates", "startinggate:\n[2 0 2] 0\n"
                                                "checkpoints:\n1 [1 0 1] [1 0 0]\n"
                                                "1 [3 0 3] [-1 0 0]\n"
                                                "firstlap: 0 1\nnormallap: 1 100000 1\n");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // HOME and XDG_DATA_HOME point into the temporary root, so the trackinfo file lands under xdg;
    // QK_HOME is the data directory unless a test passes another one.
    ProcessResult run(const std::vector<std::string> &args, const std::string &data_dir = "")
    {
        return run_process(tool, args,
                           {"HOME=" + root, "XDG_DATA_HOME=" + xdg,
                            "QK_HOME=" + (data_dir.empty() ? data : data_dir), "VRAK_LOGFILE",
                            "VRAK_LOGFILE_FLAGS"});
    }
};

TEST_F(SimTool, TrackInfoPrintsAndWritesTheSameLines)
{
    ProcessResult r = run({"trackinfo", "tiny"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string head = "dir=tiny\nlongname=Tiny Test\nfirstlap=2\nnormallap=3\n"
                             "gatecount=1\nhash=";
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    // 41 characters are taken, so find_first_not_of returning 40 shows 40 hex digits followed by a
    // non-hex character, which the next check requires to be the newline.
    std::string hash = r.out.substr(head.size(), 41);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), 40u) << hash;
    EXPECT_EQ(hash.back(), '\n');
    // The file's lines, then what its counts mean and where it went.
    std::string file = read_file(xdg + "/Ruttmoor/tiny.trackinfo");
    // The file holds exactly the key=value lines; standard output carries the same lines followed
    // by the comment lines checked next.
    EXPECT_EQ(file, head + hash);
    EXPECT_EQ(r.out.substr(file.size()),
              "# firstlap, normallap: checkpoints in the first lap and in every later lap "
              "(the lap layout)\n"
              "# gatecount: starting gates (places on the grid)\n"
              "# written to " +
                  xdg + "/Ruttmoor/tiny.trackinfo\n");
    // No .part file may be left beside the trackinfo file after the write.
    EXPECT_FALSE(file_exists(xdg + "/Ruttmoor/tiny.trackinfo.part"));

    // The hash follows the track's files.
    write_bytes(data + "tiny/timing_gates", "checkpoints:\n1 [1 0 1] [1 0 0]\n"
                                            "firstlap: 0\nnormallap: 0\n");
    ProcessResult changed = run({"trackinfo", "tiny"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    // Both substrings run from "hash=" to the end, and the trailing comment lines are the same, so
    // only a different hash makes them differ.
    EXPECT_NE(changed.out.substr(changed.out.find("hash=")), r.out.substr(r.out.find("hash=")));
    EXPECT_NE(changed.out.find("gatecount=0\n"), std::string::npos);
}

TEST_F(SimTool, TerrainPrintsHeightTileAndUnitNormal)
{
    // At x = 1.5 the height is 1.5 ft; the slope of 1 along x gives the normal (−1, 1, 0)/√2. Each
    // of the 2 × 2 tiles covers 2 ft, so z = 2.5 falls in row 1, column 0, map byte 2, which names
    // tile 1.
    ProcessResult r = run({"terrain", "tiny", "1.5", "2.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "height=1.500000 tile=1 normal=-0.707107,0.707107,0.000000\n");
    // x = −10 is held at column 0, where the height is 0 and the border is flat, so the normal
    // points straight up; the tile is the one at row 0, column 0.
    r = run({"terrain", "tiny", "-10", "0.25"}); // beyond the edge: the border heights
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "height=0.000000 tile=0 normal=0.000000,1.000000,0.000000\n");
}

TEST_F(SimTool, LoadFailuresExitWithStatusOne)
{
    // A track with only a height header fails while opening its files: status 1, nothing on
    // standard output and no trackinfo file written.
    write_bytes(data + "broken/terrain.hf", "1 1.0 0.0 0.0\n");
    ProcessResult r = run({"trackinfo", "broken"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Can't open '"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(xdg + "/Ruttmoor/broken.trackinfo"));

    r = run({"terrain", "nosuchtrack", "0", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");

    // Pointing QK_HOME at an empty directory leaves the tool without its packed data, which gives
    // status 1 and exactly this message.
    std::filesystem::create_directories(root + "/empty");
    r = run({"trackinfo", "tiny"}, root + "/empty");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't find game data\n");
}

// The fernbottom packed into the game data loads like the game would load it; its
// hash is RIPEMD-160 over exactly the files that matter for racing, in their order,
// as the build staged them for packing (before any compression), then over the
// collision shapes its objects use.
TEST_F(SimTool, PackedFernbottomTrackLoads)
{
    ProcessResult r = run({"trackinfo", "fernbottom"});
    ASSERT_EQ(r.status, 0) << r.err;

    // Reads a file by its name inside the game data in the data directory.
    auto staged_file = [&](const std::string &name) { return read_game_data_file(data, name); };
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    // RIPEMD-160 is fed file by file, so this order is part of the hash.
    for (const char *name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                             "timing_gates", "statues"}) {
        std::string bytes = staged_file(std::string("fernbottom/") + name);
        ripemd160_update(&ctx, bytes.size(), (const uint8_t *)bytes.data());
    }
    // Then the collision shapes of the statue table, each file once, in table order:
    // the starting gates' objects first, then the statues of the "statues" file.
    std::vector<std::string> shapes;
    // Reads the object lines of a file, each "[x y z] angle" with optional model, texture and
    // shape words, until the checkpoints section or the first line that doesn't parse.
    auto add_shapes = [&](const std::string &file, bool gates) {
        std::string text = staged_file("fernbottom/" + file);
        // A timing_gates file without a starting gate section adds no shapes.
        if (gates && text.rfind("startinggate:", 0) != 0)
            return;
        // For gates the "startinggate:" line is skipped; the statues file is read from its first
        // byte.
        size_t pos = gates ? text.find('\n') + 1 : 0;
        // 12 is the length of "checkpoints:".
        while (pos < text.size() && text.compare(pos, 12, "checkpoints:") != 0) {
            // On the last line without a newline, find gives npos, substr takes the rest and pos
            // moves past the end, which ends the loop.
            std::string line = text.substr(pos, text.find('\n', pos) - pos);
            pos += line.size() + 1;
            float x, y, z, a;
            char model[1024], texture[1024], shape[1024];
            // The widths keep each word within its 1024-byte buffer, leaving room for the
            // terminator.
            int got = sscanf(line.c_str(), " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &a,
                             model, texture, shape);
            if (got < 4)
                break;
            // A seventh word names the shape; without it a gate uses "@startgate.shp" and a statue
            // has none. "null" is skipped, and each other name is kept once, in the order first
            // seen.
            std::string name = got == 7 ? shape : gates ? "@startgate.shp" : "null";
            if (name != "null" && std::find(shapes.begin(), shapes.end(), name) == shapes.end())
                shapes.push_back(name);
        }
    };
    add_shapes("timing_gates", true);
    add_shapes("statues", false);
    for (const std::string &name : shapes) {
        // The leading '@' is dropped to get the file's path inside the game data.
        std::string bytes = staged_file(name.substr(1));
        ripemd160_update(&ctx, bytes.size(), (const uint8_t *)bytes.data());
    }
    uint8_t digest[RIPEMD160_DIGEST_SIZE];
    ripemd160_digest(&ctx, sizeof digest, digest);
    char hex[2 * RIPEMD160_DIGEST_SIZE + 1];
    // Each byte becomes two hex digits; size 3 leaves room for the terminator, which the next byte
    // overwrites, and the last one ends the string.
    for (int i = 0; i < RIPEMD160_DIGEST_SIZE; i++)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);

    std::string desc = staged_file("fernbottom/desc");
    // The long name is the first line of desc, whichever line ending it uses.
    std::string longname = desc.substr(0, desc.find_first_of("\r\n"));
    int first_lap = 0, normal_lap = 0, gates = 0;
    char hash[41] = "";
    std::string head = "dir=fernbottom\nlongname=" + longname + "\n";
    ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
    // %40[0-9a-f] reads at most 40 hex digits into the 41-byte hash, so all four fields must match
    // for a count of 4.
    ASSERT_EQ(sscanf(r.out.c_str() + head.size(),
                     "firstlap=%d\nnormallap=%d\ngatecount=%d\n"
                     "hash=%40[0-9a-f]\n",
                     &first_lap, &normal_lap, &gates, hash),
              4)
        << r.out;
    EXPECT_GT(first_lap, 0);
    EXPECT_GT(normal_lap, 0);
    EXPECT_GT(gates, 0);
    EXPECT_EQ(std::string(hash), hex);

    r = run({"terrain", "fernbottom", "20", "30"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("height=", 0), 0u) << r.out;
}

TEST_F(SimTool, HelpAndVersionOnStandardOutput)
{
    // Every command must appear in the general help as an indented line and answer its own --help
    // with a usage line, status 0 and nothing on standard error.
    const char *const commands[] = {"trackinfo", "terrain", "bike", "bikes",
                                    "ride",      "bench",   "race", "seed"};
    ProcessResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(r.out.find(std::string("\n  ") + command + " "), std::string::npos) << r.out;
        ProcessResult c = run({command, "--help"});
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(c.out.rfind(std::string("usage: ruttmoor-sim ") + command, 0), 0u) << c.out;
    }
    // An unknown command is a usage error (status 2) even with --help, and prints nothing on
    // standard output.
    r = run({"fly", "--help"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");

    // The game data directory doesn't exist here, so --version must work without it. Its output
    // must match the pattern: name, stamp and build number, then a fingerprint of 64 hex digits.
    r = run({"--version"}, root + "/nowhere");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex(R"(ruttmoor-sim \d{4}-\d\d-\d\d build \d+ )"
                                           R"(snapshot\nbuild fingerprint [0-9a-f]{64}\n)")))
        << r.out;
}

TEST_F(SimTool, BadUsageExitsWithStatusTwo)
{
    // No command, a missing track, an extra word, too few coordinates, a coordinate that isn't a
    // number or has junk after it, and an unknown command.
    const std::vector<std::string> cases[] = {
        {},
        {"trackinfo"},
        {"trackinfo", "tiny", "extra"},
        {"terrain", "tiny", "1"},
        {"terrain", "tiny", "x", "1"},
        {"terrain", "tiny", "1", "2z"},
        {"fly", "tiny"},
    };
    for (const auto &args : cases) {
        // The trace shows the first word and how many words there are.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " ... " + std::to_string(args.size()));
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Each usage error must start its standard error output with the usage line and print
        // nothing on standard output.
        EXPECT_EQ(r.err.rfind("usage: ruttmoor-sim", 0), 0u) << r.err;
    }
}

} // namespace
