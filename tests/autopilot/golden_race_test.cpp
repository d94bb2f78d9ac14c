// The golden race: four computer riders race one lap of the packed default track
// with "ruttmoor-sim race", recorded as a demo, and what comes out must be what is
// checked in under tests/fixtures/golden/race/: the tool's report (without its
// wall-clock timing line), the results file (without its date) and a digest of the
// demo and the results. Any change to the simulation, the auto pilot, the race rules
// or the game data that alters the riding shows up here.
//
// A change meant to alter the riding regenerates the files in a commit of its own
// that says why: scripts/regen-golden (or RUTTMOOR_REGEN_GOLDEN=1 on this test)
// writes them from the build as it is.
//
// The digest is FNV-1a over 64 bits (offset basis 14695981039346656037, prime
// 1099511628211) of the demo file's bytes followed by the results text, written as
// 16 lowercase hexadecimal digits; the demo's own digest is given beside it.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_tool.h"
#include "tests/support/temp_home.h"

namespace
{

const std::vector<std::string> RACE = {"race",   "--track", "fernbottom", "--lineup", "2,2,2,2",
                                       "--laps", "1",       "--seconds",  "240",      "--record"};

uint64_t fnv1a64(const std::string &bytes, uint64_t h = 14695981039346656037ull)
{
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex64(uint64_t v)
{
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

std::string read_text(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t n;
        while ((n = fread(block, 1, sizeof block, f)) > 0)
            text.append(block, n);
        fclose(f);
    }
    return text;
}

// The report without the line that times the run on this machine.
std::string without_timing(const std::string &out)
{
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.rfind("timing ", 0) != 0)
            kept += line + "\n";
    }
    return kept;
}

// The results file's first line carries the day the race was run.
std::string without_date(std::string results)
{
    size_t date = results.find("|Date=");
    if (date != std::string::npos)
        results.erase(date, results.find('\r', date) - date);
    return results;
}

struct GoldenRace : SimToolTest {
    std::string golden = std::string(RUTTMOOR_SOURCE_DIR) + "/tests/fixtures/golden/race/";
};

TEST_F(GoldenRace, FourComputerRidersRaceOneLapAsCheckedIn)
{
    ProcessResult r = run(RACE, 240);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string home = root + "/xdg/Ruttmoor/";
    std::string output = without_timing(r.out);
    std::string results = without_date(read_text(home + "results.txt"));
    std::string demo = read_text(home + "demos/default.qkdemo");
    ASSERT_NE(output.find("finished=1"), std::string::npos) << "the race did not end\n" << output;
    ASSERT_FALSE(results.empty());
    ASSERT_GT(demo.size(), 1000u);
    std::string digest = "digest=" + hex64(fnv1a64(results, fnv1a64(demo))) + "\n" +
                         "demo=" + hex64(fnv1a64(demo)) + " bytes=" + std::to_string(demo.size()) +
                         "\n";

    const char *regen = getenv("RUTTMOOR_REGEN_GOLDEN");
    if (regen && regen[0] && regen[0] != '0') {
        ASSERT_TRUE(write_bytes(golden + "output.txt", output));
        ASSERT_TRUE(write_bytes(golden + "results.txt", results));
        ASSERT_TRUE(write_bytes(golden + "digest.txt", digest));
        GTEST_SKIP() << "the golden race was written into " << golden;
    }
    const char *how = "\nA change meant to alter the riding regenerates the golden race with "
                      "scripts/regen-golden, in a commit of its own that says why.";
    EXPECT_EQ(output, read_text(golden + "output.txt")) << how;
    EXPECT_EQ(results, read_text(golden + "results.txt")) << how;
    EXPECT_EQ(digest, read_text(golden + "digest.txt")) << how;
}

} // namespace
