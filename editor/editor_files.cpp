// The editor's files: saving the track (a shipped track becomes a track of its own
// in the home folder first, so the game's data is never changed) and "edinfo", the
// editor's own state in the track directory, so that a track opens where its
// editing was left.
//
// "edinfo" is text, one setting a line, a keyword and its values:
//   camera X Y Z YAW PITCH     the editor camera (ft, radians)
//   tool N                     0 raise, 1 lower, 2 smooth, 3 flatten, 4 gradient,
//                              5 paint, 6 statue, 7 billboard, 8 decal, 9 gate
//   brush RADIUS STRENGTH      ft, ft per second
//   tile N                     the tile type painted
//   statue NAME, billboard NAME, decal NAME   the model or picture placed next
//   flatten HEIGHT             the flatten tool's height
//   gradient N X Y Z X Y Z     points picked (0..2) and both points
//   selection KIND INDEX       0 billboard, 1 statue, 2 decal, 3 gate; -1 none
// A line that cannot be read, or whose numbers are out of range or name nothing on
// the track, is passed over with a log line; the others still count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/discovery.h"
#include "core/messages.h"
#include "editor/editor_local.h"
#include "platform/vrak.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

bool editor_ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string editor_plain_name(std::string name)
{
    for (const char *suffix : {".scram", ".gz"})
        if (editor_ends_with(name, suffix))
            name.resize(name.size() - strlen(suffix));
    return name;
}

// The track's ground is a file of the home folder: the player's own track.
static bool in_home(const std::string &directory)
{
    const char *home = home_dir();
    if (!home)
        return false;
    std::error_code ec;
    for (const char *file : {"terrain.hf", "terrain.hf.gz", "terrain.png"})
        if (std::filesystem::exists(std::string(home) + directory + "/" + file, ec))
            return true;
    return false;
}

std::string editor_copy_name(const std::string &directory)
{
    const char *home = home_dir();
    std::string base = directory + "-edit";
    std::error_code ec;
    for (int n = 1; n < 1000; n++) {
        std::string name = n == 1 ? base : base + std::to_string(n);
        if (!home || !std::filesystem::exists(std::string(home) + name, ec))
            return name;
    }
    return base;
}

static bool read_whole(const std::string &name, std::string *out)
{
    DataFile *f = data_open(name.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    char buffer[65536];
    size_t n;
    while ((n = data_read(f, buffer, sizeof buffer)) > 0)
        out->append(buffer, n);
    data_close(f);
    return true;
}

// Every file of the shipped track into the home folder under the new name, its
// "desc" naming it as an edited copy.
static bool copy_track(const std::string &from, const std::string &to, std::string *long_name)
{
    std::string prefix = from + "/";
    std::vector<std::string> files;
    for (const std::string &f : data_list_files()) {
        if (f.compare(0, prefix.size(), prefix) == 0)
            files.push_back(editor_plain_name(f.substr(prefix.size())));
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    *long_name = std::string(track_long_name()) + " (edited)";
    std::vector<DataReplacement> copies;
    std::vector<std::string> contents(files.size());
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i] == "edinfo" || files[i].find('/') != std::string::npos)
            continue;
        if (!read_whole("@" + prefix + files[i], &contents[i]))
            continue;
        if (files[i] == "desc") {
            size_t eol = contents[i].find('\n');
            contents[i] = *long_name + (eol == std::string::npos ? "\n" : contents[i].substr(eol));
        }
        const std::string *bytes = &contents[i];
        copies.push_back({"@" + to + "/" + files[i], [bytes](DataFile *out) {
                              return data_write(out, bytes->data(), bytes->size()) == bytes->size();
                          }});
    }
    std::string failed;
    if (!data_replace_all(copies, &failed)) {
        game_message(("Can't copy the track to '" + failed.substr(0, 200) + "'").c_str());
        return false;
    }
    return true;
}

bool editor_save()
{
    const char *directory = track_directory();
    Terrain *t = track_terrain();
    if (!directory || !t) {
        game_message("No track to save");
        return false;
    }
    std::string dir = directory;
    if (!in_home(dir)) {
        std::string copy = editor_copy_name(dir), long_name;
        if (!copy_track(dir, copy, &long_name))
            return false;
        track_rename_directory(copy.c_str(), long_name.c_str());
        track_list_add(copy);
        dir = copy;
        vrak_log("The track is saved as a copy of its own in '%.200s'\n", copy.c_str());
    }
    // Each save replaces its files whole: a failure leaves the old ones as they were.
    bool ok = save_terrain(t);
    ok = ok && save_billboards();
    ok = ok && save_statues();
    ok = ok && save_timing_gates(dir.c_str());
    ok = ok && save_track_info();
    std::string info = editor_format_edinfo(editor_state());
    ok = ok && data_replace(("@" + dir + "/edinfo").c_str(), [&](DataFile *out) {
             return data_write(out, info.data(), info.size()) == info.size();
         });
    char text[300];
    snprintf(text, sizeof text, ok ? "Saved the track in '%.200s'" : "Track NOT saved ('%.200s')",
             dir.c_str());
    game_message(text);
    return ok;
}

// ---------------------------------------------------------------------------
// edinfo

std::string editor_format_edinfo(const EditorState &s)
{
    static const char *const kinds[3] = {"billboard", "statue", "decal"};
    char line[600];
    std::string out = "# track editor state\n";
    const EditorCamera &c = s.camera;
    snprintf(line, sizeof line, "camera %.3f %.3f %.3f %.5f %.5f\n", c.x, c.y, c.z, c.yaw, c.pitch);
    out += line;
    snprintf(line, sizeof line, "tool %d\nbrush %.3f %.3f\ntile %d\n", s.tool, s.radius, s.strength,
             s.tile);
    out += line;
    for (int k = 0; k < 3; k++) {
        if (s.item[k].empty())
            continue;
        snprintf(line, sizeof line, "%s %.400s\n", kinds[k], s.item[k].c_str());
        out += line;
    }
    snprintf(line, sizeof line, "flatten %.3f\ngradient %d %.3f %.3f %.3f %.3f %.3f %.3f\n",
             s.flatten_height, s.gradient_points, s.gradient[0][0], s.gradient[0][1],
             s.gradient[0][2], s.gradient[1][0], s.gradient[1][1], s.gradient[1][2]);
    out += line;
    snprintf(line, sizeof line, "selection %d %d\n", s.selection_kind, s.selection_index);
    out += line;
    return out;
}

static bool all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

bool editor_selection_exists(int kind, int index)
{
    if (kind == EDITOR_NONE)
        return true;
    if (kind == EDITOR_GATE)
        return index >= 0 && index < timing_tables().checkpoint_count;
    const Track &t = track();
    if (kind == TRACK_OBJECT_BILLBOARD)
        return index >= t.billboard_file_first && index < (int)t.billboards.size();
    if (kind == TRACK_OBJECT_STATUE)
        return index >= t.statue_file_first && index < (int)t.statues.size();
    if (kind == TRACK_OBJECT_DECAL)
        return t.terrain && index >= 0 && index < (int)t.terrain->decals.size();
    return false;
}

// One line read over the state; false when it is refused.
static bool parse_line(const std::string &line, EditorState *s)
{
    const Terrain *t = track_terrain();
    float extent = t ? t->extent : 0;
    float margin = 1000;
    char word[32] = "";
    int used = 0;
    if (sscanf(line.c_str(), "%31s %n", word, &used) < 1)
        return true; // blank
    const char *rest = line.c_str() + used;
    if (word[0] == '#')
        return true;
    int n = 0, i1 = 0, i2 = 0;
    float v[6];
    if (strcmp(word, "camera") == 0) {
        if (sscanf(rest, "%f %f %f %f %f %n", &v[0], &v[1], &v[2], &v[3], &v[4], &n) != 5 ||
            !all_finite(v, 5) || v[0] < -margin || v[0] > extent + margin || v[2] < -margin ||
            v[2] > extent + margin || fabsf(v[1]) > 2 * EDITOR_HEIGHT_LIMIT || fabsf(v[3]) > 100 ||
            fabsf(v[4]) > 1.6f)
            return false;
        s->camera = {v[0], v[1], v[2], v[3], v[4]};
        return true;
    }
    if (strcmp(word, "tool") == 0) {
        if (sscanf(rest, "%d", &i1) != 1 || i1 < 0 || i1 >= EDITOR_TOOLS)
            return false;
        s->tool = i1;
        return true;
    }
    if (strcmp(word, "brush") == 0) {
        if (sscanf(rest, "%f %f", &v[0], &v[1]) != 2 || !all_finite(v, 2) ||
            v[0] < EDITOR_BRUSH_MIN || v[0] > EDITOR_BRUSH_MAX || v[1] < EDITOR_STRENGTH_MIN ||
            v[1] > EDITOR_STRENGTH_MAX)
            return false;
        s->radius = v[0], s->strength = v[1];
        return true;
    }
    if (strcmp(word, "tile") == 0) {
        if (sscanf(rest, "%d", &i1) != 1 || i1 < 0 || !t || i1 >= t->tile_count)
            return false;
        s->tile = i1;
        return true;
    }
    static const char *const kinds[3] = {"billboard", "statue", "decal"};
    for (int k = 0; k < 3; k++) {
        if (strcmp(word, kinds[k]) != 0)
            continue;
        std::string name = rest;
        while (!name.empty() && isspace((unsigned char)name.back()))
            name.pop_back();
        std::string plain = name.substr(!name.empty() && name[0] == '@' ? 1 : 0);
        if (name.empty() || name.size() > 200 || name.find(' ') != std::string::npos ||
            !data_name_safe(plain.c_str()))
            return false;
        s->item[k] = name;
        return true;
    }
    if (strcmp(word, "flatten") == 0) {
        if (sscanf(rest, "%f", &v[0]) != 1 || !all_finite(v, 1) ||
            fabsf(v[0]) > EDITOR_HEIGHT_LIMIT)
            return false;
        s->flatten_height = v[0];
        return true;
    }
    if (strcmp(word, "gradient") == 0) {
        if (sscanf(rest, "%d %f %f %f %f %f %f", &i1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) !=
                7 ||
            i1 < 0 || i1 > 2 || !all_finite(v, 6) || fabsf(v[1]) > EDITOR_HEIGHT_LIMIT ||
            fabsf(v[4]) > EDITOR_HEIGHT_LIMIT)
            return false;
        s->gradient_points = i1;
        for (int k = 0; k < 3; k++)
            s->gradient[0][k] = v[k], s->gradient[1][k] = v[3 + k];
        return true;
    }
    if (strcmp(word, "selection") == 0) {
        if (sscanf(rest, "%d %d", &i1, &i2) != 2 || !editor_selection_exists(i1, i2))
            return false;
        s->selection_kind = i1;
        s->selection_index = i1 == EDITOR_NONE ? -1 : i2;
        return true;
    }
    return false;
}

void editor_parse_edinfo(const char *text, size_t size, EditorState *s)
{
    // Longer lines than any this file writes are damage: passed over whole.
    const size_t longest = 600;
    size_t at = 0;
    int number = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            end++;
        number++;
        std::string line(text + at, std::min(end - at, longest));
        if (std::find(line.begin(), line.end(), '\0') != line.end() || end - at > longest ||
            !parse_line(line, s))
            vrak_log("edinfo line %d ignored: %.60s\n", number, line.c_str());
        at = end + 1;
    }
}

void editor_load_edinfo(EditorState *s)
{
    const char *directory = track_directory();
    if (!directory)
        return;
    DataFile *f = data_open(("@" + std::string(directory) + "/edinfo").c_str(), "rb");
    if (!f)
        return;
    // The file is a few hundred bytes; a larger one is read only so far.
    std::string text;
    char buffer[4096];
    size_t n;
    while (text.size() < 65536 && (n = data_read(f, buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    data_close(f);
    editor_parse_edinfo(text.data(), text.size(), s);
}
