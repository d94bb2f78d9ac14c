// The racers in the scene: how opaque each is (replayed riders fade out as the
// rider on this machine closes on them, riders with no recorded state are not
// seen), which of them are drawn in the opaque pass and which blended over
// everything afterwards, and the camera in a rider's own eyes.
#pragma once

#include "render/view_volume.h"

struct Racer;

// A racer's opacity: offline, while a rider is driven on this machine, a replayed
// racer at distance d from it is clamp((d - D/2) / (D/2), 0, 1) opaque (D the
// "Ghost Fade Distance"); a racer with no recorded state here is 0; otherwise 1.
float racer_opacity(int slot);
// The fade as a function of distance and fade distance (D <= 0: no fade).
float ghost_fade(double distance, double fade_distance);

// Draws the racers of one pass: the opaque ones (opacity 1) or the translucent ones
// (0 < opacity < 1, blended with their opacity). viewer_index is the slot whose
// rider the camera sits in (or none); racers wholly outside the view volume are
// left out. Returns the number drawn.
int draw_scene_racers(bool translucent, const double eye[3], int viewer_index,
                      const ViewVolume &volume);
// Whether any of a racer may show in the view volume: a sphere around its frame
// and rider bodies (apart in a crash) with room for the wheels, bars and head.
bool racer_in_view(const Racer *racer, const ViewVolume &volume);

// The first-person camera of a racer: the eye between the low and the high eye
// point of the rider body (height 0..1) and the body's rotation pitched down by
// angle degrees (rows; columns right, up, back). False without a rider body.
bool first_person_camera(int slot, double height, double angle_degrees, double eye[3],
                         float rotation[9]);
