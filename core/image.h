// The pixel layer beneath textures, fonts and height fields: the PPM, PGM, V6/V7 and
// PNG readers, mipmap chains, the 16-bit grey PNG reader for height fields and the
// PNG writer. Nothing here knows about GL, so track loading and the tools use
// it as freely as the renderer; every reader works on a stream of the data-file
// layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DataFile;

// An image with its whole mipmap chain in one block: the base level, then each
// smaller level (integer halving of both sides, never below 1) down to the first
// 1 × 1 level. Rows run top to bottom, channels R, G, B (, A) tightly packed.
struct ImageChain {
    int width = 0;
    int height = 0;
    int channels = 0; // 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> pixels;
    std::string info; // texture options from PNG text and ".info" files
};

// One byte per pixel, no chain (PGM).
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// One unsigned 16-bit sample per pixel in host order, no chain (16-bit PNG).
struct HeightImage {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> samples;
};

// The largest side and pixel count any image reader accepts; larger headers are
// damaged files, and refusing them keeps a few bytes from asking for gigabytes.
enum { IMAGE_MAX_SIDE = 16384 };
constexpr long long IMAGE_MAX_PIXELS = 1LL << 26;

// ---------------------------------------------------------------------------
// Chains

// Bytes of a whole chain whose base level is width × height.
size_t chain_bytes(int width, int height, int channels);
// The number of levels of such a chain (1 for a 1 × 1 image).
int chain_levels(int width, int height);
// Fills levels 1… from the base level (pixels must already be chain-sized). With
// four channels colour is weighted by alpha; max_alpha keeps the largest alpha of
// each block instead of the average (thin lines stay visible far away).
void build_mip_chain(ImageChain *image, bool max_alpha);
// Sizes the block for a chain and builds it from the base level already there.
void finish_chain(ImageChain *image, bool max_alpha);
// Resamples the base level to the next powers of two (nearest neighbour) and
// builds a new chain with plain averaging.
void make_power_of_two(const ImageChain &image, ImageChain *out);
// Drops up to skip top levels, but only while both sides of the top level exceed
// 128: small images stay sharp at every detail setting.
void reduce_detail(ImageChain *image, int skip);
bool is_power_of_two(int n);

// ---------------------------------------------------------------------------
// Readers

// The header token every PPM, PGM or V6/V7 file starts with (at most 15
// characters). False at the end of the stream.
bool read_image_magic(DataFile *stream, char magic[16]);

// "P6" (raw) or "P3" (text) after the magic has been read; builds the chain. On
// failure the reason is left in image_error_text().
bool read_ppm(DataFile *stream, const char *magic, ImageChain *out, int max_side = IMAGE_MAX_SIDE);
// "P5" (raw) or "P2" (text); reads its own magic.
bool read_pgm(DataFile *stream, GreyImage *out);
// The last PPM or PGM failure ("Can't parse PPM header", ...), empty when none.
const char *image_error_text();

// The colour readers below take the largest side their caller allows (a texture,
// a font: core/budgets.h); a header asking for more is refused before any pixel is
// decoded. This is true when the last read failed for that reason, and
// image_error_text() then gives the size.
bool image_size_refused();
// For the readers: clears the last failure at the start of a read, and checks a
// header's size against max_side (false, noting the refusal, when it is larger).
void image_begin_read();
bool image_side_fits(int width, int height, int max_side);

// The in-house lossless "V6" (RGB) / "V7" (RGBA) images after their magic; channels
// (3 or 4) is what the result holds. Builds the chain.
bool read_v6v7(DataFile *stream, const char *magic, int channels, ImageChain *out,
               int max_side = IMAGE_MAX_SIDE);
// Reads the magic and dispatches "P3"/"P6" to the PPM reader and "V6"/"V7" to the
// V6/V7 reader, always giving three channels.
bool read_image_by_magic(DataFile *stream, ImageChain *out);

// The rest of an image file whose magic has been read: "V7" (with v7_channels),
// "V6", "P3"/"P6", and anything else read again from the start as a PNG. Closes
// the file either way.
bool read_image_stream(DataFile *file, const char *magic, const char *name, int v7_channels,
                       ImageChain *out, int max_side = IMAGE_MAX_SIDE);
// Opens a file and reads it as above; false when it cannot be opened or read.
bool read_image_file(const char *name, int v7_channels, ImageChain *out,
                     int max_side = IMAGE_MAX_SIDE);

// A PNG of any colour type and depth as an 8-bit RGB or RGBA chain (RGBA when the
// file has alpha or transparency), with the text of its text chunks and of its
// ".info" side file in info. "[mip_max_alpha]" and "[mip_custom]" in info choose
// how the chain is made. Fails quietly on a bad signature or damaged data.
bool read_png_chain(const char *name, ImageChain *out, int max_side = IMAGE_MAX_SIDE);

// A PNG of any colour type as 16-bit grey samples; 8-bit files are widened by
// repeating the byte. Opens the file itself; fails quietly on a bad signature.
bool read_png_grey16(const char *name, HeightImage *out);

// ---------------------------------------------------------------------------
// Writers

// An image to write as PNG. Deterministic: no time stamps, so the same pixels always
// give the same bytes.
struct PngImage {
    const void *pixels = nullptr; // rows tightly packed
    int width = 0;
    int height = 0;
    int channels = 3;       // 1 (grey), 3 (RGB) or 4 (RGBA)
    int bit_depth = 8;      // 8, or 16 with samples in the host's byte order
    bool bottom_up = false; // rows run bottom to top, as read back from the frame buffer
    std::string text = "";  // one text chunk ("Comment") when not empty
    int compression = -1;   // zlib level 0 to 9; -1 is libpng's default
};
// The file replaced whole through data_replace ("@" names in the home directory).
bool write_png(const char *name, const PngImage &image);
// Into an open file (one of several replaced together), or into memory.
bool encode_png(const PngImage &image, DataFile *out);
bool encode_png(const PngImage &image, std::string *bytes);

// 8-bit RGB, rows bottom to top (a screenshot).
bool write_png_rgb(const char *name, const unsigned char *pixels, int width, int height);
// 16-bit grey of host-order samples, rows top to bottom (a height field).
bool write_png_grey16(const char *name, const uint16_t *samples, int width, int height);
bool encode_png_grey16(DataFile *out, const uint16_t *samples, int width, int height);
