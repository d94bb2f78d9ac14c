// The ground and sky generator: the ground textures of the tile types, the decal
// pictures painted on the ground and the sky box, all computed from the
// descriptions in data/art/ (ground.desc, sky.desc) with fixed seeds, so the same
// description gives the same files byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace groundgen
{

struct Colour {
    double r = 0, g = 0, b = 0;
};

// A ground texture: 256 pixels a side whose middle 224 (the seven eighths the game
// shows on each tile-map entry) repeat without a seam.
struct GroundDesc {
    std::string name;  // file stem: NAME.png, NAME_tnorm.png, NAME_tspec.png
    std::string style; // grass, hardpack, loam, sand, mud
    uint32_t seed;
    Colour dark, light;
    double shine, gloss; // specular strength and sharpness, 0..1
};

// A decal picture (RGBA, with normal and specular maps of the same alpha).
struct DecalDesc {
    std::string name;
    std::string style; // tread, chalk, checker
    int width, height;
    uint32_t seed;
    Colour colour;
};

struct SkyDesc {
    double sun[3] = {0.45, 0.8, 0.35}; // towards the sun
    Colour sun_colour, zenith, horizon, land;
    double cloud_cover = 0.5; // 0 clear .. 1 overcast
    double cloud_size = 900;  // ft across a cloud, seen at 1000 ft
    uint32_t cloud_seed = 1;
    int face_size = 512, env_size = 256;
};

struct Description {
    std::vector<GroundDesc> grounds;
    std::vector<DecalDesc> decals;
    bool has_sky = false;
    SkyDesc sky;
};

// An 8-bit picture, rows top first.
struct Picture {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> pixels;
};

// Reads one description file into d (statements of several files add up). False
// with "FILE:LINE: what" in *error.
bool read_description(const std::string &path, Description *d, std::string *error);

// Gradient noise on a lattice that repeats every `period` cells, about −0.7..0.7.
double lattice_noise(double x, double y, int period, uint32_t seed);
// Octaves of it over a square that repeats every 1 unit: `base` cells in the first
// octave, doubling; about −1..1.
double fractal_noise(double u, double v, int base, int octaves, uint32_t seed);
// A number 0..1 from integers, the same every run.
double hash_unit(uint32_t a, uint32_t b, uint32_t seed);

// The colour, normal and specular pictures of a ground texture or a decal.
void paint_ground(const GroundDesc &g, Picture *colour, Picture *normal, Picture *specular);
void paint_decal(const DecalDesc &d, Picture *colour, Picture *normal, Picture *specular);
// The five faces (in the renderer's face order) and the environment picture.
void paint_sky(const SkyDesc &s, Picture faces[5], Picture *environment);
// Paints the sky and writes it into dir as "sky-n.ppm" ... "sky-u.ppm" (the faces'
// names) and "sky-env.ppm". False with the file that could not be written in *error.
bool write_sky(const SkyDesc &s, const std::string &dir, std::string *error);

} // namespace groundgen
