// Drawing one racer: every bike part model on the body that carries it, the
// skinned rider posed by his skeleton, the helmet, the number plates, and the
// reflection pass over whatever shines.
#pragma once

#include <ode/ode.h>

struct Racer;
struct Terrain;

// How a racer is seen: from outside, or from its own rider's eyes with the rider
// hidden or shown.
enum RacerDrawMode {
    RACER_OUTSIDE = 0,
    RACER_OWN_HIDDEN = 1,
    RACER_OWN_SHOWN = 2,
};

// Pushes the model-view matrix and multiplies it by a body's position and
// rotation; hands back both (the rotation row by row), for the level of detail and
// the reflections.
void attach_to_body(dBodyID body, double position[3], float rotation[9]);
// A colour texture with its optional normal and specular maps, and the shader
// program that goes with them (the colour texture alone without programs).
void bind_material(unsigned colour, unsigned normal_map, unsigned specular_map);
// The program for reflective parts, with the normal map when there is one.
void bind_reflection_material(unsigned normal_map);

// The environment texture reflections show (the track's sky), and the ground the
// feet dab to; the scene sets both when a track is loaded.
void set_racer_environment(unsigned env_texture, const Terrain *terrain);
// The racer in slot `slot` of the race (its graphics come from that slot's table),
// with the ghost fade alpha (1 opaque) and the eye the scene is drawn from.
void draw_racer(int slot, const Racer *racer, RacerDrawMode mode, const double eye[3], float alpha);
