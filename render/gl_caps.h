// What the driver offers, filled once after the context is current: the driver
// strings, the extensions the renderer cares about, the texture units, and every
// extension entry point fetched by name. For render/ only: the rest of the game
// sees the derived RenderFlags (render/gl_setup.h).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "render/gl_entry_points.h"

struct GlCaps {
    std::string vendor, renderer, version, extensions; // "NULL" when the driver gives none
    int gl_major = 0, gl_minor = 0;
    bool has_generate_mipmap = false;    // GL_SGIS_generate_mipmap
    bool has_framebuffer_object = false; // GL_EXT_framebuffer_object
    bool has_multitexture = false;       // GL_ARB_multitexture
    bool has_fragment_shader = false;    // GL_ARB_fragment_shader
    bool has_vertex_shader = false;      // GL_ARB_vertex_shader
    int texture_units = 1;

#define GL_CAPS_MEMBER(type, name) type name = nullptr;
    GL_ENTRY_POINTS(GL_CAPS_MEMBER)
#undef GL_CAPS_MEMBER
};

const GlCaps &gl_caps();
