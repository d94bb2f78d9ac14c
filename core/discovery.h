// The tracks and demos found among the data files at start-up.
#pragma once

#include <string>
#include <vector>

struct TrackEntry {
    std::string directory;    // relative data path
    std::string display_name; // first line of its "desc", else the directory
};

struct DemoEntry {
    std::string path;         // relative data path
    std::string display_name; // file name without folder and last extension
};

// Both lists are built from the data layer's name list; tracks are sorted by
// display name, case-insensitively.
void discover_tracks(std::vector<TrackEntry> *tracks);
void discover_demos(std::vector<DemoEntry> *demos);

const std::vector<TrackEntry> &track_list();
const std::vector<DemoEntry> &demo_list();
// A demo written since start-up ("demos/NAME.qkdemo", a path relative to the home)
// joins the list, in name order, so the Playback menu offers the race just
// recorded; a name already listed stays as it is.
void demo_list_add(const std::string &path);
// A track written since start-up (the editor's copy of a shipped track) joins the
// list in display-name order; a directory already listed takes the new name.
void track_list_add(const std::string &directory);
// Builds both lists; false when no track exists.
bool discover_tracks_and_demos();
