// GL set-up: what the driver offers, the rendering flags derived from it and the
// graphics settings, the start-up GL state and the projection.
#pragma once

#include <string>

// The effective rendering choices every drawing part reads.
struct RenderFlags {
    bool use_shaders = false;     // the setting asks, the driver can, all programs built
    bool terrain_shaders = false; // use_shaders and a "Shaders/..." terrain method
    int terrain_method = 1;       // 1 software, 2 hardware copy, 3 hardware direct
    bool ground_mipmaps = true;
    bool fbo_available = false; // for the graphics menu: which choices can work
    bool shader_capable = false;
    // The rider is skinned on the CPU and drawn with the rigid programs: without
    // programs, and on a software rasteriser, where the programs' bone lookups cost
    // far more per vertex than the same sums on the CPU.
    bool skin_on_cpu = true;
};

// Reads the driver strings and extensions, the texture units and the entry points,
// and logs "GL_VENDOR: ..." and the like. Once, after the context is current.
void probe_gl_capabilities();
// Builds the shader programs when the "Use Shader Programs" setting asks and the
// driver can run them, then derives the flags. Once, after probing.
void init_render_flags();
// Derives the flags again from the settings (the graphics menu changed them).
void update_render_flags();
const RenderFlags &render_flags();
// Draws with the fixed-function pipeline until released, programs or not (a racer
// far from the eye is lit per vertex, which costs a software rasteriser far less
// per pixel and looks all but the same at its size). Released, the flags are the
// settings' again.
void render_hold_programs(bool hold);
// The driver's vendor, renderer and version strings, for the graphics menu.
const char *gl_vendor_text();
const char *gl_renderer_text();
const char *gl_version_text();

// A renderer string naming one of Mesa's software rasterisers.
bool gl_software_renderer(const char *renderer);
// Whole-token search of an extension list: the name counts only where it starts
// the list or follows a blank, and ends it or is followed by a blank.
bool gl_has_extension(const char *extensions, const char *name);
struct GlCaps;
// The version numbers and the five extension flags from the caps' version and
// extension strings.
void parse_gl_strings(GlCaps *caps);
// Whether the programs are to be built: the "Use Shader Programs" choice is Yes
// and the driver has both shader extensions and more than three texture units.
bool shader_programs_wanted(const GlCaps &caps, int use_shader);
// The flags from capabilities and settings (choice indices of "Use Shader
// Programs", "Terrain Rendering Method" and "Enable Ground Mipmaps").
RenderFlags compute_render_flags(const GlCaps &caps, bool programs_built, int use_shader,
                                 int render_texture, int ground_mipmaps);

// The GL state every frame starts from; flat shading with --fugly.
void set_start_gl_state(bool flat_shading);
// Viewport and perspective: fov is the horizontal angle of a 4:3 view, wider
// windows keep its vertical angle and see more at the sides.
void set_projection(int width, int height, double fov_degrees);
// The extents at unit distance of the last projection (h across, v up).
void projection_extents(double *h, double *v);
// Near and far planes (the track's lighting sets them).
void set_depth_range(double near_plane, double far_plane);
// Reads the frame buffer as RGB bytes, rows bottom to top.
void read_frame_rgb(int width, int height, unsigned char *pixels);
// Fills the whole drawable with one colour.
void clear_frame(float r, float g, float b);
void gl_finish();
