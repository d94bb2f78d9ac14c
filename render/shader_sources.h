// The GLSL 1.10 text of the seven programs, built from shared pieces.
#pragma once

#include <string>

struct ShaderSource {
    const char *name;
    std::string vertex;
    std::string fragment;
    // The model programs' vertex stage without the skinning, for the rigid parts
    // (empty for the others): a software renderer runs both sides of the bone
    // test for every vertex, and the skinning side costs several times the other.
    std::string rigid_vertex;
};

// The sources of slot 1..7.
ShaderSource shader_source(int slot);
