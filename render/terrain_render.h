// Drawing the ground: the quadtree of render/terrain_lod.h over textures rendered at
// run time from the ground textures, decals and baked shading (render/
// terrain_windows.h), by one of three methods: composed on the processor and
// uploaded ("Software", 1), drawn into the frame buffer and copied (2), or drawn
// into the texture through a framebuffer object (3). With terrain shaders the
// ground is lit per pixel from normal and specular textures rendered alongside.
//
// The scene sets the ground up when a track is loaded (render/scene.h); a change of
// the heights or tiles reaches mark_terrain_dirty through the scene's track edit
// listener (track/track_edit.h), and the textures and split radii it touched are
// rebuilt a little each frame.
#pragma once

struct Terrain;

// What the ground is set up with: the method asked for and what the driver, the
// settings and the track allow.
struct TerrainRenderChoice {
    int method;            // 1 software, 2 copy, 3 framebuffer objects
    bool terrain_shaders;  // a "Shaders/..." method is selected and the programs run
    bool dynamic_lighting; // the track's lighting asks for per-pixel light
    bool fbo;              // GL_EXT_framebuffer_object
    bool generate_mipmap;  // GL_SGIS_generate_mipmap
    bool ground_mipmaps;   // "Enable Ground Mipmaps"
    int tile_dim;          // "Ground Texture Resolution", pixels
    int texture_skip;      // window levels below this are not used
    float tolerance;       // 0.125 / "Ground Geometric Detail"
    bool vertex_arrays;    // false with --novertexarrays
};

// The choice from the render flags, the driver, the settings and the options.
TerrainRenderChoice terrain_render_choice(bool dynamic_lighting);

// Sets up the textures, framebuffer object and level of detail for a terrain and
// writes which method is used; false when the textures cannot be made.
bool terrain_setup_rendering(Terrain *t, const TerrainRenderChoice &choice);
void terrain_free_rendering();

// What the ground was set up with; method 0 when nothing is set up.
struct TerrainRenderInfo {
    int method;     // 1, 2 or 3
    bool shaders;   // lit per pixel by the terrain program
    bool mipmaps;   // terrain textures have mip levels
    int tile_dim;   // pixels a side of a terrain texture
    int min_filter; // the textures' minification filter (GL enum)
};
TerrainRenderInfo terrain_render_info();

// The camera of the frame: eye and the direction it looks in.
void terrain_set_view(const float eye[3], const float view_dir[3]);
// Renders what is missing or stale: the low-detail layer's first fill, then at
// most one window texture per call.
void update_terrain_textures();
// Nothing missing or stale (tools call update_terrain_textures until it is).
bool terrain_textures_complete();
void draw_terrain();

// The split radii rebuilt a slice at a time after the ground changed; true when
// they are up to date. A budget below 0 finishes them.
bool rebuild_split_radii(long budget);
// Marks the textures over an inclusive cell rectangle for rendering again.
void mark_terrain_dirty(Terrain *t, int c0, int r0, int c1, int r1);
// The terrain's decals were added, moved or removed: their art and index are made
// again and the whole ground is drawn anew.
void terrain_decals_changed();
// Per frame, from the main loop: a slice of the split radii and the changed
// shading sent to the driver.
void terrain_frame_refresh();

// Counts since the last reset: "Ground polygons" (fan perimeter vertices), quads
// drawn into terrain textures and terrain textures rendered.
struct TerrainRenderStats {
    long ground_polygons;
    long texture_quads;
    int textures_rendered;
};
const TerrainRenderStats &terrain_render_stats();
void terrain_reset_stats();
