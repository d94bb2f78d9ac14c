// The ".vm" text of a generated mesh: the header, then each part's material, its
// vertices and its triangles. Numbers are written with fixed precision and no
// trailing zeros, so the files are small and the same on every build.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/modelgen.h"

namespace modelgen
{

namespace
{

void number(std::string *out, double v, int decimals)
{
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    *out += s;
}

// Vertices that read back the same (the flat faces' corners, shared by the two
// triangles of each quad) are written once: the game shades each vertex it is given,
// so every copy costs as much as a vertex of its own.
void part_text(std::string *out, const MeshPart &p, int bones)
{
    const double header[5] = {p.s, p.a, p.r, p.g, p.b};
    for (double h : header) {
        number(out, h, 4);
        *out += ' ';
    }
    std::vector<std::string> lines;
    std::map<std::string, int> index;
    std::vector<int> renumbered(p.vertices.size());
    for (size_t i = 0; i < p.vertices.size(); i++) {
        const Vertex &v = p.vertices[i];
        std::string line;
        const double f[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.u, 1 - v.v};
        for (int k = 0; k < 8; k++) {
            number(&line, f[k], k < 3 ? 4 : 3);
            line += k < 7 ? " " : "";
        }
        for (int k = 0; k < bones; k++) {
            line += ' ';
            number(&line, v.w[k], 3);
        }
        auto [at, added] = index.emplace(line, (int)lines.size());
        if (added)
            lines.push_back(line);
        renumbered[i] = at->second;
    }
    *out += std::to_string(lines.size()) + " " + std::to_string(p.triangles.size() / 3) + "\n";
    for (const std::string &line : lines)
        *out += line + "\n";
    for (size_t t = 0; t < p.triangles.size(); t += 3)
        *out += std::to_string(renumbered[p.triangles[t]]) + " " +
                std::to_string(renumbered[p.triangles[t + 1]]) + " " +
                std::to_string(renumbered[p.triangles[t + 2]]) + "\n";
}

} // namespace

std::string format_model(const Mesh &mesh, const char *skeleton_name)
{
    std::string out = mesh.bones > 0
                          ? "VM2 " + std::to_string(mesh.bones) + " " + skeleton_name + "\n"
                          : std::string("VM1\n");
    // The drawing stops at the first reflective part: they go last.
    for (int reflective = 0; reflective < 2; reflective++) {
        for (const MeshPart &p : mesh.parts) {
            if ((p.s == -1) == (reflective == 1) && !p.triangles.empty())
                part_text(&out, p, mesh.bones);
        }
    }
    return out;
}

} // namespace modelgen

namespace modelgen
{

bool write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        ok = fclose(f) == 0 && ok;
    return ok;
}

} // namespace modelgen
