// modelgen DESCRIPTIONS OUTDIR: writes every model and texture the descriptions in
// DESCRIPTIONS (data/models) make into OUTDIR, which must exist.
#include <cstdio>
#include <string>

#include "tools/modelgen.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: modelgen DESCRIPTIONS OUTDIR\n", stderr);
        return 2;
    }
    std::vector<modelgen::Model> models;
    if (!modelgen::build_models(argv[1], &models) || !modelgen::paint_textures(argv[1], argv[2]))
        return 1;
    std::string out = std::string(argv[2]) + "/";
    for (const modelgen::Model &m : models) {
        std::string path = out + m.file;
        if (!modelgen::write_file(path, modelgen::format_model(m.mesh, m.skeleton))) {
            fprintf(stderr, "modelgen: can't write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
