// Render statistics: what each drawn frame cost (polygons, billboards, decals,
// texture and shader changes), counted by the drawing code as it goes and kept per
// frame with the largest value seen. The HUD shows them on request.
#pragma once

enum RenderStat {
    STAT_GROUND_POLYGONS,
    STAT_MODEL_POLYGONS,
    STAT_BILLBOARDS,
    STAT_DECALS, // quads drawn into terrain textures
    STAT_TEXTURE_CHANGES,
    STAT_SHADER_CHANGES,
    STAT_MODEL_VERTICES, // kept like the others, not shown
    RENDER_STATS,
};

struct RenderCounter {
    long counting; // the frame being drawn
    long last;     // the last complete frame
    long max;      // the largest complete frame since the last reset
};

void render_stat_add(RenderStat stat, long n);
// Binds a 2-D texture, counting a change when it differs from the one bound
// through here before (0 unbinds and is not counted).
void render_bind_texture(unsigned tid);
// Once per drawn frame, after everything was drawn: the frame's counts become the
// last ones and raise the maxima; counting starts again from 0.
void render_stats_end_frame();
const RenderCounter &render_stat(RenderStat stat);
// Every maximum back to 0 (the model vertices' too).
void render_stats_reset_max();

// Whether the HUD shows them: "--draw-render-stats" with a non-zero value, or the
// console's "renderstats", which also resets the maxima.
bool render_stats_shown();
void render_stats_show(bool shown);
void render_stats_console_command();
