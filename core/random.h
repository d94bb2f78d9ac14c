// The one random generator (MT19937) of the whole program. The simulation draws
// from it in a fixed order, so a seed gives the same race every time.
#pragma once

#include <cstdint>
#include <random>

void random_seed(uint32_t seed);
uint32_t random_u32();
std::mt19937 &random_generator();
