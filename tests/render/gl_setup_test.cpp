// What the driver's strings mean for the renderer: the whole-token extension test,
// the version, and the flags derived from capabilities and settings.
#include <gtest/gtest.h>

#include "render/gl_caps.h"
#include "render/gl_setup.h"

TEST(GlSetup, ExtensionsMatchWholeTokensOnly)
{
    // Each case gives a space-separated extension list, a name, and whether the name must be found
    // as one whole token; a prefix, a suffix or a name spanning two tokens does not count.
    struct Case {
        const char *list, *name;
        bool found;
    };
    // The fourth case skips two near misses before it reaches the exact third token, so the search
    // has to keep going after a partial match.
    const Case cases[] = {
        {"GL_ARB_multitextureX GL_EXT_foo", "GL_ARB_multitexture", false},
        {"GL_EXT_foo GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"XGL_ARB_multitexture GL_ARB_multitexture_more GL_ARB_multitexture", "GL_ARB_multitexture",
         true},
        {"GL_ARB_multitexture_more", "GL_ARB_multitexture", false},
        {"a GL_ARB_multitexture b", "GL_ARB_multitexture b", false},
        {"", "GL_ARB_multitexture", false},
        {"GL_X", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gl_has_extension(c.list, c.name), c.found) << c.list << " / " << c.name;
}

TEST(GlSetup, CapabilitiesFromDriverStrings)
{
    GlCaps caps;
    // The leading "2.1" gives major 2 and minor 1; the " Mesa 22" that follows is ignored.
    caps.version = "2.1 Mesa 22";
    // GL_EXT_framebuffer_objectX is a near miss, which is why has_framebuffer_object is expected
    // false below.
    caps.extensions = "GL_ARB_multitexture GL_ARB_fragment_shader GL_ARB_vertex_shader "
                      "GL_EXT_framebuffer_objectX GL_SGIS_generate_mipmap";
    parse_gl_strings(&caps);
    EXPECT_EQ(caps.gl_major, 2);
    EXPECT_EQ(caps.gl_minor, 1);
    EXPECT_TRUE(caps.has_multitexture && caps.has_fragment_shader && caps.has_vertex_shader);
    EXPECT_TRUE(caps.has_generate_mipmap);
    EXPECT_FALSE(caps.has_framebuffer_object);
    // A version with no leading number sets both parts to zero rather than keeping 2.1 from the
    // earlier parse.
    caps.version = "NULL";
    parse_gl_strings(&caps);
    EXPECT_EQ(caps.gl_major, 0);
    EXPECT_EQ(caps.gl_minor, 0);
}

TEST(GlSetup, RenderFlags)
{
    GlCaps caps;
    caps.has_fragment_shader = caps.has_vertex_shader = caps.has_multitexture = true;
    caps.has_framebuffer_object = true;
    caps.texture_units = 2;
    // Two texture units never build programs, whatever the setting.
    EXPECT_FALSE(shader_programs_wanted(caps, 1));
    // The arguments are capabilities, programs built, the shader setting, the terrain method and
    // ground mipmaps, in the same order as the Case fields below.
    RenderFlags f = compute_render_flags(caps, false, 1, 4, 1);
    EXPECT_FALSE(f.shader_capable || f.use_shaders || f.terrain_shaders);
    EXPECT_EQ(f.terrain_method, 3); // "Shaders/Direct" draws as "Hardware/Direct"
    EXPECT_TRUE(f.fbo_available);

    // With 8 units the setting alone decides whether programs are wanted.
    caps.texture_units = 8;
    EXPECT_TRUE(shader_programs_wanted(caps, 1));
    EXPECT_FALSE(shader_programs_wanted(caps, 0));
    struct Case {
        bool built;
        int use_shader, method, ground_mipmaps;
        bool use, terrain;
        int terrain_method;
    };
    // Only method 3 with built programs and setting 1 turns on terrain shaders; with shaders off,
    // method 4 draws as method 3.
    const Case cases[] = {
        {true, 1, 3, 1, true, true, 2},    // Shaders/Copy
        {true, 1, 1, 1, true, false, 2},   // Hardware/Copy
        {true, 1, 0, 0, true, false, 1},   // Software
        {true, 0, 4, 1, false, false, 3},  // setting off
        {false, 1, 4, 1, false, false, 3}, // a program failed to link
    };
    for (const Case &c : cases) {
        f = compute_render_flags(caps, c.built, c.use_shader, c.method, c.ground_mipmaps);
        EXPECT_EQ(f.use_shaders, c.use);
        EXPECT_EQ(f.terrain_shaders, c.terrain);
        EXPECT_EQ(f.terrain_method, c.terrain_method);
        EXPECT_EQ(f.ground_mipmaps, c.ground_mipmaps != 0);
        // Every row here shares the same capabilities, so shader_capable stays true even when the
        // programs failed to link.
        EXPECT_TRUE(f.shader_capable);
    }
    // Losing vertex shader support alone is enough to stop programs being wanted.
    caps.has_vertex_shader = false;
    EXPECT_FALSE(shader_programs_wanted(caps, 1));
}
