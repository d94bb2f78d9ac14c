// Lens flares: the track's flare sources (the sun, or a lamp at a point), each
// tested for visibility by reading back the finished frame's pixel where it lies,
// and drawn as a row of additive sprites along the line through the screen centre.
#pragma once

// Where a source lies in the view: q in camera coordinates, h and v the extents of
// the view at unit distance. False when it is behind the camera or outside the
// view; otherwise its image point (x, y at unit distance).
bool flare_image_point(const double q[3], double h, double v, double image[2]);
// The pixel of an image point in a viewport of width × height; false when it is
// not inside (the read-back never leaves the window).
bool flare_pixel(const double image[2], double h, double v, int width, int height, int *x, int *y);
// A depth-buffer value as a fraction of the way from the near to the far plane.
double flare_linear_depth(double d, double near_plane, double far_plane);
// Brightness 0..1 near the view's edges: half at the middle of the last 1/32 of the
// smaller half-extent.
double flare_edge_fade(const double image[2], double h, double v);

// Tests and draws every source (model-view the identity; "Enable Lens Flares" on).
void draw_lens_flares(const double eye[3], const float rotation[9]);
// The visibility each source had in the last draw_lens_flares (0 when none).
double lens_flare_visibility(int source);

// Loads the element textures when a track is loaded (an element without its
// picture is left out), forgets them when it is freed.
void lens_flares_track_loaded();
void lens_flares_track_freed();
