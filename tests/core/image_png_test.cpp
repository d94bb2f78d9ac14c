// The PNG chain reader: agreement with ImageMagick and netpbm on files they wrote
// (and on the PPM/PGM forms they write), text chunks and ".info" side files,
// hand-made mipmap levels, and damaged files.
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <random>

#include "core/datafile.h"
#include "core/image.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace
{

// The outside tools are called by their Debian paths: an earlier "convert" on the
// PATH may be something else.
const char *const MAGICK = "/usr/bin/convert-im6.q16";
const char *const PLAIN_PNM = "/usr/bin/pnmtoplainpnm";

// The odd, unequal sides make row and column mix-ups visible. At 2 bits a pixel, a row of 13 is 26
// bits, which does not fill whole bytes.
const int W = 13, H = 7;

// Colours, greys and alpha steps, with binary alpha on the left half so that a
// palette with a transparency chunk can hold it exactly.
std::vector<uint8_t> source_pixels()
{
    // A fixed seed gives the same source, and so the same tool outputs, on every run.
    std::mt19937 rng(17);
    std::vector<uint8_t> p((size_t)W * H * 4);
    for (int i = 0; i < W * H; i++) {
        for (int c = 0; c < 3; c++)
            p[i * 4 + c] = (uint8_t)(rng() % 8 * 36);
        // In the left six columns (W / 2 is 6), alpha is 0 when the pixel index is divisible by 3
        // and 255 otherwise; the other columns get random alpha.
        p[i * 4 + 3] = (uint8_t)(i % W < W / 2 ? (i % 3 ? 255 : 0) : rng() % 256);
    }
    return p;
}

// Builds a PNG chunk: a four-byte big-endian payload length, the four-letter type, the payload,
// then a big-endian CRC-32 taken over the type and payload but not the length.
std::string chunk(const char *type, const std::string &payload)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; i++)
        out[i] = (char)(payload.size() >> (24 - 8 * i));
    std::string body = std::string(type) + payload;
    uLong crc = crc32(0, (const Bytef *)body.data(), (uInt)body.size());
    out += body;
    for (int i = 0; i < 4; i++)
        out.push_back((char)(crc >> (24 - 8 * i)));
    return out;
}

class ImagePngTest : public TempHomeTest
{
  protected:
    // Runs a tool and returns its standard output. A nonzero status fails the test and reports the
    // tool's error text, but the output is still returned.
    std::string run(const char *tool, const std::vector<std::string> &args)
    {
        ProcessResult r = run_process(tool, args, {});
        EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
        return r.out;
    }

    // Our decode as RGBA (alpha 255 for three-channel results), base level only.
    std::vector<uint8_t> ours(const std::string &path, int *channels)
    {
        ImageChain image;
        DataFile *f = data_open(path.c_str(), "rb");
        if (!f)
            return {};
        char magic[16];
        bool ok = read_image_magic(f, magic);
        // Grey netpbm forms (P2, P5) go through read_pgm, which parses the magic itself, so the
        // file is reopened because read_image_magic has already consumed it.
        if (ok && magic[0] == 'P' && (magic[1] == '2' || magic[1] == '5')) {
            data_close(f);
            f = data_open(path.c_str(), "rb");
            GreyImage grey;
            ok = read_pgm(f, &grey);
            data_close(f);
            image.width = grey.width;
            image.height = grey.height;
            // Grey samples are widened to three equal channels, so they compare against the tool's
            // RGBA output the same way colour images do.
            image.channels = 3;
            for (uint8_t v : grey.pixels)
                image.pixels.insert(image.pixels.end(), {v, v, v});
        } else {
            ok = ok && read_image_stream(f, magic, path.c_str(), 4, &image);
        }
        EXPECT_TRUE(ok) << path;
        *channels = image.channels;
        std::vector<uint8_t> rgba;
        // Only the first width times height pixels, the base level, are converted, with 255 added
        // as alpha when there are three channels. Nothing is returned if reading failed.
        for (int i = 0; ok && i < image.width * image.height; i++) {
            const uint8_t *p = &image.pixels[(size_t)i * image.channels];
            rgba.insert(rgba.end(), {p[0], p[1], p[2], image.channels == 4 ? p[3] : (uint8_t)255});
        }
        return rgba;
    }
};

} // namespace

TEST_F(ImagePngTest, ReadersAgreeWithOutsideTools)
{
    if (access(MAGICK, X_OK) != 0 || access(PLAIN_PNM, X_OK) != 0)
        GTEST_SKIP() << "imagemagick and netpbm are installed by scripts/setup";
    std::vector<uint8_t> src = source_pixels();
    std::string source = data + "source.png";
    ASSERT_TRUE(
        write_png(source.c_str(), {.pixels = src.data(), .width = W, .height = H, .channels = 4}));

    struct Case {
        const char *name;
        std::vector<std::string> args; // between the source and the output
        const char *output;
        int colour_type, bit_depth; // as written, -1 for netpbm forms
    };
    const Case cases[] = {
        {"rgba 8", {}, "PNG32:%s", 6, 8},
        {"rgb 8", {"-alpha", "off"}, "PNG24:%s", 2, 8},
        {"rgba 16", {}, "PNG64:%s", 6, 16},
        {"rgb 16", {"-alpha", "off"}, "PNG48:%s", 2, 16},
        {"palette", {"-alpha", "off"}, "PNG8:%s", 3, 8},
        {"grey 8",
         {"-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-define",
          "png:bit-depth=8"},
         "PNG:%s",
         0,
         8},
        {"grey 16",
         {"-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-define",
          "png:bit-depth=16"},
         "PNG:%s",
         0,
         16},
        {"grey 2",
         {"-alpha", "off", "-colorspace", "Gray", "-depth", "2", "-define", "png:color-type=0",
          "-define", "png:bit-depth=2"},
         "PNG:%s",
         0,
         2},
        {"grey alpha", {"-colorspace", "Gray", "-define", "png:color-type=4"}, "PNG:%s", 4, 8},
        {"interlaced", {"-interlace", "PNG"}, "PNG32:%s", 6, 8},
        {"raw ppm", {"-alpha", "off"}, "ppm:%s", -1, 0},
        {"raw ppm 16", {"-alpha", "off", "-depth", "16"}, "ppm:%s", -1, 0},
        {"raw pgm", {"-alpha", "off", "-colorspace", "Gray"}, "pgm:%s", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = data + "out";
        std::vector<std::string> args = {source};
        args.insert(args.end(), c.args.begin(), c.args.end());
        char target[512];
        // The output pattern puts the tool's format prefix before the path, for example PNG32:
        // followed by the path, and that prefix picks the colour type and depth written.
        snprintf(target, sizeof target, c.output, out.c_str());
        args.push_back(target);
        run(MAGICK, args);
        std::string bytes = read_file(out);
        if (c.colour_type >= 0) {
            ASSERT_GT(bytes.size(), 26u);
            // Bytes 24 and 25 are IHDR's bit depth and colour type: 8 signature bytes, then 4 of
            // length, 4 of type, and 4 each for width and height. The check makes sure the tool
            // wrote the form the case names.
            EXPECT_EQ((uint8_t)bytes[25], c.colour_type);
            EXPECT_EQ((uint8_t)bytes[24], c.bit_depth);
        }
        // The tool's own decode to 8-bit RGBA on standard output is the reference, so 16-bit and
        // low-depth files must come out of our reader reduced or widened exactly as the tool does
        // it.
        std::string want = run(MAGICK, {out, "-depth", "8", "rgba:-"});
        int channels = 0;
        std::vector<uint8_t> got = ours(out, &channels);
        EXPECT_EQ(std::string(got.begin(), got.end()), want);

        // netpbm's plain (text) form of the same PPM or PGM.
        if (c.colour_type < 0) {
            // The plain form is written as its own file, and it must decode to the same RGBA as
            // the raw form.
            ASSERT_TRUE(write_bytes(out + ".plain", run(PLAIN_PNM, {out})));
            got = ours(out + ".plain", &channels);
            EXPECT_EQ(std::string(got.begin(), got.end()), want) << "plain form";
        }
    }
}

TEST_F(ImagePngTest, TextChunksSideFileAndMipOptions)
{
    // Two opaque white pixels over two transparent ones, with text before the
    // image data and after it, and a side file.
    const uint8_t rgba[16] = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(write_png((data + "t.png").c_str(), {.pixels = rgba,
                                                     .width = 2,
                                                     .height = 2,
                                                     .channels = 4,
                                                     .text = "[mip_max_alpha] before "}));
    std::string png = read_file(data + "t.png");
    // The last 12 bytes are the IEND chunk (zero length, type and CRC), so inserting at that point
    // puts the new text chunk after the image data.
    size_t iend = png.size() - 12;
    // A tEXt payload is a keyword, a zero byte, then the text.
    png.insert(iend, chunk("tEXt", std::string("Comment") + '\0' + "after "));
    ASSERT_TRUE(write_bytes(data + "t.png", png));
    ASSERT_TRUE(write_bytes(data + "t.png.info", "[compress]\n"));

    ImageChain image;
    ASSERT_TRUE(read_png_chain("@t.png", &image));
    // The info joins the text from before the image data, the text after it and the side file, in
    // that order, with nothing added between them.
    EXPECT_EQ(image.info, "[mip_max_alpha] before after [compress]\n");
    EXPECT_EQ(image.channels, 4);
    ASSERT_EQ(image.pixels.size(), chain_bytes(2, 2, 4));
    EXPECT_EQ(image.pixels[19], 255); // max-alpha: the 1x1 level stays opaque

    // Hand-made levels: 64x48 holds a 64x32 base, level 1 at (0, 32), level 2 at
    // (32, 32), then down the column at 32.
    std::vector<uint8_t> file(64 * 48 * 3);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            file[(y * 64 + x) * 3] = (uint8_t)(y < 32 ? 1 : x < 32 ? 2 : 3 + (y - 32) / 8);
    ASSERT_TRUE(write_png(
        (data + "m.png").c_str(),
        {.pixels = file.data(), .width = 64, .height = 48, .channels = 3, .text = "[mip_custom]"}));
    ASSERT_TRUE(read_png_chain("@m.png", &image));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 32);
    ASSERT_EQ(image.pixels.size(), chain_bytes(64, 32, 3));
    // Level offsets in the chain: 64x32, then 32x16, then 16x8, at three bytes a pixel.
    size_t level1 = 64 * 32 * 3, level2 = level1 + 32 * 16 * 3, level3 = level2 + 16 * 8 * 3;
    EXPECT_EQ(image.pixels[0], 1);
    EXPECT_EQ(image.pixels[level1], 2);
    EXPECT_EQ(image.pixels[level2], 3);
    EXPECT_EQ(image.pixels[level3], 4);

    // A height that cannot hold the levels: a warning, the whole file as the base.
    ASSERT_TRUE(write_png(
        (data + "bad.png").c_str(),
        {.pixels = file.data(), .width = 64, .height = 47, .channels = 3, .text = "[mip_custom]"}));
    LogCapture log;
    ASSERT_TRUE(read_png_chain("@bad.png", &image));
    EXPECT_EQ(image.height, 47);
    EXPECT_TRUE(log.contains("Warning: Invalid height for custom MIP map in '@bad.png'"));
}

TEST_F(ImagePngTest, DamagedFilesFailWithoutReadingPastThem)
{
    const std::vector<uint8_t> pixels(8 * 8 * 4, 77);
    ASSERT_TRUE(write_png((data + "ok.png").c_str(),
                          {.pixels = pixels.data(), .width = 8, .height = 8, .channels = 4}));
    std::string good = read_file(data + "ok.png");
    ImageChain image;
    // Cuts that lose only part of the final 12-byte IEND chunk are left out of the loop.
    for (size_t n = 0; n < good.size() - 12; n++) {
        ASSERT_TRUE(write_bytes(data + "cut.png", good.substr(0, n)));
        EXPECT_FALSE(read_png_chain("@cut.png", &image)) << "cut at " << n;
    }

    // IHDR sizes rewritten (with a correct checksum): none, absurd, overflowing.
    auto with_size = [&](uint32_t w, uint32_t h) {
        // IHDR's 13 data bytes start at offset 16, after the 8-byte signature and the chunk's
        // length and type.
        std::string ihdr = good.substr(16, 13);
        for (int i = 0; i < 4; i++) {
            ihdr[i] = (char)(w >> (24 - 8 * i));
            ihdr[4 + i] = (char)(h >> (24 - 8 * i));
        }
        // The original IHDR chunk covers bytes 8 to 32 (4 length, 4 type, 13 data, 4 CRC), so the
        // rest of the file resumes at 33, after the rebuilt chunk with its matching CRC.
        return good.substr(0, 8) + chunk("IHDR", ihdr) + good.substr(33);
    };
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {0, 0}, {65536, 65536}, {0x7fffffff, 2}, {16384, 16384}, {8, 9}};
    for (auto [w, h] : sizes) {
        ASSERT_TRUE(write_bytes(data + "size.png", with_size(w, h)));
        EXPECT_FALSE(read_png_chain("@size.png", &image)) << w << "x" << h;
    }

    std::string corrupt = good;
    size_t idat = corrupt.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // idat + 4 is the first data byte, so this flips bits two bytes into the compressed data.
    corrupt[idat + 6] ^= 0x55; // the checksum no longer matches
    ASSERT_TRUE(write_bytes(data + "crc.png", corrupt));
    EXPECT_FALSE(read_png_chain("@crc.png", &image));
    corrupt = good;
    corrupt[12] = 'X'; // an unknown critical chunk in IHDR's place
    ASSERT_TRUE(write_bytes(data + "type.png", corrupt));
    EXPECT_FALSE(read_png_chain("@type.png", &image));
    // A signature that differs from the standard one in a single byte.
    ASSERT_TRUE(write_bytes(data + "sig.png", "\x89PNG\r\n\x1b\n" + good.substr(8)));
    EXPECT_FALSE(read_png_chain("@sig.png", &image));
    EXPECT_FALSE(read_png_chain("@missing.png", &image));
    // The untouched file still reads, so the failures above come from the damage and not from the
    // writer.
    EXPECT_TRUE(read_png_chain("@ok.png", &image));
}
