// Track and demo discovery over the data layer's list of file names.
#include "core/discovery.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/datafile.h"
#include "core/datafile_local.h"
#include "core/options.h"
#include "platform/vrak.h"

// Longer than any name a menu can show.
static const size_t DISPLAY_NAME_MAX = 255;

// The lists behind track_list and demo_list: discover_tracks_and_demos rebuilds both, and
// track_list_add and demo_list_add insert into them one entry at a time.
static std::vector<TrackEntry> tracks;
static std::vector<DemoEntry> demos;

const std::vector<TrackEntry> &track_list()
{
    return tracks;
}

const std::vector<DemoEntry> &demo_list()
{
    return demos;
}

// Compares byte by byte after tolower, so "alpine" sorts before "Bridge", whereas a plain byte
// comparison would put every capital first.
static bool less_ignoring_case(const std::string &a, const std::string &b)
{
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return tolower(x) < tolower(y); });
}

// A case-sensitive match, so "terrain.HF" is not taken as a terrain marker.
static bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The first line of the track's "desc", up to CR, LF or the end of the file, and
// at most DISPLAY_NAME_MAX bytes of it: discovery runs at every start, and a
// damaged "desc" must not stall it.
static std::string read_display_name(const std::string &directory)
{
    // If the "desc" cannot be opened, the directory itself is the name, but a "desc" whose first
    // line is empty gives an empty name.
    std::string name = "@" + directory + "/desc";
    DataFile *f = data_open(name.c_str(), "rb");
    if (!f)
        return directory;
    std::string line;
    for (int c; line.size() < DISPLAY_NAME_MAX && (c = data_getc(f)) != DATA_EOF && c != '\r' &&
                c != '\n';)
        line += (char)c;
    data_close(f);
    return line;
}

void discover_tracks(std::vector<TrackEntry> *out)
{
    static const char *const markers[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                          "/terrain.hf.gz.scram"};
    out->clear();
    // A file counts as a terrain when it ends in one of the markers, and the track is its
    // directory: "tracks/hill/terrain.hf.gz" gives "tracks/hill".
    for (const std::string &file : data_list_files()) {
        for (const char *marker : markers) {
            if (!ends_with(file, marker))
                continue;
            std::string directory = file.substr(0, file.rfind('/'));
            // The name list may hold both a plain and a compressed terrain.
            bool known = false;
            for (const TrackEntry &t : *out)
                known = known || t.directory == directory;
            if (!known)
                out->push_back({directory, read_display_name(directory)});
            break;
        }
    }
    // The sort is stable, so two names that differ only in case keep the order of the file-name
    // list.
    std::stable_sort(out->begin(), out->end(), [](const TrackEntry &a, const TrackEntry &b) {
        return less_ignoring_case(a.display_name, b.display_name);
    });
    if (startup_options().debug >= 1)
        for (const TrackEntry &t : *out)
            vrak_log("%.900s -> %.900s\n", t.directory.c_str(), t.display_name.c_str());
}

static bool is_demo_path(const std::string &file)
{
    return file.compare(0, 6, "demos/") == 0 && ends_with(file, ".qkdemo");
}

static DemoEntry demo_entry(const std::string &file)
{
    // The display name is the file name without its directory and its last extension:
    // "demos/a/run.qkdemo" gives "run".
    std::string base = file.substr(file.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    return {file, base};
}

void discover_demos(std::vector<DemoEntry> *out)
{
    out->clear();
    for (const std::string &file : data_list_files()) {
        if (is_demo_path(file))
            out->push_back(demo_entry(file));
    }
    if (startup_options().debug >= 1)
        for (const DemoEntry &d : *out)
            vrak_log("%.900s -> %.900s\n", d.path.c_str(), d.display_name.c_str());
}

void demo_list_add(const std::string &path)
{
    if (!is_demo_path(path))
        return;
    // The binary search expects demos to already be in datafile_compare_names order of path, and a
    // path that compares equal is not added twice.
    auto at = std::lower_bound(demos.begin(), demos.end(), path,
                               [](const DemoEntry &d, const std::string &p) {
                                   return datafile_compare_names(d.path, p) < 0;
                               });
    if (at != demos.end() && datafile_compare_names(at->path, path) == 0)
        return;
    demos.insert(at, demo_entry(path));
}

void track_list_add(const std::string &directory)
{
    // Any entry for the directory is removed first, so a re-added track gets a freshly read name
    // and a new place in the order.
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [&](const TrackEntry &t) { return t.directory == directory; }),
                 tracks.end());
    TrackEntry entry{directory, read_display_name(directory)};
    // lower_bound places the entry before any entry with a name that compares equal.
    auto at = std::lower_bound(tracks.begin(), tracks.end(), entry,
                               [](const TrackEntry &a, const TrackEntry &b) {
                                   return less_ignoring_case(a.display_name, b.display_name);
                               });
    tracks.insert(at, entry);
}

bool discover_tracks_and_demos()
{
    discover_tracks(&tracks);
    discover_demos(&demos);
    // Returns true only when at least one track was found, and an empty demo list does not change
    // the result.
    return !tracks.empty();
}
