// Track statues: the static models a track places (tuff blocks, banners, the
// starting gates), each drawn on its own position and orientation with its texture
// and maps, turned to face the viewer from afar when the track asks for that.
#pragma once

#include "render/view_volume.h"

// The orientation (rows: the statue's x, y and z axes, as the track keeps it) of a
// statue at `at` turned about the vertical so its +z points at the eye.
void statue_facing(const float at[3], const double eye[3], float rotation[9]);

// Draws every statue with a model and a texture that may show in the view volume;
// alpha is the material alpha. Returns the number drawn.
int draw_statues(const double eye[3], float alpha, const ViewVolume &volume);
// Texture binds the last draw_statues made.
int statue_texture_changes();

// The environment texture reflective statues show (the track's sky).
void statues_set_environment(unsigned env_texture);
// Loads models, textures and maps of the track's statues; forgets them.
void statues_track_loaded();
void statues_track_freed();
