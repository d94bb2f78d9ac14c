// The race server's system services as the build writes them (dist/*.service.in):
// systemd's own checker accepts the plain unit, the template and an instance of
// it, and the folder the server is told to keep its state in is the one systemd
// makes for the service and leaves writable under its hardening.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace
{

const std::string units = std::string(RUTTMOOR_BUILD_DIR) + "/dist/";

// A unit's settings, key to values in order; "%i" stands for the instance.
std::multimap<std::string, std::string> unit_settings(const std::string &file,
                                                      const std::string &instance)
{
    std::multimap<std::string, std::string> settings;
    std::istringstream in(read_file(units + file));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        for (size_t at; (at = value.find("%i")) != std::string::npos;)
            value.replace(at, 2, instance);
        settings.emplace(line.substr(0, eq), value);
    }
    return settings;
}

std::string setting(const std::multimap<std::string, std::string> &s, const std::string &key)
{
    auto it = s.find(key);
    return it == s.end() ? "" : it->second;
}

// The value after an option in a command line, or "".
std::string option_value(const std::string &command, const std::string &option)
{
    std::smatch m;
    if (std::regex_search(command, m, std::regex(option + " +([^ ]+)")))
        return m[1].str();
    return "";
}

} // namespace

TEST(ServiceUnits, SystemdAcceptsThePlainUnitTheTemplateAndAnInstance)
{
    const char *analyze = "/usr/bin/systemd-analyze";
    if (!std::filesystem::exists(analyze)) {
        ADD_FAILURE() << analyze << " is missing: run scripts/setup";
        return;
    }
    // The units name the installed server; the check runs them against the built
    // one, or a stand-in while the build has none (systemd checks that the program
    // exists), and finds the page their Documentation= names.
    std::string root = make_temp_dir();
    std::string program = RUTTMOOR_SERVER_PROGRAM;
    if (program.empty()) {
        program = root + "/ruttmoor-server";
        std::ofstream(program) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    std::filesystem::create_directories(root + "/man/man6");
    std::filesystem::copy_file(RUTTMOOR_SOURCE_DIR "/man/ruttmoor-server.6",
                               root + "/man/man6/ruttmoor-server.6");
    struct Unit {
        const char *source, *name;
    } checked[] = {{"ruttmoor-server.service", "ruttmoor-server.service"},
                   {"ruttmoor-server@.service", "ruttmoor-server@.service"},
                   {"ruttmoor-server@.service", "ruttmoor-server@27960.service"}};
    std::vector<std::string> args = {"verify"};
    for (const Unit &u : checked) {
        std::string text = read_file(units + u.source);
        ASSERT_FALSE(text.empty()) << u.source;
        std::string exec = setting(unit_settings(u.source, ""), "ExecStart");
        std::string installed = exec.substr(0, exec.find(' '));
        ASSERT_FALSE(installed.empty()) << u.source;
        text.replace(text.find(installed), installed.size(), program);
        std::ofstream(root + "/" + u.name) << text;
        args.push_back(root + "/" + u.name);
    }
    ProcessResult r = run_process(analyze, args, {"MANPATH=" + root + "/man"}, 0, 60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::filesystem::remove_all(root);
}

TEST(ServiceUnits, TheServerKeepsItsStateWhereSystemdLetsItWrite)
{
    const std::string page = read_file(RUTTMOOR_SOURCE_DIR "/man/ruttmoor-server.6");
    struct Case {
        const char *unit, *instance, *port;
    } cases[] = {{"ruttmoor-server.service", "", ""},
                 {"ruttmoor-server@.service", "27960", "27960"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        auto s = unit_settings(c.unit, c.instance);
        std::string exec = setting(s, "ExecStart");
        ASSERT_EQ(exec[0], '/') << exec;
        EXPECT_EQ(std::filesystem::path(exec.substr(0, exec.find(' '))).filename(),
                  "ruttmoor-server");
        // systemd makes /var/lib/<StateDirectory> for the service's own user; the
        // server must be told that folder, run in it and be allowed to write there.
        std::string state = "/var/lib/" + setting(s, "StateDirectory");
        EXPECT_EQ(option_value(exec, "--home"), state);
        EXPECT_EQ(setting(s, "WorkingDirectory"), state);
        EXPECT_EQ(setting(s, "ReadWritePaths"), state);
        EXPECT_EQ(s.count("ReadWritePaths"), 1u);
        EXPECT_EQ(option_value(exec, "--port"), c.port);
        // The installed configuration: /etc/ruttmoor/server.conf under the prefix /usr.
        std::filesystem::path config = option_value(exec, "--config");
        EXPECT_TRUE(config.is_absolute()) << config;
        EXPECT_EQ(config.filename(), "server.conf");
        EXPECT_EQ(config.parent_path().filename(), "ruttmoor") << config;
        // Every option the unit passes is one the server's page documents.
        static const std::regex option("--[a-z][a-z0-9-]*");
        for (std::sregex_iterator it(exec.begin(), exec.end(), option), end; it != end; ++it)
            EXPECT_NE(page.find("\\-\\-" + it->str().substr(2) + " "), std::string::npos)
                << it->str();
        // A deliberate guard of the hardening: an own user, no new privileges, a
        // private /tmp, the system read-only and the homes hidden.
        const std::pair<const char *, const char *> hardening[] = {
            {"DynamicUser", "yes"},      {"NoNewPrivileges", "yes"}, {"PrivateTmp", "yes"},
            {"ProtectSystem", "strict"}, {"ProtectHome", "yes"},
        };
        for (const auto &[key, value] : hardening)
            EXPECT_EQ(setting(s, key), value) << key;
    }
}
