// The head-up display drawn over the scene: the followed rider's instruments
// (tachometer with the gear, pit board, blue-flag line, lean gauge, track map), the
// race intro, and the overlay text (results table, counters, render statistics,
// "Dabbing!", messages). Instruments are sized by the view's vertical extent, so
// they keep their size and corners on every window shape.
#pragma once

// What the HUD needs from the main loop each frame.
struct HudFrame {
    bool dab_latched; // the sticky dab's remembered state
    bool online;      // connected to a game server
    int ping_ms, ping_offset_ms;
    const int *frame_histogram; // 8 counters of frame durations, or null
    double shortest_advance, longest_advance;
};

// Tachometer, gear, pit board, blue-flag line, replayed rider's name, lean gauge,
// map and race intro of the racer in a slot (nothing for an empty slot). Uses the
// extents of the projection set for this frame.
void draw_instruments(int followed_slot);
// Results table, counters, render statistics, "Dabbing!" and the message lines, on
// a 50-line text grid from the top left.
void draw_overlay_text(int followed_slot, const HudFrame &frame);
// One line of the 30-line text grid, white and centred across the window ("Paused",
// the warm-up notice, a replayed rider's name).
void draw_status_line(int line, const char *text);

// A band of quads between two radii from one angle to another (radians, clockwise
// from straight up), one segment per 180/31 degrees, shaded from the inner colour
// to the outer one (RGBA).
void draw_arc(float from, float to, float inner_radius, float outer_radius,
              const float inner_colour[4], const float outer_colour[4]);
// The arc's vertex pairs: n + 2 of them for n = the integer part of
// |to - from| x 31/pi (what draw_arc sends).
int arc_vertex_pairs(float from, float to);

// Loads the track's "map.png" when a track is loaded and forgets it when the track
// goes (the renderer's race observer calls them).
void hud_track_loaded();
void hud_track_freed();
// The map texture of the loaded track, 0 when it has none.
unsigned hud_map_texture();
