// Reading model files into parts: the ".vm" text format (versions 1 and 2) and
// the older headerless variant, the reduction of bone weights to four influences
// per vertex, the tangents, and the POV-Ray export of a part.
//
// File format, whitespace-separated text (line breaks mean nothing):
//   "VM" immediately followed by the version:
//     1: nothing more; no bones.
//     2: the bone count B (0..10) and one word (a skeleton name, ignored).
//   Parts until one cannot be read, each:
//     s a r g b   floats: shininess and colour values (below)
//     n m         ints: vertex count and triangle count
//     n vertices: x y z  nx ny nz  u v, then (B > 0) B weights in bone order
//     m triangles: three 0-based vertex indices
//   s >= 0: lit part with exponent max(s, 0.125) and specular colour (r, g, b), a
//   ignored; s = -1: reflective part tinted (a r, a g, a b), drawn after all the
//   others; s = -2: lit by ambient light (r, g, b) only; other negative s: a lit
//   part with exponent 0.125 and specular alpha a.
// A file that does not start with "VM" is the headerless variant: n m, n vertices
// of eight floats, m triangles; one part with white specular and exponent 32.
//
// A part that cannot be read whole is dropped with everything after it; the parts
// before it stay. A part that reads but cannot be drawn safely (a negative count,
// a triangle corner beyond the vertices, a coordinate that is not a finite number
// of sensible size) is dropped the same way, with a warning naming the file.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <GL/gl.h>

#include "platform/vrak.h"
#include "render/model.h"

namespace
{

// Coordinates beyond this (ft) belong to no object on any track.
constexpr float COORDINATE_LIMIT = 1e6f;
// The shortest text a number can take: one digit and one blank.
constexpr int64_t MIN_NUMBER_BYTES = 2;
constexpr float TINY_TANGENT = 1.0f / (1 << 20); // 2^-20

// Reads numbers the way a scanf loop over the text would: each read skips blanks
// and takes the longest number there; a read that finds none fails.
struct Reader {
    const char *p;
    const char *end; // the text is NUL-terminated at end

    void skip_blanks()
    {
        while (p < end &&
               (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
            p++;
    }
    bool read_float(float *out)
    {
        skip_blanks();
        // The common plain decimals take the fast path; anything it stops short on
        // (a sign it does not take, hexadecimal) goes through strtof as a scanf
        // would read it.
        const char *start = p + (p < end && *p == '+');
        float v;
        auto r = std::from_chars(start, end, v);
        if (r.ec == std::errc() && r.ptr < end && (*r.ptr == 'x' || *r.ptr == 'X'))
            r.ec = std::errc::invalid_argument;
        if (r.ec == std::errc()) {
            if (start > p && (*start == '+' || *start == '-'))
                return false; // "+-1" is no number
            p = r.ptr;
            *out = v;
            return true;
        }
        char *stop;
        v = strtof(p, &stop);
        if (stop == p)
            return false;
        p = stop;
        *out = v;
        return true;
    }
    // An integer beyond the range of int reads, but as the nearest limit, which
    // every caller refuses.
    bool read_int(int *out)
    {
        skip_blanks();
        const char *start = p + (p < end && *p == '+');
        long long v;
        auto r = std::from_chars(start, end, v);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond any count a file can hold: read as the nearest limit.
            char *stop;
            v = strtoll(p, &stop, 10);
            r.ptr = stop;
            r.ec = std::errc();
        }
        if (r.ec != std::errc() || (start > p && (*start == '+' || *start == '-')))
            return false;
        p = r.ptr;
        *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v;
        return true;
    }
    void skip_word()
    {
        skip_blanks();
        while (p < end &&
               !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
            p++;
    }
    int64_t left() const { return end - p; }
};

bool sensible(float v, float limit)
{
    return std::isfinite(v) && std::fabs(v) <= limit;
}

void set_material(ModelPart *part, const float header[5])
{
    float s = header[0], a = header[1];
    part->shininess = s;
    part->specular[0] = header[2];
    part->specular[1] = header[3];
    part->specular[2] = header[4];
    part->specular[3] = 1;
    if (s == SHININESS_REFLECTIVE) {
        part->has_env = true;
        part->specular[3] = a;
    } else if (s < 0 && s != SHININESS_AMBIENT_ONLY) {
        part->specular[3] = a;
    }
}

// At most four influences per vertex: each bone with a positive weight, in bone
// order, takes the slot holding the smallest weight so far (the first of equals).
// The kept weights are scaled to sum to 1; a vertex with no positive weight follows
// bone 0 with four quarters.
void reduce_influences(ModelPart *part, int vertex, const float *file_weights, bool *warned)
{
    float w[4] = {0, 0, 0, 0};
    int b[4] = {0, 0, 0, 0};
    for (int bone = 0; bone < part->bone_count; bone++) {
        float weight = file_weights[bone];
        if (!(weight > 0))
            continue;
        int slot = 0;
        for (int k = 1; k < 4; k++) {
            if (w[k] < w[slot])
                slot = k;
        }
        if (w[slot] != 0 && !*warned) {
            vrak_log("Warning: vertex with more than 4 bone influences in '%.900s'\n",
                     part->name.c_str());
            *warned = true;
        }
        w[slot] = weight;
        b[slot] = bone;
    }
    double sum = (double)w[0] + w[1] + w[2] + w[3];
    for (int k = 0; k < 4; k++) {
        part->weights[vertex * 4 + k] = sum > 0 ? (float)(w[k] / sum) : 0.25f;
        part->bone_indices[vertex * 4 + k] = b[k];
    }
}

enum PartResult { PART_OK, PART_END, PART_BAD };

// One part after its header values. PART_END when the text runs out or a value
// cannot be read (the Part's failure, silent); PART_BAD with a warning when it
// reads but could not be drawn safely.
PartResult read_part_body(Reader *r, ModelPart *part, int n, int m)
{
    const int b = part->bone_count;
    if (n < 0 || m < 0) {
        vrak_log("Warning: negative vertex or triangle count in '%.900s'\n", part->name.c_str());
        return PART_BAD;
    }
    // Counts the rest of the text cannot hold are a truncated part, found out
    // before anything is allocated for them.
    if ((int64_t)n * (8 + b) * MIN_NUMBER_BYTES + (int64_t)m * 3 * MIN_NUMBER_BYTES > r->left())
        return PART_END;
    part->vertex_count = n;
    part->triangle_count = m;
    const size_t copies = b > 0 ? 2 : 1;
    part->positions.assign(copies * 3 * n, 0);
    part->normals.assign(copies * 3 * n, 0);
    part->tangents.assign(copies * 3 * n, 0);
    part->uvs.assign(2 * (size_t)n, 0);
    if (b > 0) {
        part->weights.assign(4 * (size_t)n, 0);
        part->bone_indices.assign(4 * (size_t)n, 0);
    }
    part->triangles.assign(3 * (size_t)m, 0);

    bool unsafe = false, warned = false;
    float file_weights[MODEL_MAX_BONES];
    const size_t rest = b > 0 ? 3 * (size_t)n : 0;
    for (int i = 0; i < n; i++) {
        float v[8];
        for (float &x : v) {
            if (!r->read_float(&x))
                return PART_END;
        }
        for (int k = 0; k < 3; k++) {
            unsafe |= !sensible(v[k], COORDINATE_LIMIT);
            unsafe |= !sensible(v[3 + k], COORDINATE_LIMIT);
            part->positions[rest + 3 * i + k] = v[k];
            part->normals[rest + 3 * i + k] = v[3 + k];
        }
        unsafe |= !sensible(v[6], COORDINATE_LIMIT) || !sensible(v[7], COORDINATE_LIMIT);
        part->uvs[2 * i] = v[6];
        part->uvs[2 * i + 1] = 1 - v[7];
        for (int k = 0; k < b; k++) {
            if (!r->read_float(&file_weights[k]))
                return PART_END;
            // NaN and negative weights are passed over by the influence rule; an
            // infinite one would poison the sum.
            unsafe |= std::isinf(file_weights[k]);
        }
        if (b > 0 && !unsafe)
            reduce_influences(part, i, file_weights, &warned);
    }
    bool out_of_range = false;
    for (int i = 0; i < 3 * m; i++) {
        int index;
        if (!r->read_int(&index))
            return PART_END;
        out_of_range |= index < 0 || index >= n;
        part->triangles[i] = index;
    }
    if (unsafe) {
        vrak_log("Warning: coordinate or weight out of range in '%.900s'\n", part->name.c_str());
        return PART_BAD;
    }
    if (out_of_range) {
        vrak_log("Warning: triangle index out of range in '%.900s'\n", part->name.c_str());
        return PART_BAD;
    }
    if (b > 0) {
        // The working copy starts as the rest pose.
        std::copy(part->positions.begin() + rest, part->positions.end(), part->positions.begin());
        std::copy(part->normals.begin() + rest, part->normals.end(), part->normals.begin());
    }
    compute_tangents(part);
    return PART_OK;
}

ModelPart *new_part(const char *name, int bones)
{
    ModelPart *part = new ModelPart;
    part->name = name;
    part->bone_count = bones;
    return part;
}

ModelPart *parse_legacy(Reader *r, const char *name)
{
    int n, m;
    if (!r->read_int(&n) || !r->read_int(&m))
        return nullptr;
    ModelPart *part = new_part(name, 0);
    if (read_part_body(r, part, n, m) != PART_OK) {
        delete part;
        return nullptr;
    }
    part->shininess = 32;
    return part;
}

} // namespace

ModelPart *parse_model(const char *data, size_t size, const char *name)
{
    // A NUL would end a number early and belongs in no text file: read it as a blank.
    std::string text(data, size);
    for (char &ch : text) {
        if (ch == '\0')
            ch = ' ';
    }
    Reader r = {text.c_str(), text.c_str() + text.size()};
    r.skip_blanks();
    if (r.left() < 2 || r.p[0] != 'V' || r.p[1] != 'M')
        return parse_legacy(&r, name);
    r.p += 2;
    int version = 0, bones = 0;
    if (!isdigit((unsigned char)*r.p) || !r.read_int(&version) || (version != 1 && version != 2))
        return nullptr;
    if (version == 2) {
        if (!r.read_int(&bones))
            return nullptr;
        if (bones < 0 || bones > MODEL_MAX_BONES) {
            vrak_log("Warning: %d bones in '%.900s', at most %d can be drawn\n", bones, name,
                     MODEL_MAX_BONES);
            return nullptr;
        }
        r.skip_word();
    }

    ModelPart *first = nullptr, **link = &first;
    for (;;) {
        float header[5];
        int n, m;
        bool ok = true;
        for (float &h : header)
            ok = ok && r.read_float(&h);
        ok = ok && r.read_int(&n) && r.read_int(&m);
        if (!ok)
            break;
        ModelPart *part = new_part(name, bones);
        set_material(part, header);
        if (read_part_body(&r, part, n, m) != PART_OK) {
            delete part;
            break;
        }
        *link = part;
        link = &part->next;
    }
    if (first) {
        for (const ModelPart *p = first->next; p; p = p->next)
            first->has_env |= p->has_env;
    }
    return first;
}

void free_model(ModelPart *model)
{
    while (model) {
        ModelPart *level = model->lod_next;
        for (ModelPart *part = model; part;) {
            ModelPart *next = part->next;
            if (part->display_list)
                glDeleteLists(part->display_list, 1);
            delete part;
            part = next;
        }
        model = level;
    }
}

void compute_tangents(ModelPart *part)
{
    const int n = part->vertex_count;
    const size_t rest = part->bone_count > 0 ? 3 * (size_t)n : 0;
    const float *pos = part->positions.data() + rest;
    float *tan = part->tangents.data();
    std::fill(part->tangents.begin(), part->tangents.begin() + 3 * n, 0.0f);
    for (int t = 0; t < part->triangle_count; t++) {
        const int *c = &part->triangles[3 * t];
        const float *p0 = pos + 3 * c[0], *p1 = pos + 3 * c[1], *p2 = pos + 3 * c[2];
        const float *t0 = &part->uvs[2 * c[0]], *t1 = &part->uvs[2 * c[1]],
                    *t2 = &part->uvs[2 * c[2]];
        double e1[3], e2[3], tv[3];
        for (int k = 0; k < 3; k++) {
            e1[k] = (double)p1[k] - p0[k];
            e2[k] = (double)p2[k] - p0[k];
        }
        double ds1 = (double)t1[0] - t0[0], dt1 = (double)t1[1] - t0[1];
        double ds2 = (double)t2[0] - t0[0], dt2 = (double)t2[1] - t0[1];
        double det = ds1 * dt2 - ds2 * dt1;
        if (std::fabs(det) >= TINY_TANGENT) {
            double bv[3];
            for (int k = 0; k < 3; k++) {
                tv[k] = (e1[k] * dt2 - e2[k] * dt1) / det;
                bv[k] = (e2[k] * ds1 - e1[k] * ds2) / det;
            }
            // Mirrored mapping: the tangent frame would turn the wrong way.
            double tb[3] = {tv[1] * bv[2] - tv[2] * bv[1], tv[2] * bv[0] - tv[0] * bv[2],
                            tv[0] * bv[1] - tv[1] * bv[0]};
            double face[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2],
                              e2[0] * e1[1] - e2[1] * e1[0]};
            if (tb[0] * face[0] + tb[1] * face[1] + tb[2] * face[2] >= 0) {
                for (double &x : tv)
                    x = -x;
            }
        } else {
            // No usable mapping: a tiny tangent along the longer edge, so that well
            // mapped neighbours decide the vertex's tangent.
            double l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
            double l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
            const double *e = l1 > l2 ? e1 : e2;
            double len = std::sqrt(l1 > l2 ? l1 : l2);
            for (int k = 0; k < 3; k++)
                tv[k] = len > 0 ? e[k] / len * TINY_TANGENT : k == 0 ? TINY_TANGENT : 0;
        }
        for (int corner = 0; corner < 3; corner++) {
            for (int k = 0; k < 3; k++)
                tan[3 * c[corner] + k] += (float)tv[k];
        }
    }
    for (int i = 0; i < n; i++) {
        float *v = tan + 3 * i;
        double len = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
        if (len > 0) {
            for (int k = 0; k < 3; k++)
                v[k] = (float)(v[k] / len);
        }
    }
    if (rest)
        std::copy(part->tangents.begin(), part->tangents.begin() + 3 * n,
                  part->tangents.begin() + rest);
}

void write_povray_mesh(const ModelPart *part, FILE *stream)
{
    const int n = part->vertex_count;
    const size_t rest = part->bone_count > 0 ? 3 * (size_t)n : 0;
    fprintf(stream, "mesh2 {\n  vertex_vectors {\n    %d,\n", n);
    for (int i = 0; i < n; i++) {
        const float *v = &part->positions[rest + 3 * i];
        fprintf(stream, "    <%g, %g, %g>%s\n", v[0], v[1], v[2], i + 1 < n ? "," : "");
    }
    fprintf(stream, "  }\n  normal_vectors {\n    %d,\n", n);
    for (int i = 0; i < n; i++) {
        const float *v = &part->normals[rest + 3 * i];
        fprintf(stream, "    <%g, %g, %g>%s\n", v[0], v[1], v[2], i + 1 < n ? "," : "");
    }
    fprintf(stream, "  }\n  uv_vectors {\n    %d,\n", n);
    for (int i = 0; i < n; i++) {
        const float *v = &part->uvs[2 * i];
        fprintf(stream, "    <%g, %g>%s\n", v[0], v[1], i + 1 < n ? "," : "");
    }
    const int m = part->triangle_count;
    fprintf(stream, "  }\n  face_indices {\n    %d,\n", m);
    for (int i = 0; i < m; i++) {
        const int *t = &part->triangles[3 * i];
        fprintf(stream, "    <%d, %d, %d>%s\n", t[0], t[1], t[2], i + 1 < m ? "," : "");
    }
    fprintf(stream, "  }\n}\n");
}
