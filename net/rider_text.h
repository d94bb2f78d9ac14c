// The rider description the server passes round:
// "bike|rider texture|bike texture|wheel texture|head texture\nnumber\nname".
#pragma once

#include <string>

struct Racer;

// The description of a racer as it was made; empty for null.
std::string net_rider_description(const Racer *racer);
// The description of the rider the settings make (bike, riding gear, plate and name),
// for a client that has no racer on the track yet.
std::string net_rider_description_of(const char *bike, const char *rider_texture,
                                     const char *bike_texture, const char *wheel_texture,
                                     const char *head_texture, const char *number,
                                     const char *name);
