// The rider description the server passes round:
// "bike|rider texture|bike texture|wheel texture|head texture\nnumber\nname".
#pragma once

#include <string>

struct Racer;

// The description of a racer as it was made; empty for null.
std::string net_rider_description(const Racer *racer);
