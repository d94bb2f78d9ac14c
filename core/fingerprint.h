// The build fingerprint: 32 bytes that change whenever the program changes, printed
// with the version so two builds can be told apart.
#pragma once

#include <cstdint>

enum { FINGERPRINT_SIZE = 32 };
void build_fingerprint_compute(const char *version_label);
const uint8_t *build_fingerprint();
