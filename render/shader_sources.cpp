// The GLSL 1.10 sources of the seven programs. They use the fixed-function state
// (gl_LightSource, gl_FrontMaterial, gl_Fog, the gl_MultiTexCoord attributes), so
// the code that draws sets lights, materials and fog the ordinary way and the
// fixed-function pipeline draws the same scene when shaders are off.
//
// Model vertices carry: texture coordinate set 0 the surface UV, set 1 the tangent,
// set 2 four bone weights, set 3 four bone indices (as numbers). With nbones 0 a
// vertex is transformed the ordinary way; otherwise it is the weighted sum of its
// four bones' rigid motions (rotation about the bone's centre, then translation).
#include "render/shader_sources.h"

static const char *const header = "#define MAX_BONE 10\n";

static const char *const bone_uniforms = R"(
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];
)";

// One weighted bone influence. The index is clamped so that a damaged model can
// only pick a wrong bone, never read past the array (a zero weight adds nothing).
static const char *const bone_function = R"(
void add_bone(float w, float index, inout vec3 p, inout vec3 n, inout vec3 t)
{
    int b = int(clamp(index, 0.0, float(MAX_BONE - 1)));
    p += (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]) * w;
    n += (bone_r[b] * gl_Normal) * w;
    t += (bone_r[b] * gl_MultiTexCoord1.xyz) * w;
}
)";

// Sets normal, tangent, viewer and the position of a rigid vertex.
static const char *const rigid_transform = R"(
        normal = normalize(gl_NormalMatrix * gl_Normal);
        tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
        vec4 eye = gl_ModelViewMatrix * gl_Vertex;
        viewer = eye.xyz / eye.w;
        gl_Position = ftransform();
)";

// Skinned: the weighted sum of the four bones' motions.
static const char *const skinned_transform = R"(
        vec3 p = vec3(0.0);
        vec3 n = vec3(0.0);
        vec3 t = vec3(0.0);
        add_bone(gl_MultiTexCoord2.x, gl_MultiTexCoord3.x, p, n, t);
        add_bone(gl_MultiTexCoord2.y, gl_MultiTexCoord3.y, p, n, t);
        add_bone(gl_MultiTexCoord2.z, gl_MultiTexCoord3.z, p, n, t);
        add_bone(gl_MultiTexCoord2.w, gl_MultiTexCoord3.w, p, n, t);
        vec4 position = vec4(p, 1.0);
        viewer = (gl_ModelViewMatrix * position).xyz;
        normal = normalize(gl_NormalMatrix * n);
        tangent = normalize(gl_NormalMatrix * t);
        gl_Position = gl_ModelViewProjectionMatrix * position;
)";

// Sets normal, tangent, viewer and the position: rigid, or skinned when there are
// bones.
static std::string transform_body(bool skinned)
{
    std::string s = skinned ? std::string("    if (nbones == 0) {") + rigid_transform +
                                  "    } else {" + skinned_transform + "    }\n"
                            : rigid_transform;
    return s + "    gl_TexCoord[0] = gl_MultiTexCoord0;\n";
}

static const char *const light_varyings = R"(
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
)";

static const char *const light_body = R"(
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
)";

// The lit colour's alpha is the material's diffuse alpha, as with fixed-function
// lighting: a racer fading out at alpha f is drawn at f, not at the sum of the two
// ambient terms' alphas.
static const char *const light_model_body = R"(
    ambient += gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = gl_FrontMaterial.diffuse.a;
)";

// The model programs' vertex stage: lit ones pass the light terms, env ones the
// current colour as their tint; skinned or rigid only.
static std::string model_vertex(bool lit, bool skinned = true)
{
    std::string s = header;
    if (skinned)
        s += bone_uniforms;
    s += "varying vec3 normal;\nvarying vec3 tangent;\nvarying vec3 viewer;\n";
    s += lit ? light_varyings : "varying vec4 color;\n";
    if (skinned)
        s += bone_function;
    s += "void main()\n{\n";
    s += transform_body(skinned);
    if (lit) {
        s += light_body;
        s += light_model_body;
    } else {
        s += "    color = gl_Color;\n";
    }
    s += "}\n";
    return s;
}

// The shading normal turned into eye space by the tangent frame of the
// interpolated normal and tangent.
static const char *const normal_map_function = R"(
uniform sampler2D nmap;
vec3 mapped_normal()
{
    vec3 N = normalize(normal);
    vec3 T = normalize(tangent - N * dot(N, tangent));
    vec3 B = cross(N, T);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    return normalize(mat3(T, B, N) * m);
}
)";

// Exponential fog, exp(-density z) written with exp2, over rgb only.
static const char *const fog_function = R"(
vec3 fogged(vec3 rgb)
{
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    return mix(gl_Fog.color.rgb, rgb, f);
}
)";

// Diffuse terms of the lit programs; rdl is the reflected view against the light.
static const char *const lighting_terms = R"(
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * ndl;
    colour *= texture2D(tex, gl_TexCoord[0].st);
)";

enum NormalFrom { PLAIN_NORMAL, MAPPED_NORMAL };
enum Specular { MATERIAL_SPECULAR, MAPPED_SPECULAR };

static std::string lit_fragment(NormalFrom normal_from, Specular specular)
{
    std::string s = header;
    s += "uniform sampler2D tex;\nvarying vec3 normal;\nvarying vec3 tangent;\n";
    s += "varying vec3 viewer;\n";
    s += light_varyings;
    if (normal_from == MAPPED_NORMAL)
        s += normal_map_function;
    if (specular == MAPPED_SPECULAR)
        s += "uniform sampler2D smap;\n";
    s += fog_function;
    s += "void main()\n{\n";
    s += normal_from == MAPPED_NORMAL ? "    vec3 n = mapped_normal();\n"
                                      : "    vec3 n = normalize(normal);\n";
    s += lighting_terms;
    if (specular == MAPPED_SPECULAR) {
        // A full alpha in the map stands for "the material's own shininess".
        s += R"(
    vec4 spec = texture2D(smap, gl_TexCoord[0].st);
    float exponent = spec.a * 128.0 + 0.125;
    if (exponent >= 127.875)
        exponent = gl_FrontMaterial.shininess;
    colour.rgb += spec.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);
)";
    } else {
        s += R"(
    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *
                  pow(rdl, gl_FrontMaterial.shininess);
)";
    }
    s += "    colour.rgb = fogged(colour.rgb);\n    gl_FragColor = colour;\n}\n";
    return s;
}

// The environment texture is a sphere unwrapped around the vertical: the reflected
// direction's heading picks the direction from the centre, its angle from straight
// up the distance (1/(2 pi) per radian).
static std::string env_fragment(NormalFrom normal_from)
{
    std::string s = header;
    s += "uniform sampler2D tex;\nuniform mat3 envmat;\n";
    s += "varying vec3 normal;\nvarying vec3 tangent;\nvarying vec3 viewer;\n";
    s += "varying vec4 color;\n";
    if (normal_from == MAPPED_NORMAL)
        s += normal_map_function;
    s += "void main()\n{\n";
    s += normal_from == MAPPED_NORMAL ? "    vec3 n = mapped_normal();\n"
                                      : "    vec3 n = normalize(normal);\n";
    s += R"(
    vec3 v = normalize(envmat * reflect(viewer, n));
    vec2 uv = normalize(v.xz) * acos(v.y) * 0.15915494309189535 + 0.5;
    gl_FragColor = texture2D(tex, uv) * color;
}
)";
    return s;
}

static const char *const terrain_normals_vertex = R"(
varying vec2 tc;
void main()
{
    vec4 p = gl_TextureMatrix[1] * gl_Vertex;
    tc = p.xy / p.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

// A ground tile's normal map, turned with the tile on the ground (the screen-space
// slope of the tile's s coordinate gives its rotation), then tilted onto the base
// terrain normal, encoded into rgb with the base shading brightness in green.
static const char *const terrain_normals_fragment = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 tc;
void main()
{
    vec4 t = texture2D(tex, gl_TexCoord[0].st);
    vec3 n = t.xzy * 2.0 - 1.0;
    n.x = -n.x;
    vec2 c0 = normalize(vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s)));
    vec2 c1 = vec2(-c0.y, c0.x);
    n.xz = mat2(c0, c1) * n.xz;
    vec4 b = texture2D(base, tc);
    float bx = b.r * 2.0 - 1.0;
    float bz = b.b * 2.0 - 1.0;
    vec3 r1 = vec3(bx, sqrt(max(1.0 - bx * bx - bz * bz, 0.0)), bz);
    vec3 r0 = vec3(1.0, 0.0, 0.0);
    vec3 r2 = normalize(cross(r0, r1));
    r0 = normalize(cross(r1, r2));
    n = normalize(mat3(r0, r1, r2) * n);
    const float limit = 126.0 / 128.0;
    if (length(n.xz) > limit) {
        n.y = 0.0;
        n = n * (limit / length(n));
    }
    vec3 encoded = (n + 1.0) * 0.5;
    encoded.g = b.g;
    gl_FragColor = vec4(encoded, t.a);
}
)";

static std::string terrain_vertex()
{
    std::string s = header;
    s += light_varyings;
    s += "varying vec3 viewer;\nvoid main()\n{\n";
    s += light_body;
    s += R"(
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    gl_Position = ftransform();
}
)";
    return s;
}

// The terrain texture's normal map holds x and z in red and blue and the shading
// brightness in green; the specular map strength in red and exponent in green.
static std::string terrain_fragment()
{
    std::string s = header;
    s += "uniform sampler2D tex;\nuniform sampler2D nmap;\nuniform sampler2D smap;\n";
    s += light_varyings;
    s += "varying vec3 viewer;\n";
    s += fog_function;
    s += R"(
void main()
{
    vec2 uv = gl_TexCoord[0].st;
    vec4 t = texture2D(nmap, uv);
    float x = t.r * 2.0 - 1.0;
    float z = t.b * 2.0 - 1.0;
    vec3 n = normalize(gl_NormalMatrix * vec3(x, sqrt(max(1.0 - z * z - x * x, 0.0)), z));
    float len = t.g;
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 colour = ambient + diffuse * ndl * len;
    colour *= texture2D(tex, uv);
    vec4 spec = texture2D(smap, uv);
    colour.rgb += spec.r * gl_LightSource[0].specular.rgb *
                  pow(rdl, spec.g * 128.0 + 0.125) * len;
    colour.rgb = fogged(colour.rgb);
    gl_FragColor = colour;
}
)";
    return s;
}

ShaderSource shader_source(int slot)
{
    switch (slot) {
    case 1:
        return {"lit", model_vertex(true), lit_fragment(PLAIN_NORMAL, MATERIAL_SPECULAR),
                model_vertex(true, false)};
    case 2:
        return {"env", model_vertex(false), env_fragment(PLAIN_NORMAL), model_vertex(false, false)};
    case 3:
        return {"norm_lit", model_vertex(true), lit_fragment(MAPPED_NORMAL, MATERIAL_SPECULAR),
                model_vertex(true, false)};
    case 4:
        return {"norm_env", model_vertex(false), env_fragment(MAPPED_NORMAL),
                model_vertex(false, false)};
    case 5:
        return {"norm_spec_lit", model_vertex(true), lit_fragment(MAPPED_NORMAL, MAPPED_SPECULAR),
                model_vertex(true, false)};
    case 6:
        return {"terrain_normals", std::string(header) + terrain_normals_vertex,
                std::string(header) + terrain_normals_fragment, ""};
    case 7:
        return {"terrain", terrain_vertex(), terrain_fragment(), ""};
    }
    return {"", "", "", ""};
}
