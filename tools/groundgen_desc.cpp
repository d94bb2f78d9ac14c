// Reading groundgen's description files (the statements are listed in
// groundgen_main.cpp).
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "tools/desc_lines.h"
#include "tools/groundgen.h"

namespace groundgen
{

namespace
{

// Takes exactly "#" and six hex digits; "#ff8000" gives r = 1, g = 128/255 ≈ 0.502, b = 0.
// Anything after the six digits makes sscanf fill `extra` and return 2, so the colour is refused.
bool parse_colour(const std::string &t, Colour *c)
{
    unsigned v;
    char extra;
    if (t.size() != 7 || t[0] != '#' || sscanf(t.c_str() + 1, "%6x%c", &v, &extra) != 1)
        return false;
    *c = {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
    return true;
}

// Reads the fields of one statement into d and returns false for an unknown key or any field that
// fails to read or check. Every key other than ground and decal marks the description as having a
// sky.
bool statement(std::istringstream &words, const std::string &key, Description *d)
{
    std::string a, b, c;
    if (key == "ground") {
        GroundDesc g;
        static const std::set<std::string> styles = {"grass", "hardpack", "loam", "sand", "mud"};
        // The && chain runs left to right, so a ground is appended only after every field has been
        // read and checked.
        return bool(words >> g.name >> g.style >> g.seed >> a >> b >> g.shine >> g.gloss) &&
               styles.count(g.style) && parse_colour(a, &g.dark) && parse_colour(b, &g.light) &&
               (d->grounds.push_back(g), true);
    }
    if (key == "decal") {
        DecalDesc e;
        static const std::set<std::string> styles = {"tread", "chalk", "checker", "verge", "patch"};
        return bool(words >> e.name >> e.style >> e.width >> e.height >> e.seed >> a) &&
               styles.count(e.style) && parse_colour(a, &e.colour) && e.width >= 4 &&
               e.height >= 4 && e.width <= 2048 && e.height <= 2048 &&
               (d->decals.push_back(e), true);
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

} // namespace

// Stops at the first bad line; statements on earlier lines have already been added to d.
bool read_description(const std::string &path, Description *d, std::string *error)
{
    std::string text;
    if (!desc_load(path, &text)) {
        *error = path + ": can't read";
        return false;
    }
    // "#a0b1c2" is a colour, not a comment.
    return desc_each_line(text, DescComments::HashBlank, [&](int number, const std::string &line) {
        std::istringstream words(line);
        std::string key, extra;
        words >> key;
        // A word left over after a complete statement also fails the line, e.g. "sun 0.4 0.8 0.3
        // 9".
        if (!statement(words, key, d) || (words >> extra)) {
            *error = path + ":" + std::to_string(number) + ": can't read \"" + line + "\"";
            return false;
        }
        return true;
    });
}

} // namespace groundgen
