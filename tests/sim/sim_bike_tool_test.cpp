// "ruttmoor-sim bike NAME" as other checks run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_tool.h"
#include "tests/support/temp_home.h"

namespace
{

using SimBikeTool = SimToolTest;

// Reads the number straight after the first occurrence of key, or -1 when the key is absent; atof
// gives 0 when no digits follow.
double value_after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    return at == std::string::npos ? -1 : atof(text.c_str() + at + key.size());
}

TEST_F(SimBikeTool, PrintsTheEntryItsBodiesAndTheTotalMass)
{
    ProcessResult r = run({"bike", "crf450(2013)"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The fixed start of the output: catalogue values first, then the frame body up to its
    // inertia, which is left unchecked.
    const std::string head = "name=crf450(2013)\nclass=450f\nsprockets=13/48\n"
                             "gears=1.8,1.471,1.235,1.05,0.9091\n"
                             "torque_peak=31@7000\nrev_limit=12000\n"
                             "body=frame mass=8.380833 inertia=";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    for (const char *body :
         {"front_wheel", "rear_wheel", "fork_upper", "fork_lower", "swingarm", "rider"})
        EXPECT_NE(r.out.find(std::string("body=") + body + " mass="), std::string::npos) << body;
    // The rider body's mass and equal inertia on all three axes, matched as exact text.
    EXPECT_NE(r.out.find("body=rider mass=1.822917 inertia=0.729167,0.729167,0.729167\n"),
              std::string::npos)
        << r.out;
    EXPECT_NEAR(value_after(r.out, "total_mass="), 13.95875, 1e-6);
}

// The game falls back to another bike (the catalogue's tests cover that); a tool
// asked about one bike must not answer about another.
TEST_F(SimBikeTool, UnknownNamesAreAnError)
{
    // The same unknown bike is refused by bike, ride and race alike: status 2, nothing on stdout,
    // and this exact message.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"bike", "my125"},
          {"ride", "--flat", "--bike", "my125"},
          {"race", "--track", "fernbottom", "--bike", "my125"}}) {
        SCOPED_TRACE(args[0]);
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Unknown bike 'my125' (ruttmoor-sim bikes lists them)\n");
    }
}

TEST_F(SimBikeTool, BikesListsTheCatalogueEachOfWhichTheToolKnows)
{
    ProcessResult r = run({"bikes"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string name, engine_class;
    int count = 0;
    // Each line of the list is a name followed by its engine class, read as two
    // whitespace-separated tokens.
    while (lines >> name >> engine_class) {
        count++;
        EXPECT_TRUE(engine_class == "450f" || engine_class == "250f" || engine_class == "250" ||
                    engine_class == "125" || engine_class == "50")
            << name << " " << engine_class;
        // Spot-checks entries 1, 16 and 31 of the 45: each must print its own name and class
        // first.
        if (count % 15 == 1) {
            ProcessResult b = run({"bike", name});
            EXPECT_EQ(b.status, 0) << name;
            // rfind at position 0 tests that the output starts with this text.
            EXPECT_EQ(b.out.rfind("name=" + name + "\nclass=" + engine_class + "\n", 0), 0u)
                << b.out;
        }
    }
    EXPECT_EQ(count, 45);
    EXPECT_NE(r.out.find("crf450(2013) 450f\n"), std::string::npos);
}

TEST_F(SimBikeTool, BadUsageAndMissingData)
{
    EXPECT_EQ(run({"bike"}).status, 2);
    EXPECT_EQ(run({"bike", "a", "b"}).status, 2);
    // Deleting this file from the temporary home's data folder makes the tool fail to load game
    // data, which gives status 1 rather than the usage status 2.
    std::filesystem::remove(root + "/data/zzzz.saf");
    ProcessResult r = run({"bike", "crf450(2013)"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos);
}

} // namespace
