// Writers of the in-house lossless V6 (RGB) and V7 (RGBA) images, for the data tools
// and the tests; the game itself only reads them. PNGs are written by core/image.h.
#pragma once

#include <cstdint>
#include <string>

// "V6" for 3 channels, "V7" for 4; each byte stored as its difference from the
// predictor (up + left − up-left, clamped) modulo 256.
bool write_v6v7_file(const std::string &path, const uint8_t *pixels, int width, int height,
                     int channels);
// The same image as bytes.
std::string encode_v6v7(const uint8_t *pixels, int width, int height, int channels);
