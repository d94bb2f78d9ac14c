/*
 * Tests the command-line parser as a whole. Each parse starts from reset startup options, render
 * values and settings, puts a program name in front of the arguments, and checks the returned
 * status, the exact stderr text and the values left behind. Cases cover separate and joined
 * values, error messages, "--", clamping and conversion, lenient reads, flags, the help and
 * version pre-scan, and the help text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "core/options.h"
#include "render/render_values.h"
#include "core/settings.h"

namespace
{

// What one parse gave: the parser's status and everything it wrote to stderr meanwhile.
struct Parsed {
    int status;
    std::string err;
};

// The three global stores are reset first so no value from an earlier case survives into this one.
Parsed parse(std::vector<std::string> args)
{
    startup_options_edit() = StartupOptions{};
    render_values_edit() = RenderValues{};
    settings_reset();
    // The first element stands for the program name, as in a real argv.
    args.insert(args.begin(), "ruttmoor");
    // The pointers point into args' own strings, so args must not change size after this; the
    // insert above already happened.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // Capture wraps only the call, so the message compared is exactly what this parse printed.
    testing::internal::CaptureStderr();
    int status = parse_command_line((int)argv.size(), argv.data());
    return {status, testing::internal::GetCapturedStderr()};
}

TEST(CommandLine, ValueOptionsTakeSeparateOrJoinedValues)
{
    // Both spellings must leave the same value.
    for (auto args : {std::vector<std::string>{"--lock-fps", "60"}, {"--lock-fps=60"}}) {
        Parsed p = parse(args);
        EXPECT_EQ(p.status, CMDLINE_CONTINUE);
        EXPECT_EQ(startup_options().lock_fps, 60);
    }
}

// Each bad line makes the parser return 1 rather than CMDLINE_CONTINUE, with one message line; a
// missing, empty or unreadable value fails alike, and two file names are one too many.
TEST(CommandLine, ErrorsEndTheProgramWithTheirMessage)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--lock-fps"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps", "fast"}, "Bad arg for --lock-fps\n"},
        {{"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail"}, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency=a"}, "Bad arg for --roostfrequency\n"},
        {{"--erode", ""}, "Bad arg for --erode\n"},
        {{"--detail", "x"}, "Bad arg for --detail\n"},
        {{"--max-detail-distance", "x"}, "Bad arg for --max-detail-distance\n"},
        {{"--lod-scale", "x"}, "Bad arg for --lod-scale\n"},
        {{"--lod-bias", "x"}, "Bad arg for --lod-bias\n"},
        {{"--fake-lag", "x"}, "Bad arg for --fake-lag\n"},
        {{"--fake-loss", "x"}, "Bad arg for --fake-loss\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center"}, "Bad arg for --chase-center\n"},
        {{"a.qkdemo", "b.qkdemo"}, "Too many files!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, c.message);
    }
}

// After "--" a word beginning with '-' is taken as the demo file, and a later "--" is only another
// file name, which makes two.
TEST(CommandLine, DoubleDashEndsOptions)
{
    Parsed p = parse({"--nosound", "--", "-odd.qkdemo"});
    EXPECT_EQ(p.status, CMDLINE_CONTINUE);
    EXPECT_TRUE(startup_options().nosound);
    EXPECT_EQ(startup_options().demo_file, "-odd.qkdemo");

    p = parse({"--"});
    EXPECT_EQ(p.status, CMDLINE_CONTINUE);
    EXPECT_EQ(startup_options().demo_file, "");

    p = parse({"--", "a", "--", "b"});
    EXPECT_EQ(p.err, "Too many files!\n");
}

TEST(CommandLine, ValuesAreClampedAndConverted)
{
    // Texture detail is held to 0..4 and sets both skips, so 9 gives 4 and -3 gives 0; the ground
    // option sets only the ground skip.
    parse({"--texture-detail", "9"});
    EXPECT_EQ(render_values().model_texture_skip, 4);
    EXPECT_EQ(render_values().ground_texture_skip, 4);
    parse({"--texture-detail", "-3"});
    EXPECT_EQ(render_values().model_texture_skip, 0);
    EXPECT_EQ(render_values().ground_texture_skip, 0);
    parse({"--ground-texture-detail", "3"});
    EXPECT_EQ(render_values().ground_texture_skip, 3);
    EXPECT_EQ(render_values().model_texture_skip, RenderValues{}.model_texture_skip);

    // Worked limits: 5000 becomes 1000, -4 becomes 0, a loss of 250 becomes 100, a lag of 250
    // becomes 0.25, and a scale of 0 becomes 1e-6.
    parse({"--roostfrequency", "5000", "--erode", "-4", "--fake-loss", "250", "--fake-lag", "250",
           "--lod-scale", "0"});
    EXPECT_EQ(startup_options().roost_limit, 1000);
    EXPECT_EQ(startup_options().erode, 0);
    EXPECT_EQ(startup_options().fake_loss, 100);
    EXPECT_DOUBLE_EQ(startup_options().fake_lag, 0.25);
    EXPECT_DOUBLE_EQ(render_values().lod_scale, 1e-6);

    parse({"--max-detail-distance", "30"});
    EXPECT_EQ(startup_options().max_detail_distance, 30);
    // The far distance comes out 5 beyond the 30 given.
    EXPECT_EQ(startup_options().far_detail_distance, 35);

    parse({"--chase-center", "1,2.5,-3"});
    EXPECT_FLOAT_EQ(startup_options().chase_center[1], 2.5f);
    EXPECT_FLOAT_EQ(startup_options().chase_center[2], -3.0f);
}

TEST(CommandLine, LenientAndUncheckedValues)
{
    // Leading spaces, a plus sign and trailing letters are allowed for --depth, unreadable text
    // gives 0 for --zdepth, and --draw-fps takes a negative number unchecked.
    Parsed p = parse({"--depth", "  +24bits", "--zdepth", "junk", "--draw-fps", "-7"});
    EXPECT_EQ(p.status, CMDLINE_CONTINUE);
    EXPECT_EQ(startup_options().depth, 24);
    EXPECT_EQ(startup_options().zdepth, 0);
    EXPECT_EQ(settings().draw_fps, -7);

    // Unchecked "%d" options leave their value alone when it can't be read, and a
    // value option at the end of the line simply has no value.
    p = parse({"--width", "wide", "--height", "600", "--track"});
    EXPECT_EQ(p.status, CMDLINE_CONTINUE);
    // 640 is the width settings_reset left.
    EXPECT_EQ(settings().xres, 640);
    EXPECT_EQ(settings().yres, 600);
    EXPECT_EQ(startup_options().track, "");
}

TEST(CommandLine, FlagsAndTexts)
{
    // The later --nolearn wins over --learn, a "ruttmoor:" prefix is taken off the address, and
    // --bikes only warns without ending the parse.
    Parsed p = parse({"--learn", "--nolearn", "--super-debug", "--warp", "--track", "hills",
                      "--connect", "ruttmoor:example.org", "--bikes", "4"});
    EXPECT_EQ(p.status, CMDLINE_CONTINUE);
    EXPECT_FALSE(startup_options().learn);
    EXPECT_EQ(startup_options().debug, 2);
    EXPECT_TRUE(startup_options().warp);
    EXPECT_EQ(startup_options().track, "hills");
    EXPECT_EQ(startup_options().connect, "example.org");
    EXPECT_EQ(p.err, "--bikes doesn't do anything anymore\n");

    // Without that prefix the whole text, port included, is kept.
    parse({"--connect=plain.example.org:19800"});
    EXPECT_EQ(startup_options().connect, "plain.example.org:19800");

    // A flag matches only its exact text.
    p = parse({"--nosound=1"});
    EXPECT_EQ(p.err, "bad option '--nosound=1'\n");
}

// command_line_request only looks for the two requests: unknown options do not stop it, the first
// of the two found wins, and a value option's argument, anything after "--" or a joined value
// never counts.
TEST(CommandLine, HelpAndVersionAreFoundAmongTheOptions)
{
    struct Case {
        std::vector<std::string> args;
        CommandLineRequest request;
    } cases[] = {
        {{"--help"}, REQUEST_HELP},
        {{"--nosound", "--version"}, REQUEST_VERSION},
        {{"--version", "--help"}, REQUEST_VERSION},
        {{"--bogus", "demo.qkdemo", "--help"}, REQUEST_HELP},
        // A value option takes the next argument whatever it looks like.
        {{"--track", "--help"}, REQUEST_NONE},
        {{"--", "--help"}, REQUEST_NONE},
        {{"--help=1"}, REQUEST_NONE},
        {{}, REQUEST_NONE},
    };
    // Not const, because the argv built below points into these strings.
    for (Case &c : cases) {
        c.args.insert(c.args.begin(), "ruttmoor");
        std::vector<char *> argv;
        for (std::string &a : c.args)
            argv.push_back(a.data());
        EXPECT_EQ(command_line_request((int)argv.size(), argv.data()), c.request)
            << testing::PrintToString(c.args);
    }
    // The ordinary parse takes them as the flags they are.
    EXPECT_EQ(parse({"--help", "--version", "--windowed"}).status, CMDLINE_CONTINUE);
    EXPECT_TRUE(startup_options().windowed);
}

TEST(CommandLine, HelpNamesEveryOptionOnALineOfItsOwn)
{
    char *text = nullptr;
    size_t size = 0;
    // The stream grows a malloc'd buffer; text and size are set at fclose, and the buffer is
    // released with free.
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    print_command_line_help(out);
    fclose(out);
    std::string help(text, size);
    free(text);
    for (const char *option :
         {"--fugly", "--lock-fps F", "--track DIR", "--width N", "--height N", "--windowed",
          "--record-video", "--chase-center", "--print-orientation", "--help", "--version"}) {
        // Each option must begin a line after two spaces of indent and be followed by a space.
        EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
}

} // namespace
