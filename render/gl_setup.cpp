// GL set-up: probing the driver, fetching the extension entry points, deriving the
// rendering flags, the start-up GL state and the projection.
#include "render/gl_setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "platform/vrak.h"
#include "render/gl_caps.h"
#include "render/shaders.h"

// One record holds the probed caps, the flags derived from the settings, and a second set used
// while programs are held. render_flags chooses between the two sets. The planes feed
// set_projection, and the extents keep its last result for projection_extents.
static struct {
    GlCaps caps;
    RenderFlags flags;
    bool held;              // render_hold_programs
    RenderFlags held_flags; // the flags while held
    bool programs_built = false;
    double near_plane = 0.5;
    double far_plane = 4000;
    double extent_h = 1, extent_v = 0.75;
} gl;

const GlCaps &gl_caps()
{
    return gl.caps;
}

const char *gl_vendor_text()
{
    return gl_caps().vendor.c_str();
}

const char *gl_renderer_text()
{
    return gl_caps().renderer.c_str();
}

const char *gl_version_text()
{
    return gl_caps().version.c_str();
}

const RenderFlags &render_flags()
{
    return gl.held ? gl.held_flags : gl.flags;
}

void render_hold_programs(bool hold)
{
    // Holding only counts while shaders are in use, so otherwise render_flags keeps returning
    // gl.flags. held_flags is a copy of gl.flags taken at this call, with programs off and
    // skinning on the CPU.
    gl.held = hold && gl.flags.use_shaders;
    gl.held_flags = gl.flags;
    gl.held_flags.use_shaders = false;
    gl.held_flags.skin_on_cpu = true;
}

static std::string gl_string(GLenum name)
{
    const GLubyte *s = glGetString(name);
    // A driver that returns no string gets the text "NULL", so the c_str accessors never return
    // null.
    return s ? (const char *)s : "NULL";
}

bool gl_has_extension(const char *extensions, const char *name)
{
    size_t len = strlen(name);
    // A null list, an empty name or a name containing a blank can never match as a whole token.
    if (!extensions || len == 0 || strchr(name, ' '))
        return false;
    // After a match that is not a whole token, p++ lets strstr find the next occurrence. Example:
    // for "GL_ARB_multitexture" in "GL_ARB_multitexture_x GL_ARB_multitexture", the first hit is
    // followed by '_', and the second, after the blank at offset 22, matches.
    for (const char *p = extensions; (p = strstr(p, name)) != nullptr; p++) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[len] == 0 || p[len] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

void parse_gl_strings(GlCaps *caps)
{
    caps->gl_major = caps->gl_minor = 0;
    // sscanf may set the major number before failing, so both numbers are reset. "2.1 Mesa" gives
    // 2 and 1; "NULL" gives 0 and 0.
    if (sscanf(caps->version.c_str(), "%d.%d", &caps->gl_major, &caps->gl_minor) != 2) {
        caps->gl_major = caps->gl_minor = 0;
    }
    const char *ext = caps->extensions.c_str();
    caps->has_generate_mipmap = gl_has_extension(ext, "GL_SGIS_generate_mipmap");
    caps->has_framebuffer_object = gl_has_extension(ext, "GL_EXT_framebuffer_object");
    caps->has_multitexture = gl_has_extension(ext, "GL_ARB_multitexture");
    caps->has_fragment_shader = gl_has_extension(ext, "GL_ARB_fragment_shader");
    caps->has_vertex_shader = gl_has_extension(ext, "GL_ARB_vertex_shader");
}

// A compatibility context of a GL 3 or later driver no longer lists its
// extensions in one string; the list is rebuilt from the numbered entries so the
// whole-token test sees what the driver offers.
static std::string extension_list()
{
    const GLubyte *s = glGetString(GL_EXTENSIONS);
    if (s)
        return (const char *)s;
    auto get_stringi = (PFNGLGETSTRINGIPROC)vrak_gl_proc_address("glGetStringi");
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    // Without glGetStringi or any entries, the list is "NULL" like the other strings, so none of
    // the five extension tests succeed.
    if (!get_stringi || count <= 0)
        return "NULL";
    std::string list;
    for (GLint i = 0; i < count; i++) {
        const GLubyte *e = get_stringi(GL_EXTENSIONS, i);
        if (e) {
            // Entries are joined with a single blank and no leading blank, which is the form
            // gl_has_extension expects.
            list += list.empty() ? "" : " ";
            list += (const char *)e;
        }
    }
    return list;
}

void probe_gl_capabilities()
{
    GlCaps &c = gl.caps;
    // A fresh record means a second probe keeps nothing from the first, and texture_units stays 1
    // unless multitexture is listed.
    c = GlCaps{};
    c.vendor = gl_string(GL_VENDOR);
    c.renderer = gl_string(GL_RENDERER);
    c.version = gl_string(GL_VERSION);
    c.extensions = extension_list();
    parse_gl_strings(&c);
    if (c.has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        c.texture_units = units;
        vrak_log("%d texture units\n", c.texture_units);
    }
#define GL_FETCH_ENTRY_POINT(type, name) c.name = (type)vrak_gl_proc_address(#name);
    GL_ENTRY_POINTS(GL_FETCH_ENTRY_POINT)
#undef GL_FETCH_ENTRY_POINT
    vrak_log("GL_VENDOR: %s\n", c.vendor.c_str());
    vrak_log("GL_RENDERER: %s\n", c.renderer.c_str());
    vrak_log("GL_VERSION: %s\n", c.version.c_str());
    vrak_log("GL_EXTENSIONS: %s\n", c.extensions.c_str());
}

bool shader_programs_wanted(const GlCaps &caps, int use_shader)
{
    // Building needs the vertex shader extension as well, while compute_render_flags judges
    // shader_capable on the fragment extension and the units alone.
    return use_shader == 1 && caps.has_fragment_shader && caps.has_vertex_shader &&
           caps.texture_units > 3;
}

RenderFlags compute_render_flags(const GlCaps &caps, bool programs_built, int use_shader,
                                 int render_texture, int ground_mipmaps)
{
    RenderFlags f;
    f.shader_capable = caps.has_fragment_shader && caps.texture_units > 3;
    f.fbo_available = caps.has_framebuffer_object;
    // If building failed, use_shaders stays false whatever the setting and the driver allow.
    f.use_shaders = use_shader == 1 && f.shader_capable && programs_built;
    // "Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"
    static const int methods[5] = {1, 2, 3, 2, 3};
    // Choice indices 0 to 4 map to methods 1, 2, 3, 2, 3, so index 4 (Shaders/Direct) gives method
    // 3. Any other index falls back to 1.
    f.terrain_method = render_texture >= 0 && render_texture < 5 ? methods[render_texture] : 1;
    f.terrain_shaders = f.use_shaders && render_texture >= 3 && render_texture < 5;
    f.ground_mipmaps = ground_mipmaps != 0;
    f.skin_on_cpu = !f.use_shaders || gl_software_renderer(caps.renderer.c_str());
    return f;
}

bool gl_software_renderer(const char *renderer)
{
    for (const char *name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (strstr(renderer, name))
            return true;
    return false;
}

void update_render_flags()
{
    const Settings &s = settings();
    gl.flags = compute_render_flags(gl.caps, gl.programs_built, s.use_shader.selected,
                                    s.render_texture.selected, s.ground_mipmaps.selected);
}

void init_render_flags()
{
    // Programs are built at most once. Later setting changes only re-derive the flags, and
    // use_shaders stays false if no programs were built here.
    if (!gl.programs_built && shader_programs_wanted(gl.caps, settings().use_shader.selected))
        gl.programs_built = build_shader_programs();
    update_render_flags();
    vrak_log("Shader programs %s\n", gl.flags.use_shaders ? "in use" : "not in use");
}

void set_start_gl_state(bool flat_shading)
{
    glClearColor(0.196f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    // An alignment of 1 makes pixel rows byte-tight, as in width × 3 RGB bytes for read_frame_rgb.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (flat_shading)
        glShadeModel(GL_FLAT);
    glFogi(GL_FOG_MODE, GL_EXP);
}

void set_depth_range(double near_plane, double far_plane)
{
    gl.near_plane = near_plane;
    gl.far_plane = far_plane;
}

void set_projection(int width, int height, double fov_degrees)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero-sized window leaves the identity projection and keeps the previous extents.
    if (width > 0 && height > 0) {
        double half = fov_degrees * M_PI / 360.0;
        double aspect = (double)width / height;
        double h, v;
        // Wider than 4:3, the vertical extent is fixed and h grows. With a 90 degree fov at 16:9,
        // v = 0.75 and h = 1.333. At 5:4, h = 1 and v = 0.8.
        if (aspect > 4.0 / 3.0) {
            v = tan(half) * 0.75;
            h = aspect * v;
        } else {
            h = tan(half);
            v = h * height / width;
        }
        gl.extent_h = h;
        gl.extent_v = v;
        double n = gl.near_plane;
        // The unit-distance extents are scaled by the near distance to give the frustum's sides at
        // the near plane.
        glFrustum(-h * n, h * n, -v * n, v * n, n, gl.far_plane);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void projection_extents(double *h, double *v)
{
    *h = gl.extent_h;
    *v = gl.extent_v;
}

void read_frame_rgb(int width, int height, unsigned char *pixels)
{
    // The pack alignment is set again because other code may have changed it since start-up.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

void clear_frame(float r, float g, float b)
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void gl_finish()
{
    glFinish();
}
