// The manual pages in man/ against the programs' own --help: every option one of them
// names the other names too, and the tool's page has a section for each of its
// commands and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace
{

const std::string build_dir = RUTTMOOR_BUILD_DIR;

std::set<std::string> options_in(const std::string &text)
{
    static const std::regex option("--[a-z][a-z0-9-]*[a-z0-9]");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        found.insert(it->str());
    return found;
}

// A page's text as a reader sees the words: "\-" is a hyphen, font changes vanish.
std::string page_words(const std::string &name)
{
    std::string page = read_file(std::string(RUTTMOOR_SOURCE_DIR) + "/man/" + name);
    EXPECT_FALSE(page.empty()) << name;
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

std::string help_of(const std::string &program, const std::vector<std::string> &args)
{
    std::string path = program[0] == '/' ? program : build_dir + "/" + program;
    ProcessResult r = run_process(path, args, {}, 0, 30);
    EXPECT_EQ(r.status, 0) << program << " " << r.err;
    EXPECT_FALSE(r.out.empty()) << program;
    return r.out;
}

// The commands the tool's --help lists: "  NAME  summary" lines.
std::vector<std::string> sim_commands(const std::string &help)
{
    static const std::regex line("\n  ([a-z][a-z-]*) +[a-z]");
    std::vector<std::string> names;
    for (std::sregex_iterator it(help.begin(), help.end(), line), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

void expect_same_options(const std::string &page, const std::string &help, const char *what)
{
    std::set<std::string> in_page = options_in(page), in_help = options_in(help);
    for (const std::string &o : in_help)
        EXPECT_TRUE(in_page.count(o)) << what << ": " << o << " is in --help, not in the page";
    for (const std::string &o : in_page)
        EXPECT_TRUE(in_help.count(o)) << what << ": " << o << " is in the page, not in --help";
    EXPECT_GT(in_help.size(), 5u) << what;
}

} // namespace

TEST(ManualPages, TheGamesPageNamesTheOptionsOfItsHelp)
{
    expect_same_options(page_words("ruttmoor.6"), help_of("ruttmoor", {"--help"}), "ruttmoor");
}

TEST(ManualPages, TheToolsPageNamesTheOptionsAndCommandsOfItsHelp)
{
    std::string top = help_of("ruttmoor-sim", {"--help"});
    std::vector<std::string> commands = sim_commands(top);
    EXPECT_GE(commands.size(), 5u) << top;
    std::string help = top;
    for (const std::string &c : commands)
        help += help_of("ruttmoor-sim", {c, "--help"});
    std::string page = page_words("ruttmoor-sim.1");
    expect_same_options(page, help, "ruttmoor-sim");

    std::set<std::string> sections;
    static const std::regex heading("\n\\.SS \"?([a-z][a-z-]*)");
    for (std::sregex_iterator it(page.begin(), page.end(), heading), end; it != end; ++it)
        sections.insert((*it)[1].str());
    EXPECT_EQ(sections, std::set<std::string>(commands.begin(), commands.end()));
}

TEST(ManualPages, TheServersPageNamesTheOptionsOfItsHelp)
{
    const std::string server = RUTTMOOR_SERVER_PROGRAM;
    if (server.empty() || !std::filesystem::exists(server))
        GTEST_SKIP() << "this build has no ruttmoor-server";
    expect_same_options(page_words("ruttmoor-server.6"), help_of(server, {"--help"}),
                        "ruttmoor-server");
}

// The viewer prints its usage, all its options, when run without a command.
TEST(ManualPages, TheViewersPageNamesTheOptionsOfItsUsage)
{
    ProcessResult r = run_process(build_dir + "/ruttmoor-view", {}, {}, 0, 30);
    EXPECT_EQ(r.status, 2) << r.err;
    expect_same_options(page_words("ruttmoor-view.1"), r.err, "ruttmoor-view");
}
