// Shared by the model cache and the model drawing: the arrays draw of one part,
// which display lists are compiled from.
#pragma once

struct ModelPart;

// Draws a part from its arrays (or one vertex at a time with --novertexarrays),
// with uv as texture coordinates 0 (the part's own when null).
void draw_part_arrays(const ModelPart *part, const float *uv = nullptr);
