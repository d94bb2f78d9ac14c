// The part of the world the camera sees, for leaving out whole objects before any
// of their vertices reach the driver: on a software renderer every vertex of a
// bike beside or behind the eye costs as much as one in view.
#pragma once

// The planes of the view's left, right, bottom, top and near sides (a x + b y +
// c z + d >= 0 inside, (a, b, c) of unit length). The far side is left out: fog
// and the far plane already hide what lies beyond it.
struct ViewVolume {
    double planes[5][4];
    bool valid; // false: nothing is left out
};

// The volume of a projection and a model-view matrix (column-major, as GL keeps
// them) whose model-view takes world coordinates to the eye's.
ViewVolume view_volume_of(const double projection[16], const double modelview[16]);
// True when a sphere may show: not wholly outside one of the planes.
bool view_volume_sees(const ViewVolume &volume, const double centre[3], double radius);

// The volume of the GL matrices now set (the scene takes it once the camera is
// placed, before its objects).
ViewVolume view_volume_from_gl();
