// The view volume: planes from the combined projection and model-view matrix.
#include "render/view_volume.h"

#include <GL/gl.h>

#include <cmath>

ViewVolume view_volume_of(const double P[16], const double M[16])
{
    // C = P M; row i of C is C[i], C[4 + i], C[8 + i], C[12 + i].
    double C[16];
    for (int col = 0; col < 4; col++) {
        for (int row = 0; row < 4; row++) {
            double v = 0;
            for (int k = 0; k < 4; k++)
                v += P[k * 4 + row] * M[col * 4 + k];
            C[col * 4 + row] = v;
        }
    }
    // A point is inside when -w <= x, y, z in clip space: row 3 plus or minus rows
    // 0 (left, right), 1 (bottom, top) and 2 (near).
    static const int rows[5] = {0, 0, 1, 1, 2};
    static const double signs[5] = {1, -1, 1, -1, 1};
    ViewVolume v = {};
    v.valid = true;
    for (int p = 0; p < 5; p++) {
        double *plane = v.planes[p];
        for (int k = 0; k < 4; k++)
            plane[k] = C[k * 4 + 3] + signs[p] * C[k * 4 + rows[p]];
        double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (!(length > 0) || !std::isfinite(length))
            return ViewVolume{};
        for (double &c : v.planes[p])
            c /= length;
    }
    return v;
}

bool view_volume_sees(const ViewVolume &volume, const double centre[3], double radius)
{
    if (!volume.valid)
        return true;
    for (const auto &plane : volume.planes) {
        double d = plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3];
        if (d < -radius)
            return false;
    }
    return true;
}

ViewVolume view_volume_from_gl()
{
    double P[16], M[16];
    glGetDoublev(GL_PROJECTION_MATRIX, P);
    glGetDoublev(GL_MODELVIEW_MATRIX, M);
    return view_volume_of(P, M);
}
