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
//   sun X Y Z              the direction towards the sun (of the shared default sky;
//                          trackgen --sky paints each track's with the track's own)
//   sun_colour C           zenith C, horizon C, land C (below the horizon)
//   clouds COVER SIZE SEED cover 0..1, a cloud's size in ft seen 1000 ft up
//   sky_size FACE ENV      pixels a side of the faces and the environment picture
#include <cstdio>
#include <filesystem>

#include "core/image.h"
#include "tools/groundgen.h"

namespace
{

using namespace groundgen;

bool save_png(const std::filesystem::path &dir, const std::string &name, const Picture &p)
{
    std::string path = (dir / name).string();
    if (write_png(path.c_str(), {.pixels = p.pixels.data(),
                                 .width = p.width,
                                 .height = p.height,
                                 .channels = p.channels,
                                 .compression = 9}))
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
    std::string error;
    if (d.has_sky && !write_sky(d.sky, dir.string(), &error)) {
        fprintf(stderr, "groundgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
