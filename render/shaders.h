// The seven shader programs (GLSL 1.10 over the fixed-function state) and the one
// record of which program is bound. Slot 0 is the fixed-function pipeline.
#pragma once

enum ShaderSlot {
    PROGRAM_FIXED = 0,
    PROGRAM_LIT = 1,             // textured, per-pixel lit model parts
    PROGRAM_ENV = 2,             // environment-mapped (reflective) parts
    PROGRAM_NORM_LIT = 3,        // lit parts with a normal map
    PROGRAM_NORM_ENV = 4,        // environment-mapped parts with a normal map
    PROGRAM_NORM_SPEC_LIT = 5,   // lit parts with normal and specular maps
    PROGRAM_TERRAIN_NORMALS = 6, // renders ground-tile normal maps into a terrain texture
    PROGRAM_TERRAIN = 7,         // per-pixel lit terrain
    PROGRAM_SLOTS = 8,
};

enum { MAX_BONE = 10 };

// Builds programs 1..7 in order; true only when all seven linked. On the first
// failure everything built so far is torn down again (the game then draws with
// the fixed-function pipeline).
bool build_shader_programs();
void destroy_shader_programs();
// Binds the program of a slot (0 = fixed function); an index above 7 or the one
// already bound does nothing. Every bind is counted in the render statistics.
void use_program(int index);
// The driver's program use_program binds for a slot (for a model program the rigid
// one; set_bones with bones binds the slot's skinning program instead).
unsigned program_handle(int index);
int current_program();
// The environment rotation for programs 2 and 4, given row by row; leaves
// program 0 bound.
void set_env_matrix(const float m[9]);
// Bone count, centres, translations (count 3-vectors each) and rotations (count
// 3 × 3 matrices) for the bound program; nothing when program 0 is bound.
void set_bones(int count, const float *centres, const float *translations, const float *rotations);
