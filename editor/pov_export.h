// The loaded track as a POV-Ray scene: the terrain as a mesh coloured by its tile
// types and baked shading, the statues' models, the billboards as upright cards,
// the sun and sky from the track's lighting, and a camera. The game writes it from
// the editor (its camera at the editor's view), ruttmoor-sim export-pov without a
// window; nothing here draws.
#pragma once

#include <cstdio>

// Where the scene's camera stands and looks (yaw 0 looks north, -z; pitch up > 0).
struct PovView {
    float x, y, z;
    float yaw, pitch;
};

// The scene into an open stream; false when no track is loaded. A null view puts
// the camera high over the first starting gate (or the field's middle), looking
// over the course.
bool pov_export(FILE *out, const PovView *view);
// Into a data name ("@" for the home directory), replaced whole; false after a log
// line when it cannot be written.
bool pov_export_file(const char *name, const PovView *view);
