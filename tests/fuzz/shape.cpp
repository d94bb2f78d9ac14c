// The ".shp" reader: the input is a shape file; what it loads must be a shape the
// contact code and the physics can take.
#include <cmath>
#include <cstdlib>

#include "tests/fuzz/fuzz_support.h"
#include "track/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("fuzz.shp", data, size);
    Shape *shape = shape_load("@fuzz.shp");
    if (!shape)
        return 0;
    for (const ShapeSphere &s : shape->spheres) {
        if (!std::isfinite(s.radius) || s.radius < 0 || !std::isfinite(s.stiffness) ||
            !std::isfinite(s.damping) || !std::isfinite(s.friction))
            abort();
    }
    shape_free(shape);
    return 0;
}
