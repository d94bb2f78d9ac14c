// Building and binding the shader programs through the ARB shader-object entry
// points. current_program always mirrors what the driver has bound: every bind
// goes through use_program.
#include "render/shaders.h"

#include <vector>

#include "platform/vrak.h"
#include "render/gl_caps.h"
#include "render/render_stats.h"
#include "render/shader_sources.h"

struct ProgramSlot {
    GLhandleARB program, vertex, fragment;
    GLint nbones, bone_c, bone_t, bone_r; // -1 until first looked up
};

static struct {
    ProgramSlot slots[PROGRAM_SLOTS];
    int current;
    GLint envmat[2]; // programs 2 and 4
} sh;

static void clear_slots()
{
    for (ProgramSlot &s : sh.slots)
        s = {0, 0, 0, -1, -1, -1, -1};
    sh.envmat[0] = sh.envmat[1] = -1;
}

// Writes the driver's log of a shader or program when it has one (warnings too).
static void log_info(GLhandleARB object, const char *what, const char *name)
{
    const GlCaps &gl = gl_caps();
    GLint length = 0;
    gl.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length < 1)
        return;
    std::vector<GLcharARB> text(length + 1, 0);
    gl.glGetInfoLogARB(object, length, nullptr, text.data());
    vrak_log("%s for %s:\n%s\n", what, name, text.data());
}

static bool compile(GLhandleARB shader, const std::string &source, const char *what,
                    const char *name)
{
    const GlCaps &gl = gl_caps();
    const GLcharARB *text = source.c_str();
    gl.glShaderSourceARB(shader, 1, &text, nullptr);
    gl.glCompileShaderARB(shader);
    log_info(shader, what, name);
    GLint ok = 0;
    gl.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

static bool build_program(int index)
{
    const GlCaps &gl = gl_caps();
    ShaderSource src = shader_source(index);
    ProgramSlot &s = sh.slots[index];
    s.vertex = gl.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    s.fragment = gl.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    if (!compile(s.vertex, src.vertex, "vertex shader status", src.name) ||
        !compile(s.fragment, src.fragment, "fragment shader status", src.name))
        return false;
    s.program = gl.glCreateProgramObjectARB();
    gl.glAttachObjectARB(s.program, s.vertex);
    gl.glAttachObjectARB(s.program, s.fragment);
    gl.glLinkProgramARB(s.program);
    log_info(s.program, "link status", src.name);
    GLint ok = 0;
    gl.glGetObjectParameterivARB(s.program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    if (ok)
        vrak_log("Shader program %s linked\n", src.name);
    return ok != 0;
}

void destroy_shader_programs()
{
    const GlCaps &gl = gl_caps();
    if (gl.glDeleteObjectARB) {
        for (ProgramSlot &s : sh.slots) {
            for (GLhandleARB shader : {s.vertex, s.fragment}) {
                if (!shader)
                    continue;
                if (s.program)
                    gl.glDetachObjectARB(s.program, shader);
                gl.glDeleteObjectARB(shader);
            }
            if (s.program)
                gl.glDeleteObjectARB(s.program);
        }
        if (sh.current != 0)
            gl.glUseProgramObjectARB(0);
    }
    sh.current = 0;
    clear_slots();
}

static void set_sampler(int index, const char *name, int unit)
{
    const GlCaps &gl = gl_caps();
    GLint location = gl.glGetUniformLocationARB(sh.slots[index].program, name);
    if (location != -1)
        gl.glUniform1iARB(location, unit);
}

bool build_shader_programs()
{
    const GlCaps &gl = gl_caps();
    clear_slots();
    if (!gl.glCreateShaderObjectARB || !gl.glUseProgramObjectARB || !gl.glDetachObjectARB)
        return false;
    for (int i = 1; i < PROGRAM_SLOTS; i++) {
        if (!build_program(i)) {
            destroy_shader_programs();
            return false;
        }
    }
    // Sampler units: the surface or environment texture on unit 0 (the default),
    // normal maps and the base terrain normals on 1, specular maps on 2.
    struct Sampler {
        int program;
        const char *name;
        int unit;
    };
    static const Sampler samplers[] = {
        {PROGRAM_NORM_LIT, "nmap", 1},        {PROGRAM_NORM_ENV, "nmap", 1},
        {PROGRAM_NORM_SPEC_LIT, "nmap", 1},   {PROGRAM_NORM_SPEC_LIT, "smap", 2},
        {PROGRAM_TERRAIN_NORMALS, "base", 1}, {PROGRAM_TERRAIN, "nmap", 1},
        {PROGRAM_TERRAIN, "smap", 2},
    };
    for (const Sampler &s : samplers) {
        use_program(s.program);
        set_sampler(s.program, s.name, s.unit);
        use_program(0);
    }
    return true;
}

void use_program(int index)
{
    if (index < 0 || index >= PROGRAM_SLOTS || index == sh.current)
        return;
    sh.current = index;
    gl_caps().glUseProgramObjectARB(sh.slots[index].program);
    render_stat_add(STAT_SHADER_CHANGES, 1);
}

unsigned program_handle(int index)
{
    return index >= 1 && index < PROGRAM_SLOTS ? (unsigned)sh.slots[index].program : 0;
}

int current_program()
{
    return sh.current;
}

static GLint uniform_location(int index, const char *name, GLint *cache)
{
    if (*cache == -1)
        *cache = gl_caps().glGetUniformLocationARB(sh.slots[index].program, name);
    return *cache;
}

void set_env_matrix(const float m[9])
{
    // Given row by row; handed over column by column, so the driver's matrix is m.
    float columns[9];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            columns[c * 3 + r] = m[r * 3 + c];
    const GlCaps &gl = gl_caps();
    const int programs[2] = {PROGRAM_ENV, PROGRAM_NORM_ENV};
    for (int i = 0; i < 2; i++) {
        use_program(programs[i]);
        GLint location = uniform_location(programs[i], "envmat", &sh.envmat[i]);
        if (location != -1)
            gl.glUniformMatrix3fvARB(location, 1, GL_FALSE, columns);
    }
    use_program(0);
}

void set_bones(int count, const float *centres, const float *translations, const float *rotations)
{
    int index = sh.current;
    if (index == 0)
        return;
    const GlCaps &gl = gl_caps();
    ProgramSlot &s = sh.slots[index];
    GLint nbones = uniform_location(index, "nbones", &s.nbones);
    GLint bone_c = uniform_location(index, "bone_c", &s.bone_c);
    GLint bone_t = uniform_location(index, "bone_t", &s.bone_t);
    GLint bone_r = uniform_location(index, "bone_r", &s.bone_r);
    gl.glUniform1iARB(nbones, count);
    if (count <= 0)
        return;
    count = count < MAX_BONE ? count : MAX_BONE;
    gl.glUniform3fvARB(bone_c, count, centres);
    gl.glUniform3fvARB(bone_t, count, translations);
    gl.glUniformMatrix3fvARB(bone_r, count, GL_FALSE, rotations);
}
