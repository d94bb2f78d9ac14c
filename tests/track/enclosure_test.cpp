// The shipped tracks keep their riders: a bike ridden flat out in a straight line,
// from the grid or from the course, in any direction, is stopped by the fence and
// the bank round the venue before it reaches the edge of the height field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_tool.h"

namespace
{

struct Place {
    double x, z;
};

// The places to ride from: behind the first starting gate, and every few
// checkpoints round the lap (the timing file's "startinggate:" and "checkpoints:"
// records, "[x y z] angle" and "radius [x y z] [dx 0 dz]").
std::vector<Place> places_of(const std::string &timing, int checkpoint_step)
{
    std::vector<Place> gates, checkpoints;
    std::vector<Place> directions;
    std::istringstream in(timing);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == ':') {
            section = line;
            continue;
        }
        double r, x, y, z, dx, dz, angle;
        if (section == "startinggate:" &&
            sscanf(line.c_str(), "[%lf %lf %lf] %lf", &x, &y, &z, &angle) == 4)
            gates.push_back({x, z});
        if (section == "checkpoints:" &&
            sscanf(line.c_str(), "%lf [%lf %lf %lf] [%lf 0 %lf]", &r, &x, &y, &z, &dx, &dz) == 6) {
            checkpoints.push_back({x, z});
            directions.push_back({dx, dz});
        }
    }
    std::vector<Place> out;
    if (gates.empty() || checkpoints.empty())
        return out;
    // The grid lies behind the gates: back against the course's direction.
    out.push_back({gates[0].x - 6 * directions[0].x, gates[0].z - 6 * directions[0].z});
    for (size_t k = 1; k < checkpoints.size(); k += (size_t)checkpoint_step)
        out.push_back(checkpoints[k]);
    return out;
}

class Enclosure : public SimToolTest, public testing::WithParamInterface<const char *>
{
};

TEST_P(Enclosure, FlatOutInAnyDirectionNeverLeavesTheField)
{
    std::string track = GetParam();
    std::string data = root + "/data";
    std::string heights = read_game_data_file(data, track + "/terrain.hf");
    int k = 0;
    float cell = 0;
    ASSERT_EQ(sscanf(heights.c_str(), "%d %f", &k, &cell), 2) << track << " has no height field";
    double extent = (double)(1 << (k + 1)) * cell;
    std::vector<Place> places = places_of(read_game_data_file(data, track + "/timing_gates"), 5);
    ASSERT_GE(places.size(), 3u);

    // Flat out from half a second on, automatic shifting, for long enough to cross
    // the whole field.
    std::string wot = script("wot.txt", "0 0 0 0 0 1 0 0 0 0\n0.5 1 0 0 0 0 0 0 0 0\n");
    const int headings = 6;
    int ridden_off = 0;
    for (size_t p = 0; p < places.size(); p++) {
        for (int h = 0; h < headings; h++) {
            // Each place turns the fan a little further, so that together they
            // look every way.
            double heading = 360.0 * h / headings + 360.0 / headings * (double)p / places.size();
            char start[96];
            snprintf(start, sizeof start, "%.2f,%.2f,%.1f", places[p].x, places[p].z, heading);
            SCOPED_TRACE(track + " from " + start);
            ProcessResult r = run({"ride", track, "--set", "auto_shift=yes", "--script", wot,
                                   "--seconds", "12", "--start", start});
            ASSERT_EQ(r.status, 0) << r.err;
            std::istringstream rows(r.out);
            std::string row;
            std::getline(rows, row); // the header
            double far = 0;
            int count = 0;
            while (std::getline(rows, row)) {
                double t, x, y, z;
                ASSERT_EQ(sscanf(row.c_str(), "%lf,%lf,%lf,%lf", &t, &x, &y, &z), 4) << row;
                // Ground beyond the field is only its edge heights carried on:
                // a bike out there has left the venue.
                ASSERT_TRUE(x > 0 && z > 0 && x < extent && z < extent)
                    << "left the field at t=" << t << ": " << row;
                far = std::max(far, std::hypot(x - places[p].x, z - places[p].z));
                count++;
            }
            EXPECT_EQ(count, 12 * 8 + 1);
            ridden_off += far > extent / 8;
        }
    }
    // Some rides end at once in a tuff block, a gate or a bank by the course; most
    // must have got away, so that the fence was put to the test.
    EXPECT_GE(ridden_off * 2, (int)places.size() * headings);
}

INSTANTIATE_TEST_SUITE_P(Tracks, Enclosure, testing::Values("fernbottom", "millbrook"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

} // namespace
