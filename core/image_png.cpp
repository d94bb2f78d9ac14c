// PNG through libpng over the data-file layer: the chain reader used for textures
// and fonts, the 16-bit grey reader used for height fields, and the one PNG writer
// of the game and its tools (screenshots, height fields, the generated art).
//
// libpng reports errors by longjmp. Everything that must be released after such a
// jump is owned by the caller of the function that calls setjmp, so the jump never
// skips a destructor.
#include "core/image.h"

#include <png.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "platform/vrak.h"

// Looks at the first byte of a stored 1: it is 1 only on a little-endian host.
static bool host_is_little_endian()
{
    const uint16_t probe = 1;
    return *(const uint8_t *)&probe == 1;
}

// ---------------------------------------------------------------------------
// Reading

static void png_read_data(png_structp png, png_bytep data, png_size_t length)
{
    DataFile *file = (DataFile *)png_get_io_ptr(png);
    // png_error goes through png_quiet_error and jumps back to the decoder's setjmp, so a
    // truncated file fails the read.
    if (data_read(file, data, length) != length)
        png_error(png, "short PNG data");
}

// libpng's own messages would go to stderr; the callers report failures.
static void png_quiet_error(png_structp png, png_const_charp)
{
    // libpng does not allow an error handler to return; this jumps to the setjmp in the decoder
    // that owns png.
    png_longjmp(png, 1);
}

static void png_quiet_warning(png_structp, png_const_charp) {}

// Width, height and bytes per sample are those after libpng's transforms, so the caller can copy
// rows as they are.
struct GreyDecode {
    // Filled inside the setjmp frame, owned here so a jump cannot leak them.
    std::vector<uint8_t> rows;
    std::vector<png_bytep> pointers;
    int width, height, bytes_per_sample;
};

static bool decode_grey(DataFile *file, GreyDecode *decode)
{
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Reached again after any libpng error: the structs are freed here, while the caller releases
    // the vectors.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // libpng itself refuses headers wider or taller than IMAGE_MAX_SIDE.
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_set_read_fn(png, file, png_read_data);
    // open_png has already consumed the 8 signature bytes.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    int color_type = png_get_color_type(png, info);
    int bit_depth = png_get_bit_depth(png, info);
    // These steps reduce every colour type to one grey channel: palette to RGB, low-depth grey to
    // 8 bits, alpha removed and RGB converted to grey.
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // 16-bit PNG samples are big-endian; swapping on a little-endian host leaves them in host
    // order, as HeightImage expects.
    if (bit_depth == 16 && host_is_little_endian())
        png_set_swap(png);
    if (color_type & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(png);
    if (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_RGB_ALPHA ||
        color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    // Lets png_read_image merge interlaced passes into the finished rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    decode->width = (int)png_get_image_width(png, info);
    decode->height = (int)png_get_image_height(png, info);
    decode->bytes_per_sample = png_get_bit_depth(png, info) == 16 ? 2 : 1;
    size_t row_bytes = png_get_rowbytes(png, info);
    // The transformed image must be one channel with no row padding, or the flat copy in
    // read_png_grey16 would be wrong.
    if (png_get_channels(png, info) != 1 ||
        row_bytes != (size_t)decode->width * decode->bytes_per_sample) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The image data is deflated: each byte left in the file makes at most 1032.
    // A header claiming more than that is refused before anything is allocated.
    long long left = data_max_remaining(file);
    // With 1000 bytes left, at most 1,032,000 bytes of rows are accepted. A remainder above 2^40
    // is used unmultiplied, so the product cannot overflow.
    if ((long long)row_bytes * decode->height > (left > (1LL << 40) ? left : left * 1032)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    decode->rows.assign(row_bytes * decode->height, 0);
    decode->pointers.resize(decode->height);
    for (int y = 0; y < decode->height; y++)
        decode->pointers[y] = decode->rows.data() + row_bytes * y;
    png_read_image(png, decode->pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Opens a PNG and checks its signature; null (quietly) when either fails.
static DataFile *open_png(const char *name)
{
    DataFile *file = data_open(name, "rb");
    if (!file)
        return nullptr;
    png_byte signature[8];
    if (data_read(file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        data_close(file);
        return nullptr;
    }
    return file;
}

bool read_png_grey16(const char *name, HeightImage *out)
{
    DataFile *file = open_png(name);
    if (!file)
        return false;
    // Value-initialised, so the vectors start empty.
    GreyDecode decode = {};
    bool ok = decode_grey(file, &decode);
    data_close(file);
    if (!ok)
        return false;

    out->width = decode.width;
    out->height = decode.height;
    size_t count = (size_t)decode.width * decode.height;
    out->samples.resize(count);
    if (decode.bytes_per_sample == 2) {
        // Already in host order thanks to png_set_swap, so a plain copy of count samples is
        // enough.
        memcpy(out->samples.data(), decode.rows.data(), count * 2);
    } else {
        for (size_t i = 0; i < count; i++)
            out->samples[i] = (uint16_t)(decode.rows[i] * 257);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Colour images as chains

struct ChainDecode {
    // Filled inside the setjmp frame, owned here so a jump cannot leak them.
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> pointers;
    std::string text;
    int width, height, channels;
};

// Appends the values of all text chunks with no separator; keys are ignored.
static void append_text(png_structp png, png_infop info, std::string *out)
{
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; i++) {
        if (text[i].text)
            out->append(text[i].text);
    }
}

static bool decode_chain(DataFile *file, ChainDecode *decode, int max_side)
{
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // The end info is created only when the first one was, so a single test covers both failures.
    png_infop end_info = info ? png_create_info_struct(png) : nullptr;
    if (!end_info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end_info);
        return false;
    }
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_set_read_fn(png, file, png_read_data);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Refused on the header's size, before a row is decoded.
    if (!image_side_fits((int)png_get_image_width(png, info), (int)png_get_image_height(png, info),
                         max_side)) {
        png_destroy_read_struct(&png, &info, &end_info);
        return false;
    }
    append_text(png, info, &decode->text);

    int color_type = png_get_color_type(png, info);
    int bit_depth = png_get_bit_depth(png, info);
    // Four channels when the file has an alpha channel or a tRNS transparency chunk; the
    // transforms below must then produce exactly that.
    bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    decode->channels = (color_type & PNG_COLOR_MASK_ALPHA) || transparency ? 4 : 3;
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    // Reduces 16-bit samples to 8 bits.
    if (bit_depth == 16)
        png_set_scale_16(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // The returned count is above 1 only for interlaced files.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    decode->width = (int)png_get_image_width(png, info);
    decode->height = (int)png_get_image_height(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    // The transformed result is checked against the prediction: more pixels than IMAGE_MAX_PIXELS,
    // a different channel count or padded rows refuse the file.
    if ((long long)decode->width * decode->height > IMAGE_MAX_PIXELS ||
        (int)png_get_channels(png, info) != decode->channels ||
        row_bytes != (size_t)decode->width * decode->channels) {
        png_destroy_read_struct(&png, &info, &end_info);
        return false;
    }
    if (passes > 1) {
        // Every pass revisits every row, so the whole image must exist at once.
        decode->pixels.assign(row_bytes * decode->height, 0);
        decode->pointers.resize(decode->height);
        for (int y = 0; y < decode->height; y++)
            decode->pointers[y] = decode->pixels.data() + row_bytes * y;
        png_read_image(png, decode->pointers.data());
    } else {
        // Row by row, so a header promising a huge image costs only what arrives.
        for (int y = 0; y < decode->height; y++) {
            // Growing one row at a time allocates only for rows that really decode.
            decode->pixels.resize(row_bytes * (y + 1));
            png_read_row(png, decode->pixels.data() + row_bytes * y, nullptr);
        }
    }
    // Passing end_info picks up text chunks that come after the image data, appended just below.
    png_read_end(png, end_info);
    append_text(png, end_info, &decode->text);
    png_destroy_read_struct(&png, &info, &end_info);
    return true;
}

// The whole content of a side file, when there is one.
static void append_side_file(const std::string &name, std::string *out)
{
    // A missing side file leaves the text as it is.
    DataFile *file = data_open(name.c_str(), "rb");
    if (!file)
        return;
    char buffer[4096];
    size_t n;
    while ((n = data_read(file, buffer, sizeof buffer)) > 0)
        out->append(buffer, n);
    data_close(file);
}

// Hand-made levels stacked in one file: the base on top (two thirds of the file's
// height), level 1 under it at the left, levels 2, 3, … down a column at w / 2.
static bool cut_custom_levels(const ChainDecode &decode, ImageChain *out)
{
    int w = decode.width, h = decode.height, ch = decode.channels;
    // The base must be exactly two thirds of the height: 384 gives a 256 base, while 100 is
    // refused.
    if ((2 * h) % 3 != 0)
        return false;
    int base_h = 2 * h / 3;
    out->width = w;
    out->height = base_h;
    out->pixels.assign(chain_bytes(w, base_h, ch), 0);
    uint8_t *dst = out->pixels.data();
    int x = 0, y = 0, lw = w, lh = base_h;
    for (;;) {
        for (int j = 0; j < lh; j++) {
            for (int i = 0; i < lw; i++, dst += ch) {
                // Pixels that would fall outside the file stay zero from the assign above.
                if (x + i < w && y + j < h)
                    memcpy(dst, decode.pixels.data() + ((size_t)(y + j) * w + x + i) * ch, ch);
            }
        }
        if (lw == 1 && lh == 1)
            return true;
        // For 256 × 384: the base is at (0, 0), level 1 at (0, 256), level 2 at (128, 256), since
        // there is no room below, then level 3 at (128, 320) and so on down that column.
        if (y + lh < h)
            y += lh;
        else
            x += lw;
        lw = std::max(1, lw / 2);
        lh = std::max(1, lh / 2);
    }
}

bool read_png_chain(const char *name, ImageChain *out, int max_side)
{
    image_begin_read();
    DataFile *file = open_png(name);
    if (!file)
        return false;
    ChainDecode decode = {};
    bool ok = decode_chain(file, &decode, max_side);
    data_close(file);
    if (!ok)
        return false;

    // Text chunks come first, then the whole ".info" side file; the mip flags below are looked up
    // in both.
    out->info = decode.text;
    append_side_file(std::string(name) + ".info", &out->info);
    out->channels = decode.channels;
    bool max_alpha = out->info.find("[mip_max_alpha]") != std::string::npos;
    if (out->info.find("[mip_custom]") != std::string::npos) {
        if (cut_custom_levels(decode, out))
            return true;
        // After a bad height the file is treated as an ordinary image, and its whole height
        // becomes the base.
        vrak_log("Warning: Invalid height for custom MIP map in '%.950s'\n", name);
    }
    out->width = decode.width;
    out->height = decode.height;
    // The decoded rows become the base without a copy; finish_chain grows the block and builds the
    // smaller levels.
    out->pixels.swap(decode.pixels);
    finish_chain(out, max_alpha);
    return true;
}

// ---------------------------------------------------------------------------
// Writing: the one PNG encoder of the game and its tools.

struct PngSink {
    // Exactly one of file and bytes is set; bytes takes precedence in png_write_data.
    DataFile *file;     // an open file, or
    std::string *bytes; // memory
    bool failed;
};

static void png_write_data(png_structp png, png_bytep data, png_size_t length)
{
    PngSink *sink = (PngSink *)png_get_io_ptr(png);
    // A write error is only noted here and checked once encoding has finished.
    if (sink->bytes)
        sink->bytes->append((const char *)data, length);
    else if (data_write(sink->file, data, length) != length)
        sink->failed = true;
}

static void png_flush_data(png_structp png)
{
    PngSink *sink = (PngSink *)png_get_io_ptr(png);
    // Flushing applies only to files; memory needs none.
    if (sink->file && !data_flush(sink->file))
        sink->failed = true;
}

static bool png_image_valid(const PngImage &image)
{
    // Rejects anything encode_png_rows cannot describe, before libpng is set up.
    return image.pixels && image.width > 0 && image.height > 0 &&
           (image.channels == 1 || image.channels == 3 || image.channels == 4) &&
           (image.bit_depth == 8 || image.bit_depth == 16) && image.compression >= -1 &&
           image.compression <= 9;
}

static bool encode_png_rows(PngSink *sink, const PngImage &image,
                            const std::vector<png_bytep> &rows)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Reached after any libpng error; the caller's rows and sink are released by the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, png_write_data, png_flush_data);
    // 1 channel maps to grey, 3 to RGB and 4 to RGBA, the only counts png_image_valid admits.
    int color_type = image.channels == 4   ? PNG_COLOR_TYPE_RGB_ALPHA
                     : image.channels == 3 ? PNG_COLOR_TYPE_RGB
                                           : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, image.width, image.height, image.bit_depth, color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Declared outside the if so it is still alive when png_write_info writes the chunk.
    png_text chunk{};
    if (!image.text.empty()) {
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = (png_charp) "Comment";
        chunk.text = (png_charp)image.text.c_str();
        png_set_text(png, info, &chunk, 1);
    }
    // -1 leaves libpng's default level in place.
    if (image.compression >= 0)
        png_set_compression_level(png, image.compression);
    png_write_info(png, info);
    // The format stores 16-bit samples big-endian; libpng swaps its own copy of
    // each row, so the caller's samples stay untouched.
    if (image.bit_depth == 16 && host_is_little_endian())
        png_set_swap(png);
    png_write_image(png, (png_bytepp)rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A sink failure during writing surfaces here even though libpng finished normally.
    return !sink->failed;
}

static bool encode_png_to(PngSink *sink, const PngImage &image)
{
    if (!png_image_valid(image))
        return false;
    // Bytes per row with no padding: 640-wide 8-bit RGB is 1920 bytes, and 16-bit grey is twice
    // the width.
    size_t row_bytes = (size_t)image.width * image.channels * (image.bit_depth / 8);
    std::vector<png_bytep> rows(image.height);
    for (int i = 0; i < image.height; i++) {
        // For bottom-up images the first file row comes from the last buffer row, so the PNG
        // always runs top to bottom.
        int from = image.bottom_up ? image.height - 1 - i : i;
        rows[i] = (png_bytep)image.pixels + (size_t)from * row_bytes;
    }
    return encode_png_rows(sink, image, rows);
}

bool encode_png(const PngImage &image, DataFile *out)
{
    PngSink sink = {out, nullptr, false};
    // A null file fails before any encoding is attempted.
    return out && encode_png_to(&sink, image);
}

bool encode_png(const PngImage &image, std::string *bytes)
{
    if (!bytes)
        return false;
    // Cleared first, so after a failure only partial output of this call can remain.
    bytes->clear();
    PngSink sink = {nullptr, bytes, false};
    return encode_png_to(&sink, image);
}

bool write_png(const char *name, const PngImage &image)
{
    // Validated before data_replace is called, so a bad image never starts a replacement.
    if (!name || !png_image_valid(image))
        return false;
    return data_replace(name, [&](DataFile *out) { return encode_png(image, out); });
}

bool write_png_rgb(const char *name, const unsigned char *pixels, int width, int height)
{
    PngImage image;
    // The other fields keep the defaults of 3 channels, 8 bits and libpng's compression level.
    image.pixels = pixels;
    image.width = width;
    image.height = height;
    image.bottom_up = true;
    return write_png(name, image);
}

// 16-bit grey, rows top to bottom, samples in host order; encode_png_rows swaps them to big-endian
// for the file.
static PngImage grey16_image(const uint16_t *samples, int width, int height)
{
    PngImage image;
    image.pixels = samples;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.bit_depth = 16;
    return image;
}

bool encode_png_grey16(DataFile *out, const uint16_t *samples, int width, int height)
{
    return encode_png(grey16_image(samples, width, height), out);
}

bool write_png_grey16(const char *name, const uint16_t *samples, int width, int height)
{
    return write_png(name, grey16_image(samples, width, height));
}
