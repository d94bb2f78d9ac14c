// The renderer's detail values and how the graphics settings set them.
#include "render/render_values.h"

#include <algorithm>
#include <cmath>

#include "core/settings.h"

static RenderValues values;

const RenderValues &render_values()
{
    return values;
}

RenderValues &render_values_edit()
{
    return values;
}

// Other racers are lit per pixel within this distance (ft) at the middle model
// detail; a chase camera at the default distance and height (11 ft) is inside it.
static constexpr double PROGRAM_DISTANCE = 12;

void derive_render_values()
{
    const Settings &s = settings();
    RenderValues &r = render_values_edit();
    r.ground_detail_factor = 0.125 / std::max(s.ground_detail.value, 1e-6);
    r.ground_texture_skip = (int)std::clamp(10 - s.ground_texture_detail.value, 0.0, 10.0);
    r.ground_texture_resolution = 32 << s.ground_texture_dim.selected;
    double scale = std::clamp(100 - s.model_detail.value, 0.0, 100.0) * 0.02;
    r.lod_scale = scale > 1 ? scale * scale * scale : scale;
    r.lod_bias = 50 - 50 * std::clamp((s.model_detail.value - 10) * 0.05, 0.0, 1.0);
    // Past the first level of detail (8 ft at the middle detail) a bike is lit per
    // vertex: per-pixel lighting costs a software rasteriser most of a racer's
    // time, and on a bike that far off it only softens the highlights a little.
    // The finest detail keeps per-pixel lighting at every distance.
    r.program_distance = r.lod_scale > 0 ? PROGRAM_DISTANCE / r.lod_scale : HUGE_VAL;
    r.model_texture_skip = (int)lround(std::clamp(10 - s.model_texture_detail.value, 0.0, 10.0));
    r.texture_compression = s.texture_compress.selected;
    r.reflections = s.reflections.selected;
}
