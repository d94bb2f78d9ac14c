// Render statistics: per-frame counters with their maxima and the display flag.
#include "render/render_stats.h"

#include <GL/gl.h>

#include <algorithm>

static struct {
    RenderCounter counters[RENDER_STATS];
    unsigned bound_texture;
    bool shown;
} stats;

void render_stat_add(RenderStat stat, long n)
{
    if (stat >= 0 && stat < RENDER_STATS)
        stats.counters[stat].counting += n;
}

void render_bind_texture(unsigned tid)
{
    // Always bound: code that binds on its own may have changed it behind our back.
    glBindTexture(GL_TEXTURE_2D, tid);
    if (tid && tid != stats.bound_texture)
        stats.counters[STAT_TEXTURE_CHANGES].counting++;
    stats.bound_texture = tid;
}

void render_stats_end_frame()
{
    for (RenderCounter &c : stats.counters) {
        c.last = c.counting;
        c.max = std::max(c.max, c.counting);
        c.counting = 0;
    }
    // Other code binds textures too: the next frame starts without assumptions.
    stats.bound_texture = 0;
}

const RenderCounter &render_stat(RenderStat stat)
{
    static const RenderCounter none = {};
    return stat >= 0 && stat < RENDER_STATS ? stats.counters[stat] : none;
}

void render_stats_reset_max()
{
    for (RenderCounter &c : stats.counters)
        c.max = 0;
}

bool render_stats_shown()
{
    return stats.shown;
}

void render_stats_show(bool shown)
{
    stats.shown = shown;
}

void render_stats_console_command()
{
    stats.shown = true;
    render_stats_reset_max();
}
