// Image writers for the data tools and the tests: RGBA/RGB PNG files with optional
// text chunks, and the in-house lossless V6 (RGB) and V7 (RGBA) images. The game
// itself only reads these.
#pragma once

#include <cstdint>
#include <string>

// Rows top to bottom, channels 3 (RGB) or 4 (RGBA). The text goes into one tEXt
// chunk ("Comment") when not empty. Deterministic: no time stamps.
bool write_png_file(const std::string &path, const uint8_t *pixels, int width, int height,
                    int channels, const std::string &text = "");
// "V6" for 3 channels, "V7" for 4; each byte stored as its difference from the
// predictor (up + left − up-left, clamped) modulo 256.
bool write_v6v7_file(const std::string &path, const uint8_t *pixels, int width, int height,
                     int channels);
// The same image as bytes.
std::string encode_v6v7(const uint8_t *pixels, int width, int height, int channels);
