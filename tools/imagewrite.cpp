// PNG, V6 and V7 writers for the data tools and the tests.
#include "tools/imagewrite.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// libpng reports errors by longjmp; the rows vector is owned by the caller so the
// jump skips no destructor.
static bool encode(FILE *file, const std::vector<png_bytep> &rows, int width, int height,
                   int channels, const std::string &text)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text chunk{};
    if (!text.empty()) {
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = (png_charp) "Comment";
        chunk.text = (png_charp)text.c_str();
        png_set_text(png, info, &chunk, 1);
    }
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, (png_bytepp)rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png_file(const std::string &path, const uint8_t *pixels, int width, int height,
                    int channels, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; y++)
        rows[y] = (png_bytep)pixels + (size_t)y * width * channels;
    bool ok = encode(file, rows, width, height, channels, text);
    return fclose(file) == 0 && ok;
}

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
                if (y == 0)
                    p = x == 0 ? 0 : at(x - 1, 0, c);
                else if (x == 0)
                    p = at(0, y - 1, c);
                else
                    p = std::clamp(at(x, y - 1, c) + at(x - 1, y, c) - at(x - 1, y - 1, c), 0, 255);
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
    return fclose(file) == 0 && ok;
}
