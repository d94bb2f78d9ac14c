// The PPM and PGM readers (netpbm's "P3"/"P6" colour and "P2"/"P5" grey forms).
//
// Header, as text tokens separated by white space:
//   magic    "P6", "P3", "P5" or "P2" (at most 15 characters)
//   width    decimal
//   height   decimal
//   maximum  decimal, the value that stands for full intensity
// Before each number any number of comment lines ("#" to the end of the line) may
// stand. Raw forms then have exactly one separator byte followed by width × height
// samples of one byte each (three per pixel for colour), rows top to bottom; text
// forms have the same samples as decimal numbers, comments allowed between them.
// A raw sample is one byte, or two (most significant first) when the maximum is
// above 255, as netpbm writes them. A sample v is stored as v × 255 / maximum.
// Colour images get their mipmap chain.
#include "core/image.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/datafile.h"

static struct {
    char error[1024];
    bool size_refused;
} img;

static void set_error(const char *text)
{
    snprintf(img.error, sizeof img.error, "%s", text);
}

const char *image_error_text()
{
    return img.error;
}

bool image_size_refused()
{
    return img.size_refused;
}

void image_begin_read()
{
    img.error[0] = 0;
    img.size_refused = false;
}

bool image_side_fits(int width, int height, int max_side)
{
    if (width <= max_side && height <= max_side)
        return true;
    snprintf(img.error, sizeof img.error, "a picture of %d x %d is larger than %d x %d", width,
             height, max_side, max_side);
    img.size_refused = true;
    return false;
}

bool read_image_magic(DataFile *stream, char magic[16])
{
    magic[0] = 0;
    return data_scanf(stream, " %15s", magic) == 1;
}

// A header number after comment skipping; -1 when none can be read.
static int header_number(DataFile *stream)
{
    data_skip_comments(stream);
    int value = data_read_int(stream);
    return value == INT_MIN ? -1 : value;
}

static bool sane_size(int width, int height, int maximum)
{
    return width > 0 && height > 0 && maximum > 0 && maximum <= 65535 && width <= IMAGE_MAX_SIDE &&
           height <= IMAGE_MAX_SIDE && (long long)width * height <= IMAGE_MAX_PIXELS;
}

static uint8_t scale_sample(long long v, int maximum)
{
    if (v < 0)
        v = 0;
    if (v > maximum)
        v = maximum;
    return (uint8_t)(v * 255 / maximum);
}

// Reads count samples in the raw or text form onto the end of out, which grows
// only as data arrives: a header that promises a huge image costs nothing until the
// bytes are really there. A stream that ends early is a failure: a short image is
// a damaged file, and guessing the rest hides that.
static bool read_samples(DataFile *stream, bool raw, int maximum, std::vector<uint8_t> *out,
                         size_t count)
{
    if (raw && data_getc(stream) == DATA_EOF)
        return false;
    const size_t block = 65536;
    for (size_t done = 0; done < count;) {
        size_t n = std::min(block, count - done);
        size_t at = out->size();
        out->resize(at + n);
        uint8_t *p = out->data() + at;
        if (raw && maximum > 255) {
            // Samples above one byte are two bytes each, most significant first.
            uint8_t pair[2];
            for (size_t i = 0; i < n; i++) {
                if (data_read(stream, pair, 2) != 2)
                    return false;
                p[i] = scale_sample(pair[0] << 8 | pair[1], maximum);
            }
        } else if (raw) {
            if (data_read(stream, p, n) != n)
                return false;
            if (maximum != 255) {
                for (size_t i = 0; i < n; i++)
                    p[i] = scale_sample(p[i], maximum);
            }
        } else {
            // A text sample is at most five digits (the maximum is at most 65535): a
            // longer run of digits is a damaged file, and reading on through an
            // endless one would never finish.
            for (size_t i = 0; i < n; i++) {
                data_skip_comments(stream);
                long long v;
                if (data_scanf(stream, "%5lld", &v) != 1)
                    return false;
                int next = data_peekc(stream);
                if (next >= '0' && next <= '9')
                    return false;
                p[i] = scale_sample(v, maximum);
            }
        }
        done += n;
    }
    return true;
}

bool read_ppm(DataFile *stream, const char *magic, ImageChain *out, int max_side)
{
    image_begin_read();
    int width = header_number(stream);
    int height = header_number(stream);
    int maximum = header_number(stream);
    if (!sane_size(width, height, maximum)) {
        set_error("Can't get PPM dimensions");
        return false;
    }
    if (!image_side_fits(width, height, max_side))
        return false;
    bool raw = strcmp(magic, "P6") == 0;
    if (!raw && strcmp(magic, "P3") != 0) {
        set_error("Can't parse PPM header");
        return false;
    }
    out->width = width;
    out->height = height;
    out->channels = 3;
    out->info.clear();
    out->pixels.clear();
    if (!read_samples(stream, raw, maximum, &out->pixels, (size_t)width * height * 3)) {
        set_error("Short PPM pixel data");
        out->pixels.clear();
        return false;
    }
    finish_chain(out, false);
    return true;
}

bool read_pgm(DataFile *stream, GreyImage *out)
{
    image_begin_read();
    char magic[16];
    if (!read_image_magic(stream, magic)) {
        set_error("Can't parse PGM header");
        return false;
    }
    int width = header_number(stream);
    int height = header_number(stream);
    int maximum = header_number(stream);
    if (!sane_size(width, height, maximum)) {
        set_error("Can't get PGM dimensions");
        return false;
    }
    bool raw = strcmp(magic, "P5") == 0;
    if (!raw && strcmp(magic, "P2") != 0) {
        set_error("Can't parse PGM header");
        return false;
    }
    out->width = width;
    out->height = height;
    out->pixels.clear();
    if (!read_samples(stream, raw, maximum, &out->pixels, (size_t)width * height)) {
        set_error("Short PGM pixel data");
        out->pixels.clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// V6 and V7: the in-house lossless images ("V6" stores RGB, "V7" RGBA).
//
//   magic     "V6" or "V7"
//   width     decimal, after comment skipping
//   height    decimal, after comment skipping
//   one byte  the separator after the height
//   residuals 3 (V6) or 4 (V7) bytes per pixel, rows top to bottom, nothing after
//
// Each channel of pixel (x, y) is (predictor + residual) mod 256, the predictor
// being 0 at (0, 0), the left neighbour in the first row, the upper neighbour in
// the first column, and elsewhere up + left − up-left clamped to 0..255. Smooth
// images leave residuals near 0, which gzip then packs well.

static int v6v7_predict(const uint8_t *up, const uint8_t *row, int x, int y, int c, int stride)
{
    if (y == 0)
        return x == 0 ? 0 : row[(x - 1) * stride + c];
    if (x == 0)
        return up[c];
    int p = up[x * stride + c] + row[(x - 1) * stride + c] - up[(x - 1) * stride + c];
    return std::clamp(p, 0, 255);
}

bool read_v6v7(DataFile *stream, const char *magic, int channels, ImageChain *out, int max_side)
{
    image_begin_read();
    int stored = strcmp(magic, "V7") == 0 ? 4 : strcmp(magic, "V6") == 0 ? 3 : 0;
    if (!stored || (channels != 3 && channels != 4))
        return false;
    int width = header_number(stream);
    int height = header_number(stream);
    if (!sane_size(width, height, 1) || !image_side_fits(width, height, max_side) ||
        data_getc(stream) == DATA_EOF)
        return false;

    size_t row_bytes = (size_t)width * stored;
    std::vector<uint8_t> up(row_bytes), row(row_bytes);
    out->width = width;
    out->height = height;
    out->channels = channels;
    out->info.clear();
    out->pixels.clear();
    for (int y = 0; y < height; y++) {
        if (data_read(stream, row.data(), row_bytes) != row_bytes) {
            out->pixels.clear();
            return false;
        }
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < stored; c++) {
                int p = v6v7_predict(up.data(), row.data(), x, y, c, stored);
                row[x * stored + c] = (uint8_t)(p + row[x * stored + c]);
            }
        }
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < channels; c++)
                out->pixels.push_back(c < stored ? row[x * stored + c] : 255);
        }
        up.swap(row);
    }
    finish_chain(out, false);
    return true;
}

bool read_image_by_magic(DataFile *stream, ImageChain *out)
{
    char magic[16];
    if (!read_image_magic(stream, magic))
        return false;
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
        return read_ppm(stream, magic, out);
    if (strcmp(magic, "V6") == 0 || strcmp(magic, "V7") == 0)
        return read_v6v7(stream, magic, 3, out);
    return false;
}

bool read_image_stream(DataFile *file, const char *magic, const char *name, int v7_channels,
                       ImageChain *out, int max_side)
{
    bool ok;
    if (strcmp(magic, "V7") == 0)
        ok = read_v6v7(file, magic, v7_channels, out, max_side);
    else if (strcmp(magic, "V6") == 0)
        ok = read_v6v7(file, magic, 3, out, max_side);
    else if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
        ok = read_ppm(file, magic, out, max_side);
    else {
        data_close(file);
        return read_png_chain(name, out, max_side);
    }
    data_close(file);
    return ok;
}

bool read_image_file(const char *name, int v7_channels, ImageChain *out, int max_side)
{
    image_begin_read();
    DataFile *file = data_open(name, "rb");
    if (!file)
        return false;
    char magic[16];
    if (!read_image_magic(file, magic))
        magic[0] = 0;
    return read_image_stream(file, magic, name, v7_channels, out, max_side);
}
