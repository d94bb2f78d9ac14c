// modelgen DESCRIPTIONS OUTDIR: writes every model and texture the descriptions in
// DESCRIPTIONS (data/models) make into OUTDIR, which must exist.
#include <cstdio>
#include <string>

#include "tools/modelgen.h"

static bool write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        ok = fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "modelgen: can't write '%s'\n", path.c_str());
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: modelgen DESCRIPTIONS OUTDIR\n", stderr);
        return 2;
    }
    std::vector<modelgen::Model> models;
    std::vector<modelgen::OutFile> textures;
    if (!modelgen::build_models(argv[1], &models) || !modelgen::paint_textures(argv[1], &textures))
        return 1;
    std::string out = std::string(argv[2]) + "/";
    for (const modelgen::Model &m : models) {
        if (!write_file(out + m.file, modelgen::format_model(m.mesh, m.skeleton)))
            return 1;
    }
    for (const modelgen::OutFile &t : textures) {
        if (!write_file(out + t.name, t.bytes))
            return 1;
    }
    return 0;
}
