// Collision shapes: sets of spheres in body coordinates, read from ".shp" files.
// Each file is parsed once and shared; shape_load hands out the shared copy and
// shape_free gives it back.
#pragma once

#include <vector>

struct ShapeSphere {
    float centre[3]; // body coordinates
    float radius;
    float friction;  // friction coefficient
    float stiffness; // contact spring, lbf/ft
    float damping;   // contact damper, lbf*s/ft
};

struct Shape {
    const char *name; // interned data name
    std::vector<ShapeSphere> spheres;
    float bounding_radius; // max over spheres of |centre| + radius
    int references;        // holders of this shared copy
};

// What a sphere of a shape file may hold: the sizes and springs of real bike
// parts and track objects, with room to spare. A file with anything beyond them
// is refused as a whole (the object then has no collision shape), since the
// contact code would hand the physics forces it cannot integrate.
constexpr float SHAPE_RADIUS_MAX = 64;   // ft
constexpr float SHAPE_CENTRE_MAX = 256;  // ft from the body's origin, each axis
constexpr float SHAPE_FRICTION_MAX = 10; // coefficient
constexpr float SHAPE_STIFFNESS_MIN = 1; // lbf/ft; none at all makes no contact law
constexpr float SHAPE_STIFFNESS_MAX = 1e8f;
constexpr float SHAPE_DAMPING_MAX = 1e7f; // lbf*s/ft

// The shared shape of a data name, or null when the file is missing or malformed.
Shape *shape_load(const char *name);
// Gives back one reference; the last one frees the shape. Null is ignored.
void shape_free(Shape *s);
// 0 for a null shape.
float shape_bounding_radius(const Shape *s);
// Number of distinct shapes held at the moment (for tests and leak checks).
int shape_cache_count();
