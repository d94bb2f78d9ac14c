// Building and binding the shader programs through the ARB shader-object entry
// points. current_program always mirrors what the driver has bound: every bind
// goes through use_program. A model program is two programs for the driver, one
// for rigid parts and one that skins: a slot binds the rigid one, and set_bones
// with bones swaps in the skinning one (without bones, back).
#include "render/shaders.h"

#include <vector>

#include "platform/vrak.h"
#include "render/gl_caps.h"
#include "render/render_stats.h"
#include "render/shader_sources.h"

struct ProgramSlot {
    GLhandleARB program, vertex, fragment;
    GLhandleARB rigid, rigid_vertex;      // 0 for the programs that never skin
    GLint nbones, bone_c, bone_t, bone_r; // -1 until first looked up
};

static struct {
    ProgramSlot slots[PROGRAM_SLOTS];
    int current;
    bool skinning; // the slot's skinning program is bound rather than its rigid one
} sh;

static void clear_slots()
{
    for (ProgramSlot &s : sh.slots)
        s = {0, 0, 0, 0, 0, -1, -1, -1, -1};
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

static GLhandleARB link(GLhandleARB vertex, GLhandleARB fragment, const char *name)
{
    const GlCaps &gl = gl_caps();
    GLhandleARB program = gl.glCreateProgramObjectARB();
    gl.glAttachObjectARB(program, vertex);
    gl.glAttachObjectARB(program, fragment);
    gl.glLinkProgramARB(program);
    log_info(program, "link status", name);
    return program;
}

static bool linked(GLhandleARB program)
{
    GLint ok = 0;
    gl_caps().glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &ok);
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
    s.program = link(s.vertex, s.fragment, src.name);
    if (!linked(s.program))
        return false;
    if (!src.rigid_vertex.empty()) {
        s.rigid_vertex = gl.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
        if (!compile(s.rigid_vertex, src.rigid_vertex, "rigid vertex shader status", src.name))
            return false;
        s.rigid = link(s.rigid_vertex, s.fragment, src.name);
        if (!linked(s.rigid))
            return false;
    }
    vrak_log("Shader program %s linked\n", src.name);
    return true;
}

// What a slot binds: its rigid program when it has one and nothing skins.
static GLhandleARB bound_program(int index)
{
    const ProgramSlot &s = sh.slots[index];
    return s.rigid && !sh.skinning ? s.rigid : s.program;
}

void destroy_shader_programs()
{
    const GlCaps &gl = gl_caps();
    if (gl.glDeleteObjectARB) {
        for (ProgramSlot &s : sh.slots) {
            for (GLhandleARB program : {s.program, s.rigid}) {
                for (GLhandleARB shader : {s.vertex, s.rigid_vertex, s.fragment})
                    if (program && shader)
                        gl.glDetachObjectARB(program, shader);
            }
            for (GLhandleARB object : {s.vertex, s.rigid_vertex, s.fragment, s.program, s.rigid})
                if (object)
                    gl.glDeleteObjectARB(object);
        }
        if (sh.current != 0)
            gl.glUseProgramObjectARB(0);
    }
    sh.current = 0;
    clear_slots();
}

// A uniform of the slot's programs, set in each (the one bound as use_program
// left it, the other bound for the moment).
static void for_each_program(int index, const char *name,
                             void (*set)(GLint location, const void *value), const void *value)
{
    const GlCaps &gl = gl_caps();
    const ProgramSlot &s = sh.slots[index];
    for (GLhandleARB program : {s.program, s.rigid}) {
        if (!program)
            continue;
        GLint location = gl.glGetUniformLocationARB(program, name);
        if (location == -1)
            continue;
        if (program != bound_program(index))
            gl.glUseProgramObjectARB(program);
        set(location, value);
        if (program != bound_program(index))
            gl.glUseProgramObjectARB(bound_program(index));
    }
}

static void set_sampler(int index, const char *name, int unit)
{
    for_each_program(
        index, name,
        [](GLint location, const void *v) { gl_caps().glUniform1iARB(location, *(const int *)v); },
        &unit);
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
    sh.skinning = false;
    gl_caps().glUseProgramObjectARB(bound_program(index));
    render_stat_add(STAT_SHADER_CHANGES, 1);
}

unsigned program_handle(int index)
{
    if (index < 1 || index >= PROGRAM_SLOTS)
        return 0;
    const ProgramSlot &s = sh.slots[index];
    return (unsigned)(s.rigid ? s.rigid : s.program);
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
    for (int program : {PROGRAM_ENV, PROGRAM_NORM_ENV}) {
        use_program(program);
        for_each_program(
            program, "envmat",
            [](GLint location, const void *v) {
                gl_caps().glUniformMatrix3fvARB(location, 1, GL_FALSE, (const float *)v);
            },
            columns);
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
    if (s.rigid) {
        // The rigid program needs nothing; the skinning one is bound for bones.
        bool skinning = count > 0;
        if (skinning != sh.skinning) {
            sh.skinning = skinning;
            gl.glUseProgramObjectARB(bound_program(index));
            render_stat_add(STAT_SHADER_CHANGES, 1);
        }
        if (!skinning)
            return;
    }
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
