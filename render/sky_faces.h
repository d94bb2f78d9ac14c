// How the sky box's five pictures sit on the cube round the eye, shared by the
// renderer that draws them and the tool that paints them: each face is a centre
// direction with the directions of its picture's columns (right) and rows (down).
// The picture's texture coordinates SKY_EDGE..1 − SKY_EDGE span the face exactly,
// so the texels at its very edge are never sampled and neighbouring faces meet
// without a seam. North is −z, east +x, up +y.
#pragma once

struct SkyFace {
    const char *name; // "@sky-" + name + ".ppm" is its default picture
    float centre[3], right[3], down[3];
};

inline constexpr SkyFace SKY_FACES[5] = {
    {"n", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {"e", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {"s", {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, {"w", {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    {"u", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
};

inline constexpr float SKY_EDGE = 1.0f / 128;
