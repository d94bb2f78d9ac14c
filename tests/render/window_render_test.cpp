// The renderer in a real GL context (Xvfb in the test run): the seven programs,
// the texture caches with generations, and text drawn with the game's own font.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/image.h"
#include "core/options.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "render/gl_setup.h"
#include "render/render_stats.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "tests/support/log_capture.h"
#include "tests/support/gl_window_test.h"
#include "tools/imagewrite.h"

namespace
{

// The same size is used for the window, the viewport and the row stride when indexing read_rgb's
// pixels.
const int WIDTH = 640, HEIGHT = 480;

class WindowRender : public GlWindowTest
{
  protected:
    WindowRender() : GlWindowTest("Ruttmoor render test", WIDTH, HEIGHT) {}

    void SetUp() override
    {
        // The base class may leave window empty, and every GL call here is skipped then.
        GlWindowTest::SetUp();
        if (window)
            glViewport(0, 0, WIDTH, HEIGHT);
    }
    void TearDown() override
    {
        // Programs are destroyed before the base class tears down the window, so each test starts
        // from build_shader_programs again.
        if (window)
            destroy_shader_programs();
        GlWindowTest::TearDown();
    }

    // Writes a w by h three-channel PNG of one grey level into the data folder, for the texture
    // loader to read back.
    void write_png(const std::string &name, int w, int h, uint8_t grey = 128)
    {
        std::vector<uint8_t> px((size_t)w * h * 3, grey);
        ASSERT_TRUE(write_bytes(data + name, "")); // makes the folders
        // The global write_png is named with :: because this member of the same name hides it.
        ASSERT_TRUE(::write_png((data + name).c_str(),
                                {.pixels = px.data(), .width = w, .height = h, .channels = 3}));
    }
    // Reads one parameter of a texture, then unbinds so the 2D binding is left at zero.
    GLint tex_param(unsigned tid, GLenum name)
    {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, tid);
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }
};

} // namespace

TEST_F(WindowRender, AllSevenProgramsLinkAndBindsAreCounted)
{
    LogCapture log;
    ASSERT_TRUE(build_shader_programs());
    for (const char *name :
         {"lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain"})
        EXPECT_TRUE(log.contains(std::string("Shader program ") + name + " linked")) << name;
    // Valid program slots run from 1 to 7; 0 and 8 lie outside and give no handle.
    for (int i = 1; i <= 7; i++)
        EXPECT_NE(program_handle(i), 0u);
    EXPECT_EQ(program_handle(0), 0u);
    EXPECT_EQ(program_handle(8), 0u);

    // Binding the program already current must not count as a change, so two uses of 3 add one.
    long changes = render_stat(STAT_SHADER_CHANGES).counting;
    use_program(3);
    use_program(3);
    EXPECT_EQ(render_stat(STAT_SHADER_CHANGES).counting, changes + 1);
    // An out-of-range slot is ignored: program 3 stays current and stays bound in GL.
    use_program(8);
    EXPECT_EQ(current_program(), 3);
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ((unsigned)bound, program_handle(3));

    // Bones bind the slot's skinning program, no bones its rigid one again.
    const float centre[3] = {0, 0, 0}, move[3] = {1, 2, 3};
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With bones, GL runs a different program than slot 3's, while current_program still reports
    // 3. Clearing the bones brings back slot 3's own handle.
    set_bones(1, centre, move, rotation);
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_NE((unsigned)bound, program_handle(3));
    EXPECT_NE(bound, 0);
    EXPECT_EQ(current_program(), 3);
    set_bones(0, nullptr, nullptr, nullptr);
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ((unsigned)bound, program_handle(3));
    // With slot 0 (fixed function), set_bones and set_env_matrix bind nothing and raise no GL
    // error, even when given null arrays.
    use_program(0);
    set_bones(2, nullptr, nullptr, nullptr); // fixed function: nothing at all
    set_env_matrix(rotation);
    EXPECT_EQ(current_program(), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    destroy_shader_programs();
    EXPECT_EQ(program_handle(1), 0u);
}

TEST_F(WindowRender, TextureGenerationsAndNames)
{
    write_png("hud.png", 8, 8);
    write_png("kept.png", 16, 16);
    write_png("dropped.png", 16, 16);
    write_png("odd.png", 12, 10);
    write_png("ground-repeat.png", 4, 4);
    write_png("rail-hrepeat.png", 4, 4);
    LogCapture log;

    // A leading "!" marks the texture permanent. The record is stored under the name without it,
    // so the plain name finds the same id.
    unsigned hud = load_texture("!@hud.png");
    ASSERT_NE(hud, 0u);
    EXPECT_EQ(load_texture("@hud.png"), hud); // one record, without the "!"
    EXPECT_STREQ(texture_name(hud), "@hud.png");
    // Lookup ignores case but logs a warning naming the spelling asked for.
    EXPECT_EQ(load_texture("@HUD.png"), hud);
    EXPECT_TRUE(log.contains("Warning: case mismatch on '@HUD.png'"));

    begin_texture_generation();
    unsigned kept = load_texture("@kept.png");
    unsigned dropped = load_texture("@dropped.png");
    // Each 16x16 texture is charged with its whole mip chain at 3 bytes a pixel: (256 + 64 + 16 +
    // 4 + 1) * 3 = 1023 bytes, so two make 2046. hud, loaded before the generation began, is not
    // counted.
    EXPECT_EQ(texture_memory(), 2ul * (16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1) * 3);
    // Sweeping inside the generation that loaded dropped keeps it, because it was asked for in
    // that generation.
    sweep_textures();
    EXPECT_NE(texture_name(dropped), nullptr);

    // The next track, as the race tells it: loading starts a generation, the race
    // start after it sweeps.
    texture_cache_track_loading();
    EXPECT_EQ(texture_memory(), 0ul);
    EXPECT_EQ(load_texture("@kept.png"), kept); // asked for again: charged again
    EXPECT_EQ(load_texture("!@hud.png"), hud);  // permanent: never charged again
    EXPECT_EQ(texture_memory(), (16ul * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1) * 3);
    // 1023 bytes rounds down to 0 MB in the log line. dropped was not asked for this generation,
    // so both its record and its GL name go.
    texture_cache_race_started();
    EXPECT_TRUE(log.contains("0 MB texture memory used"));
    EXPECT_STREQ(texture_name(kept), "@kept.png");
    EXPECT_EQ(texture_name(dropped), nullptr);
    EXPECT_FALSE(glIsTexture(dropped));
    EXPECT_TRUE(glIsTexture(kept));
    // An empty generation followed by a sweep frees every texture that is not permanent; hud
    // stays.
    begin_texture_generation();
    sweep_textures();
    EXPECT_EQ(texture_name(kept), nullptr);
    EXPECT_STREQ(texture_name(hud), "@hud.png");

    // Repeat flags from the name; other textures clamp to the edge.
    unsigned ground = load_texture("@ground-repeat.png");
    unsigned rail = load_texture("@rail-hrepeat.png");
    EXPECT_EQ(tex_param(ground, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(ground, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(tex_param(rail, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(rail, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // Loaded textures get mipmaps with nearest-level linear filtering.
    EXPECT_EQ(tex_param(hud, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);

    // A size that is not a power of two is resampled, with a warning.
    unsigned odd = load_texture("@odd.png");
    ASSERT_NE(odd, 0u);
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, odd);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 16);
    EXPECT_TRUE(log.contains("Warning: Non power of 2 texture '@odd.png'"));

    const uint8_t *pixels;
    int iw, ih;
    ASSERT_TRUE(load_image("@odd.png", &pixels, &iw, &ih));
    EXPECT_EQ(iw, 16);
    EXPECT_EQ(ih, 16);
    // A byte 3 of 255 shows four bytes per pixel, with opaque alpha added to the three-channel
    // source.
    EXPECT_EQ(pixels[3], 255);
    EXPECT_STREQ(image_name(pixels), "@odd.png");
    // A missing file yields texture 0 and a failed load_image, not a fallback.
    EXPECT_EQ(load_texture("@missing.png"), 0u);
    EXPECT_FALSE(load_image("@missing.png", &pixels, &iw, &ih));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(WindowRender, LinksAndAnimations)
{
    write_png("colors/white.png", 2, 2, 255);
    write_png("target.png", 4, 4, 10);
    // A file whose text is "LINK @name" stands for that texture. A link to itself, or a loop of
    // two, ends at the white texture, and asking again gives the same.
    ASSERT_TRUE(write_bytes(data + "self.png", "LINK @self.png\n"));
    ASSERT_TRUE(write_bytes(data + "loop-a.png", "LINK @loop-b.png"));
    ASSERT_TRUE(write_bytes(data + "loop-b.png", "LINK @loop-a.png"));
    // Extra spaces around the target and a trailing newline are accepted.
    ASSERT_TRUE(write_bytes(data + "link.png", "LINK  @target.png \n"));
    unsigned white = load_texture("@colors/white.png");
    EXPECT_EQ(load_texture("@self.png"), white);
    EXPECT_EQ(load_texture("@self.png"), white);
    EXPECT_EQ(load_texture("@loop-a.png"), white);
    unsigned target = load_texture("@link.png");
    EXPECT_EQ(target, load_texture("@target.png"));
    EXPECT_EQ(load_texture("@link.png"), target);
    // The link shares its target's record, so the name reported is the target's.
    EXPECT_EQ(texture_name(target), std::string("@target.png"));

    // Three entries of two images, ten ticks each, not looping.
    std::vector<uint8_t> a(4 * 4 * 4, 0), b(4 * 4 * 4, 200);
    ::write_png((data + "b.png").c_str(),
                {.pixels = b.data(), .width = 4, .height = 4, .channels = 4});
    // The header gives 3 entries, 2 images, 10 ticks an entry and no looping. The entries show
    // images 0, 1, 1. Image 0 is stored inline and image 1 is read from b.png.
    std::string seq =
        "ANIM1\n3 2 10 0\n0 1 1\n" + encode_v6v7(a.data(), 4, 4, 4) + "\nPNG  @b.png  \n";
    ASSERT_TRUE(write_bytes(data + "flag.seq", seq));
    unsigned anim = load_texture("@flag.seq");
    ASSERT_NE(anim, 0u);
    // Tick 9 is still entry 0, and tick 10 moves to entry 1. Tick 25 is entry 2, which also shows
    // image 1, and tick 400 stays on the last entry.
    const int expected[][2] = {{0, 0}, {9, 0}, {10, 1}, {25, 1}, {400, 1}};
    restart_animation(anim, 0);
    for (auto [tick, image] : expected) {
        update_animations(tick);
        EXPECT_EQ(animation_current_image(anim), image) << "tick " << tick;
    }
    stop_animation(anim);
    // After a stop, restarting at tick 100 counts from there, so tick 100 shows image 0 again.
    restart_animation(anim, 100);
    update_animations(100);
    EXPECT_EQ(animation_current_image(anim), 0);

    // Damaged animations load nothing and leave no record.
    LogCapture log;
    // Each text below is rejected with a load_texture result of 0, and bad.seq is rewritten before
    // each try. The logged errors are checked together after the loop.
    const char *const bad[] = {
        "ANIM1 0 1 10 0\n",
        "ANIM1 1 0 10 0 0\n",
        "ANIM1 1 1 10 0 5\nPNG @b.png\n",          // entry outside the images
        "ANIM1 2 2 10 0 0 1\nPNG @b.png\nGIF x\n", // unknown frame kind
        "ANIM1 2 2 10 0 0 1\nPNG @b.png\n",        // ends where a frame should be
        "ANIM1 1 1 10 0 0\nPNG @nothing.png\n",
        "ANIM1 2 2 10 0 0 1\nPNG @b.png\nPNG @target.png\n", // depth differs
        "ANIM1 99999999 1 1 1\n",
    };
    for (const char *text : bad) {
        ASSERT_TRUE(write_bytes(data + "bad.seq", text));
        EXPECT_EQ(load_texture("@bad.seq"), 0u) << text;
    }
    EXPECT_TRUE(log.contains("Error reading .seq frame 1"));
    EXPECT_TRUE(log.contains("EOF while reading .seq"));
    EXPECT_TRUE(log.contains("Can't read @nothing.png"));
    EXPECT_TRUE(log.contains("Depth mismatch reading .seq"));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(WindowRender, LinkChainsEndAtTheirDepthLimit)
{
    write_png("colors/white.png", 2, 2, 255);
    write_png("target.png", 4, 4, 10);
    const struct {
        const char *prefix;
        int links;
        bool loads;
    } cases[] = {{"short", 16, true}, {"long", 17, false}, {"flood", 8000, false}};
    // A chain of links in one archive, as a player might download it: each member
    // names the next, the last one the picture.
    for (const auto &c : cases) {
        std::vector<SafMember> members;
        for (int i = 0; i < c.links; i++) {
            std::string next =
                i + 1 < c.links ? c.prefix + std::to_string(i + 1) + ".png" : "target.png";
            members.push_back({c.prefix + std::to_string(i) + ".png", "LINK @" + next});
        }
        // Each chain is written as one archive of link members: member i names member i + 1, and
        // the last names target.png.
        ASSERT_TRUE(write_bytes(data + c.prefix + ".saf", make_saf(members)));
    }
    // The data folder is reset only after every archive has been written and before any texture is
    // loaded.
    data_reset();
    unsigned white = load_texture("@colors/white.png");
    unsigned target = load_texture("@target.png");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        LogCapture log;
        std::string first = std::string("@") + c.prefix + "0.png";
        EXPECT_EQ(load_texture(first.c_str()), c.loads ? target : 0u);
        // The message always names member 16, the seventeenth, whatever the chain's length. So the
        // 8000-link flood is cut at the same place as the 17-link one.
        std::string cut =
            std::string("Texture '@") + c.prefix + "16.png' is reached through more than 16 links";
        EXPECT_EQ(log.contains(cut), !c.loads) << log.text();
        // Asked for again, a cut chain is white, like a link whose target failed.
        EXPECT_EQ(load_texture(first.c_str()), c.loads ? target : white);
    }
}

TEST_F(WindowRender, NumberPlateTexture)
{
    use_game_data();
    load_fonts();
    const uint8_t ink[3] = {200, 0, 0}, paper[3] = {255, 255, 0};
    // The "42" texture is 64x32, with ink colour for the glyphs and paper colour behind them.
    unsigned tid = make_text_texture("42", 64, 32, ink, paper);
    ASSERT_NE(tid, 0u);
    std::vector<uint8_t> px(64 * 32 * 4);
    glBindTexture(GL_TEXTURE_2D, tid);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int inked = 0;
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 64; x++) {
            const uint8_t *p = &px[(y * 64 + x) * 4];
            bool edge = x == 0 || y == 0 || x == 63 || y == 31;
            if (edge) {
                // The outermost row and column of pixels are always fully transparent.
                EXPECT_EQ(p[3], 0) << x << "," << y;
            }
            if (p[3] == 255) {
                inked++;
                // Every fully opaque pixel carries exactly the ink colour.
                EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(ink, ink + 3));
            }
        }
    }
    EXPECT_GT(inked, 100);
    // A zero width gives no texture.
    EXPECT_EQ(make_text_texture("1", 0, 8, ink, paper), 0u);
}

TEST_F(WindowRender, EveryPrintableCharacterLeavesInk)
{
    // The list holds the 94 characters from 33 to 126, and the last slot stays zero to end the
    // string. Space is not in the list.
    char printable[95] = {};
    for (int c = 33; c <= 126; c++)
        printable[c - 33] = (char)c;
    use_game_data();
    ASSERT_TRUE(load_font(FONT_SCREEN, "@font.png", printable));
    const FontGlyphs &g = font_glyphs(FONT_SCREEN);
    // The space, absent from the font, still advances as far as '-'.
    EXPECT_FLOAT_EQ(g.advance[(unsigned char)' '], g.advance[(unsigned char)'-']);

    // Each character alone on a cleared frame: its box on line 0 of a 10-line grid
    // must hold ink, and nothing may be drawn outside the box's line.
    const int lines = 10;
    // Ten lines over 480 pixels give 48 pixels per line.
    const double unit = (double)HEIGHT / lines;
    for (int c = 33; c <= 126; c++) {
        SCOPED_TRACE((char)c);
        clear_frame(0, 0, 0);
        text_grid(lines);
        char text[2] = {(char)c, 0};
        draw_text_plain(1, 1, 1, 1, text);
        text_grid_pop();
        std::vector<uint8_t> px = read_rgb();
        // The glyph's box runs from x = 0 to its advance times 48, rounded up.
        int x1 = (int)std::ceil(g.advance[c] * unit);
        int ink = 0;
        // read_rgb rows count from the bottom, so rows 432 to 479 are the top line of the grid.
        // Ink is a red channel over 128.
        for (int y = HEIGHT - (int)unit; y < HEIGHT; y++)
            for (int x = 0; x < x1 && x < WIDTH; x++)
                ink += px[((size_t)y * WIDTH + x) * 3] > 128;
        EXPECT_GT(ink, 3);
    }
    // Width is measured per line, so "ab\ncd" is as wide as "cd".
    EXPECT_NEAR(text_width("ab\ncd"), text_width("cd"), 1e-6);
    // The tab moves to the stop eight space advances in, so 'a' adds nothing and only 'b' follows
    // the stop.
    EXPECT_NEAR(text_width("a\tb"), 8 * g.advance[(unsigned char)' '] + g.advance['b'], 1e-5);
    // Escape sequences add no width; only the X counts.
    EXPECT_NEAR(text_width("\x1b[1;31mX\x1b[0m"), g.advance['X'], 1e-6);
}

TEST_F(WindowRender, ColourCodesAndShadows)
{
    char printable[95] = {};
    for (int c = 33; c <= 126; c++)
        printable[c - 33] = (char)c;
    use_game_data();
    ASSERT_TRUE(load_font(FONT_SCREEN, "@font.png", printable));
    // A big "I": its stem is solid ink, so the stem's colour is the glyph's colour.
    auto stem_colour = [&](const char *text, bool shadowed, float r, float g, float b) {
        clear_frame(0, 0, 1);
        // With a two-line grid the glyph fills the top half of the frame. The scan below covers
        // rows HEIGHT/2 up to the top and the left quarter of the width.
        text_grid(2);
        if (shadowed)
            draw_text_shadowed(r, g, b, 1, text);
        else
            draw_text_plain(r, g, b, 1, text);
        text_grid_pop();
        std::vector<uint8_t> px = read_rgb();
        // Brightest red-or-green pixel in the top half (the stem).
        int best = 0;
        std::vector<uint8_t> colour(3, 0);
        for (int y = HEIGHT / 2; y < HEIGHT; y++)
            for (int x = 0; x < WIDTH / 4; x++) {
                const uint8_t *p = &px[((size_t)y * WIDTH + x) * 3];
                // The clear colour is pure blue, so red plus green is 0 there, and the brightest
                // pixel is the glyph's own colour.
                if (p[0] + p[1] > best) {
                    best = p[0] + p[1];
                    colour.assign(p, p + 3);
                }
            }
        return colour;
    };
    EXPECT_EQ(stem_colour("I", false, 0, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
    // A bold red code overrides the caller's green with full red. Plain code 33 gives yellow at
    // 191, three quarters of full.
    EXPECT_EQ(stem_colour("\x1b[1;31mI", false, 0, 1, 0), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(stem_colour("\x1b[33mI", false, 0, 1, 0), (std::vector<uint8_t>{191, 191, 0}));
    // A shadow colour code leaves the ordinary pass in the caller's colour.
    EXPECT_EQ(stem_colour("\x1b[44mI", true, 0, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A racer fading out is drawn with its material's alpha: lit by the "lit" program
// it blends over what lies behind exactly as much as fixed-function lighting makes
// it, however bright the ambient light.
TEST_F(WindowRender, LitProgramKeepsTheMaterialAlpha)
{
    ASSERT_TRUE(build_shader_programs());
    const uint8_t white[4] = {255, 255, 255, 255};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // A 1x1 white texture under MODULATE leaves the lit colour and its alpha unchanged.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float sun[4] = {0, 0, 1, 0}, ambient[4] = {0.5f, 0.5f, 0.5f, 1};
    // The material is red with alpha 0.5. Under SRC_ALPHA blending half the blue clear colour, 255
    // * 0.5 ≈ 128, must still show at the centre.
    const float red[4] = {1, 0, 0, 0.5f}, black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, red);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Program 0 is fixed-function lighting and program 1 is "lit"; both must give the same blend.
    for (int program : {0, 1}) {
        SCOPED_TRACE(program);
        clear_frame(0, 0, 1);
        use_program(program);
        glNormal3f(0, 0, 1);
        // With identity matrices the quad spans -0.5 to 0.5 in clip space, so it covers the middle
        // half of the window, centre included.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(-0.5f, -0.5f, 0);
        glTexCoord2f(1, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glTexCoord2f(1, 1);
        glVertex3f(0.5f, 0.5f, 0);
        glTexCoord2f(0, 1);
        glVertex3f(-0.5f, 0.5f, 0);
        glEnd();
        // Slot 0 is restored before reading back, so the next pass and later tests start from
        // fixed function.
        use_program(0);
        std::vector<uint8_t> px = read_rgb();
        const uint8_t *centre = &px[((HEIGHT / 2) * WIDTH + WIDTH / 2) * 3];
        EXPECT_NEAR(centre[2], 128, 8); // half the blue behind still shows
        EXPECT_GT(centre[0], 100);
    }
    glDeleteTextures(1, &tex);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}
