// The GLSL 1.10 text of the seven programs, built from shared pieces.
#pragma once

#include <string>

struct ShaderSource {
    const char *name;
    std::string vertex;
    std::string fragment;
};

// The sources of slot 1..7.
ShaderSource shader_source(int slot);
