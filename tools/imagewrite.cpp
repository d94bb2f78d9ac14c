// V6 and V7 writers for the data tools and the tests.
#include "tools/imagewrite.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Returns the header "V6\n" or "V7\n" and "WIDTH HEIGHT\n", then one byte per channel of every
// pixel, row by row; any channel count other than 4 is labelled V6.
std::string encode_v6v7(const uint8_t *pixels, int width, int height, int channels)
{
    std::string out = (channels == 4 ? "V7\n" : "V6\n") + std::to_string(width) + " " +
                      std::to_string(height) + "\n";
    auto at = [&](int x, int y, int c) {
        return (int)pixels[((size_t)y * width + x) * channels + c];
    };
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < channels; c++) {
                int p;
                // The predictor is 0 for the first pixel, the left neighbour along the top row,
                // the one above down the left column, and otherwise up + left − up-left clamped to
                // 0..255. It uses only pixels written earlier, so it can be rebuilt while reading.
                if (y == 0)
                    p = x == 0 ? 0 : at(x - 1, 0, c);
                else if (x == 0)
                    p = at(0, y - 1, c);
                else
                    p = std::clamp(at(x, y - 1, c) + at(x - 1, y, c) - at(x - 1, y - 1, c), 0, 255);
                // The cast keeps the difference modulo 256: a value of 10 under a predictor of 250
                // gives −240, which is stored as 16.
                out.push_back((char)(uint8_t)(at(x, y, c) - p));
            }
        }
    }
    return out;
}

bool write_v6v7_file(const std::string &path, const uint8_t *pixels, int width, int height,
                     int channels)
{
    std::string bytes = encode_v6v7(pixels, width, height, channels);
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing can fail when buffered bytes are flushed, so its result counts as well as the
    // write's.
    return fclose(file) == 0 && ok;
}
