// The random generator.
#include "core/random.h"

// Default-constructed, so until random_seed runs it gives MT19937's fixed default-seed sequence.
static std::mt19937 generator;

void random_seed(uint32_t seed)
{
    generator.seed(seed);
}

uint32_t random_u32()
{
    return (uint32_t)generator();
}

std::mt19937 &random_generator()
{
    return generator;
}
