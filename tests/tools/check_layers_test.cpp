// scripts/check-layers on small planted trees: each include either keeps to the
// floor plan or is reported with its file, line and rule, and the exit status says
// which.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/process.h"

namespace
{

// One planted include, naming the file path under the tree root, the line written into it and
// whether the script must accept it. When the include is refused, rule is text the report has to
// contain.
struct Plant {
    const char *file;
    const char *include; // the whole include line
    bool allowed;
    const char *rule; // part of the report when not allowed
};

// Checks only the planted tree given as root, not the real sources.
ProcessResult check_tree(const std::string &root)
{
    return run_process(std::string(RUTTMOOR_SOURCE_DIR) + "/scripts/check-layers", {"--root", root},
                       {});
}

} // namespace

TEST(CheckLayers, PlantedIncludes)
{
    // Most refused entries sit beside an accepted include from the same folder, so a rule that
    // refuses too much or too little shows up.
    const Plant plants[] = {
        {"sim/step.cpp", "#include \"render/scene.h\"", false, "sim may include"},
        {"sim/step.cpp", "#include \"track/terrain.h\"", true, ""},
        {"track/a.cpp", "#include \"sim/racer.h\"", false, "not sim"},
        {"core/a.cpp", "#include \"platform/vrak.h\"", true, ""},
        {"platform/a.cpp", "#include \"core/datafile.h\"", false, "nothing of the game"},
        {"race/a.cpp", "#include \"autopilot/pilot.h\"", false, "not autopilot"},
        {"render/a.cpp", "#include \"app/mainloop.h\"", false, "not app"},
        {"server/a.cpp", "#include \"net/client.h\"", true, ""},
        {"server/a.cpp", "#include \"sim/racer.h\"", false, "not sim"},
        {"editor/a.cpp", "#include \"render/scene.h\"", true, ""},
        {"editor/a.cpp", "#include \"app/mainloop.h\"", false, "not app"},
        {"app/a.cpp", "#include \"version.h\"", true, ""},
        {"race/a.cpp", "#include \"data_digests.h\"", false, "not generated"},
        {"tools/sim_a.cpp", "#include \"sound/engine_feed.h\"", true, ""},
        {"tools/artgen_a.cpp", "#include \"sim/racer.h\"", false, "tools may include"},
        {"tools/groundgen_sky.cpp", "#include \"render/sky_faces.h\"", true, ""},
        {"tools/groundgen_sky.cpp", "#include \"render/scene.h\"", false, "not render"},
        {"tests/sim/a_test.cpp", "#include \"sim/step.h\"", true, ""},
        {"tests/sim/a_test.cpp", "#include \"tests/support/temp_home.h\"", true, ""},
        {"tests/sim/a_test.cpp", "#include \"render/scene.h\"", false, "not render"},
        {"net/a.cpp", "#include <sys/socket.h>", false, "POSIX headers belong to platform/"},
        {"platform/a.cpp", "#include <sys/socket.h>", true, ""},
        {"core/a.cpp", "#include <SDL.h>", false, "SDL headers belong to platform/"},
        {"tests/app/a_test.cpp", "#include <SDL.h>", true, ""},
        {"app/a.cpp", "#include <GL/gl.h>", false, "GL headers belong to platform/"},
        {"render/a.cpp", "#include <GL/gl.h>", true, ""},
        {"sim/a.cpp", "#include <cmath>", true, ""},
    };
    for (const Plant &p : plants) {
        SCOPED_TRACE(std::string(p.file) + ": " + p.include);
        // Each plant gets a fresh tree holding one file with one include, so the report reflects
        // that include alone.
        std::string root = make_temp_dir();
        std::filesystem::path file = std::filesystem::path(root) / p.file;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "// planted\n\n" << p.include << "\n";
        ProcessResult r = check_tree(root);
        // The tree is removed as soon as the script has run; only the captured output is checked
        // after this.
        std::filesystem::remove_all(root);
        if (p.allowed) {
            // An accepted include must give status 0 and nothing on standard output; stderr is
            // shown only on failure.
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            // The report line looks like "sim/step.cpp:3: #include \"render/scene.h\"", with the
            // path, the line number and the whole include.
            EXPECT_NE(r.out.find(std::string(p.file) + ":3: " + p.include), std::string::npos)
                << r.out;
            // The rule text may appear anywhere in the output, not only on the report line.
            EXPECT_NE(r.out.find(p.rule), std::string::npos) << r.out;
        }
    }
}
