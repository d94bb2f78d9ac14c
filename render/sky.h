// The sky: the five pictures of the box round the eye and the environment picture
// that shiny surfaces reflect, loaded when a track is loaded (its lighting names
// them), with a plain sky-blue stand-in and a warning for any that cannot be.
#pragma once

struct TrackLighting;

void sky_load(const TrackLighting &lighting);
void sky_free();
// The box, with the model-view matrix holding the camera's rotation only: a cube
// round the eye at the far end of the depth range, depth writes off, so it fills
// only what the opaque things drawn before it left empty. Draw it after them and
// before anything blended.
void draw_sky();
unsigned sky_environment_texture();
