// groundgen DESCRIPTION... OUTDIR: paints the ground textures, decals and sky
// described in the description files into OUTDIR: NAME.png with NAME_tnorm.png and
// NAME_tspec.png for every ground texture and decal, and sky-n.ppm, sky-e.ppm,
// sky-s.ppm, sky-w.ppm, sky-u.ppm and sky-env.ppm for the sky.
//
// Description statements (one a line; "#" and a blank start a comment; colours are
// #rrggbb):
//   ground NAME STYLE SEED DARK LIGHT SHINE GLOSS
//       STYLE grass, hardpack, loam, sand or mud; DARK and LIGHT the range of its
//       colours; SHINE and GLOSS the specular strength and sharpness, 0..1
//   decal NAME STYLE WIDTH HEIGHT SEED COLOUR
//       STYLE tread (a tyre's print along the picture's rows), chalk (a lime line
//       along the rows), checker (two rows of black and white checks across),
//       verge (scuffed ground along the rows, fading to both sides) or patch (a
//       soft round patch of colour)
//   sun X Y Z              the direction towards the sun (the tracks' own)
//   sun_colour C           zenith C, horizon C, land C (below the horizon)
//   clouds COVER SIZE SEED cover 0..1, a cloud's size in ft seen 1000 ft up
//   sky_size FACE ENV      pixels a side of the faces and the environment picture
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "render/sky_faces.h"
#include "tools/groundgen.h"
#include "tools/imagewrite.h"

namespace groundgen
{

namespace
{

bool parse_colour(const std::string &t, Colour *c)
{
    unsigned v;
    char extra;
    if (t.size() != 7 || t[0] != '#' || sscanf(t.c_str() + 1, "%6x%c", &v, &extra) != 1)
        return false;
    *c = {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
    return true;
}

bool statement(std::istringstream &words, const std::string &key, Description *d)
{
    std::string a, b, c;
    if (key == "ground") {
        GroundDesc g;
        static const std::set<std::string> styles = {"grass", "hardpack", "loam", "sand", "mud"};
        return bool(words >> g.name >> g.style >> g.seed >> a >> b >> g.shine >> g.gloss) &&
               styles.count(g.style) && parse_colour(a, &g.dark) && parse_colour(b, &g.light) &&
               (d->grounds.push_back(g), true);
    }
    if (key == "decal") {
        DecalDesc e;
        static const std::set<std::string> styles = {"tread", "chalk", "checker", "verge", "patch"};
        return bool(words >> e.name >> e.style >> e.width >> e.height >> e.seed >> a) &&
               styles.count(e.style) && parse_colour(a, &e.colour) && e.width >= 4 && e.height >= 4 && e.width <= 2048 &&
               e.height <= 2048 && (d->decals.push_back(e), true);
    }
    SkyDesc &s = d->sky;
    d->has_sky = true;
    if (key == "sun")
        return bool(words >> s.sun[0] >> s.sun[1] >> s.sun[2]) && s.sun[1] > 0;
    if (key == "sun_colour" || key == "zenith" || key == "horizon" || key == "land") {
        Colour *out = key == "sun_colour" ? &s.sun_colour
                      : key == "zenith"   ? &s.zenith
                      : key == "horizon"  ? &s.horizon
                                          : &s.land;
        return bool(words >> a) && parse_colour(a, out);
    }
    if (key == "clouds")
        return bool(words >> s.cloud_cover >> s.cloud_size >> s.cloud_seed) && s.cloud_size > 0;
    if (key == "sky_size")
        return bool(words >> s.face_size >> s.env_size) && s.face_size >= 8 &&
               s.face_size <= 2048 && s.env_size >= 8 && s.env_size <= 2048;
    return false;
}

bool write_ppm(const std::string &path, const Picture &p)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fprintf(f, "P6\n%d %d\n255\n", p.width, p.height) > 0 &&
              fwrite(p.pixels.data(), 1, p.pixels.size(), f) == p.pixels.size();
    return fclose(f) == 0 && ok;
}

bool save_png(const std::filesystem::path &dir, const std::string &name, const Picture &p)
{
    std::string path = (dir / name).string();
    if (write_png_file(path, p.pixels.data(), p.width, p.height, p.channels))
        return true;
    fprintf(stderr, "groundgen: can't write %s\n", path.c_str());
    return false;
}

bool save_maps(const std::filesystem::path &dir, const std::string &name, const Picture maps[3])
{
    return save_png(dir, name + ".png", maps[0]) && save_png(dir, name + "_tnorm.png", maps[1]) &&
           save_png(dir, name + "_tspec.png", maps[2]);
}

} // namespace

bool read_description(const std::string &path, Description *d, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        *error = path + ": can't read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        // A '#' followed by a blank (or ending the line) starts a comment; one followed
        // by hex digits is a colour.
        for (size_t k = 0; k < line.size(); k++) {
            if (line[k] == '#' && (k + 1 == line.size() || isspace((unsigned char)line[k + 1]))) {
                line.resize(k);
                break;
            }
        }
        std::istringstream words(line);
        std::string key, extra;
        if (!(words >> key))
            continue;
        if (!statement(words, key, d) || (words >> extra)) {
            *error = path + ":" + std::to_string(number) + ": can't read \"" + line + "\"";
            return false;
        }
    }
    return true;
}

} // namespace groundgen

int main(int argc, char **argv)
{
    using namespace groundgen;
    if (argc < 3) {
        fprintf(stderr, "usage: groundgen DESCRIPTION... OUTDIR\n");
        return 2;
    }
    Description d;
    for (int i = 1; i + 1 < argc; i++) {
        std::string error;
        if (!read_description(argv[i], &d, &error)) {
            fprintf(stderr, "groundgen: %s\n", error.c_str());
            return 1;
        }
    }
    std::filesystem::path dir = argv[argc - 1];
    std::error_code code;
    std::filesystem::create_directories(dir, code);
    for (const GroundDesc &g : d.grounds) {
        Picture maps[3];
        paint_ground(g, &maps[0], &maps[1], &maps[2]);
        if (!save_maps(dir, g.name, maps))
            return 1;
    }
    for (const DecalDesc &e : d.decals) {
        Picture maps[3];
        paint_decal(e, &maps[0], &maps[1], &maps[2]);
        if (!save_maps(dir, e.name, maps))
            return 1;
    }
    if (d.has_sky) {
        Picture faces[5], env;
        paint_sky(d.sky, faces, &env);
        for (int f = 0; f < 5; f++) {
            std::string path = (dir / (std::string("sky-") + SKY_FACES[f].name + ".ppm")).string();
            if (!write_ppm(path, faces[f])) {
                fprintf(stderr, "groundgen: can't write %s\n", path.c_str());
                return 1;
            }
        }
        if (!write_ppm((dir / "sky-env.ppm").string(), env)) {
            fprintf(stderr, "groundgen: can't write sky-env.ppm\n");
            return 1;
        }
    }
    return 0;
}
