// Mipmap chains, power-of-two resampling, detail reduction and the V6/V7 images,
// read back from what the tools' writer makes.
#include <cstring>
#include <random>

#include "core/datafile.h"
#include "core/image.h"
#include "tests/support/temp_home.h"
#include "tools/imagewrite.h"

namespace
{

// Adds one helper to the temporary-home fixture: it turns raw V6/V7 bytes into a decoded chain, so
// tests can feed the reader hand-made or cut-short byte strings.
class ImageChainTest : public TempHomeTest
{
  protected:
    // Reads bytes written to a loose file with the reader that suits its magic.
    bool read_v6v7_bytes(const std::string &bytes, int channels, ImageChain *image)
    {
        // Every call writes to the same file name, overwriting the bytes written before, so each
        // call in a loop sees only its own input.
        std::string path = data + "img";
        EXPECT_TRUE(write_bytes(path, bytes));
        DataFile *f = data_open(path.c_str(), "rb");
        // A failed open returns false instead of asserting, so a caller looping over cut inputs
        // counts it as one more rejected file.
        if (!f)
            return false;
        char magic[16];
        // The magic is read first and passed to read_v6v7; if reading it fails, the pixel reader
        // is skipped by short-circuit. The file is closed on both paths before the result is
        // returned.
        bool ok = read_image_magic(f, magic) && read_v6v7(f, magic, channels, image);
        data_close(f);
        return ok;
    }
};

// Builds a chain from a base level only. finish_chain appends the smaller levels after the given
// pixels, and false is the flag that the averaging test shows leaves the 1x1 level's alpha
// averaged rather than kept full.
ImageChain base_image(int w, int h, int channels, const std::vector<uint8_t> &pixels)
{
    ImageChain image;
    image.width = w;
    image.height = h;
    image.channels = channels;
    image.pixels = pixels;
    finish_chain(&image, false);
    return image;
}

// Fills n bytes from a Mersenne Twister seeded with seed, keeping the low byte of each draw, so a
// given seed always gives the same bytes and a failure can be repeated.
std::vector<uint8_t> random_pixels(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v)
        b = (uint8_t)rng();
    return v;
}

} // namespace

TEST(ImageChain, LevelSizes)
{
    struct Case {
        int w, h, levels;
        size_t bytes_rgb;
    };
    // Each level halves both sides, floored and never below 1, until 1x1. For example, 5x3 goes to
    // 2x1 (5/2, 3/2) and then 1x1, which is three levels of 15 + 2 + 1 pixels; 1x8 keeps width 1
    // while its height goes 8, 4, 2, 1.
    const Case cases[] = {
        {1, 1, 1, 3},
        {4, 1, 3, (4 + 2 + 1) * 3},
        {4, 4, 3, (16 + 4 + 1) * 3},
        {5, 3, 3, (15 + 2 + 1) * 3}, // 5x3, 2x1, 1x1
        {1, 8, 4, (8 + 4 + 2 + 1) * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(chain_levels(c.w, c.h), c.levels);
        // chain_bytes is the sum of every level's pixel count, times the channel count.
        EXPECT_EQ(chain_bytes(c.w, c.h, 3), c.bytes_rgb);
    }
}

TEST(ImageChain, AveragingWeightsColourByAlpha)
{
    // Two opaque white pixels over two transparent black ones: the colour stays
    // white, only the alpha halves (or stays full with max-alpha).
    std::vector<uint8_t> block = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    ImageChain image = base_image(2, 2, 4, block);
    // Bytes 16 to 19 are the 1x1 level. The transparent pixels add no colour, so the colour stays
    // 255. The alpha is the floored mean (255 + 255 + 0 + 0) / 4 = 127.
    EXPECT_EQ(std::vector<uint8_t>(image.pixels.begin() + 16, image.pixels.end()),
              (std::vector<uint8_t>{255, 255, 255, 127}));
    // Cutting back to the 16 base bytes and finishing again with the max-alpha flag rebuilds the
    // levels from the base; byte 19 is then the 1x1 alpha.
    image.pixels.resize(16);
    finish_chain(&image, true);
    EXPECT_EQ(image.pixels[19], 255);

    // Plain averages: RGB blocks, and pairs in a one-pixel-high image.
    ImageChain rgb = base_image(2, 2, 3, {0, 0, 0, 10, 20, 30, 20, 40, 60, 30, 60, 90});
    // Each channel is the floored mean of the four pixels: (0 + 10 + 20 + 30) / 4 = 15, then 30
    // and 45.
    EXPECT_EQ(std::vector<uint8_t>(rgb.pixels.begin() + 12, rgb.pixels.end()),
              (std::vector<uint8_t>{15, 30, 45}));
    ImageChain row = base_image(4, 1, 3, {0, 0, 0, 3, 3, 3, 10, 10, 10, 20, 20, 20});
    // Pairs are floored: (0 + 3) / 2 = 1 and (10 + 20) / 2 = 15. The 1x1 value 8 equals (1 + 15) /
    // 2.
    EXPECT_EQ(std::vector<uint8_t>(row.pixels.begin() + 12, row.pixels.end()),
              (std::vector<uint8_t>{1, 1, 1, 15, 15, 15, 8, 8, 8}));
    // Fully transparent blocks average plainly too.
    ImageChain clear = base_image(1, 2, 4, {200, 0, 0, 0, 0, 0, 100, 0});
    // With zero total alpha there is no weight to divide by, so the unweighted mean is expected:
    // (200 + 0) / 2 = 100 and (0 + 100) / 2 = 50.
    EXPECT_EQ(std::vector<uint8_t>(clear.pixels.begin() + 8, clear.pixels.end()),
              (std::vector<uint8_t>{100, 0, 50, 0}));
}

TEST(ImageChain, PowerOfTwoAndDetail)
{
    std::vector<uint8_t> pixels(300 * 200 * 3);
    // Red holds x (wrapping past 255 through the cast) and green holds y, so a resampled pixel's
    // source position can be read from its colour.
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 300; x++)
            for (int c = 0; c < 3; c++)
                pixels[(y * 300 + x) * 3 + c] = (uint8_t)(c == 0 ? x : c == 1 ? y : 7);
    ImageChain image = base_image(300, 200, 3, pixels);
    ImageChain pot;
    make_power_of_two(image, &pot);
    // Each side goes up to the next power of two: 300 to 512 and 200 to 256.
    EXPECT_EQ(pot.width, 512);
    EXPECT_EQ(pot.height, 256);
    EXPECT_EQ(pot.pixels.size(), chain_bytes(512, 256, 3));
    // Nearest neighbour: new pixel (i, j) is old pixel (i*w/W, j*h/H).
    const uint8_t *p = &pot.pixels[(100 * 512 + 511) * 3];
    // Worked out: 511 * 300 / 512 = 299 in integer arithmetic, taken through the same byte cast
    // the source used; green is 100 * 200 / 256 = 78.
    EXPECT_EQ(p[0], (uint8_t)(511 * 300 / 512));
    EXPECT_EQ(p[1], 100 * 200 / 256);

    // Three levels asked for, one dropped: 256 is not above 128 in height.
    size_t level1 = (size_t)512 * 256 * 3;
    // Keeps the start of the old second level, so the test can check that dropping a level moves
    // the existing smaller levels up instead of resampling them.
    std::vector<uint8_t> second(pot.pixels.begin() + level1, pot.pixels.begin() + level1 + 16);
    reduce_detail(&pot, 3);
    EXPECT_EQ(pot.width, 256);
    EXPECT_EQ(pot.height, 128);
    EXPECT_EQ(pot.pixels.size(), chain_bytes(256, 128, 3));
    EXPECT_EQ(std::vector<uint8_t>(pot.pixels.begin(), pot.pixels.begin() + 16), second);

    ImageChain small = base_image(128, 1024, 3, std::vector<uint8_t>(128 * 1024 * 3, 9));
    reduce_detail(&small, 4);
    EXPECT_EQ(small.width, 128);
    EXPECT_EQ(small.height, 1024);
}

TEST_F(ImageChainTest, V6ResidualsOfOneColourAndClampedPredictor)
{
    std::vector<uint8_t> flat(4 * 3 * 3);
    for (size_t i = 0; i < flat.size(); i += 3)
        memcpy(&flat[i], "\x10\x80\xf0", 3);
    std::string bytes = encode_v6v7(flat.data(), 4, 3, 3);
    // The encoded body is exactly as long as the pixels and comes after the text header, so it is
    // cut from the end by size.
    std::string body = bytes.substr(bytes.size() - flat.size());
    // The first pixel has no neighbours and is stored raw. Every later pixel equals its
    // prediction, so each residual is zero.
    EXPECT_EQ(body.substr(0, 3), "\x10\x80\xf0");
    EXPECT_EQ(body.substr(3), std::string(flat.size() - 3, '\0'));

    // (1, 0) and (0, 1) are 100 + 100; at (1, 1) up 200 + left 200 - up-left 100 =
    // 300 is clamped to 255, and 255 + 10 wraps to 9.
    std::string clamped =
        std::string("V6 2 2\n") + "\x64\x64\x64" + "\x64\x64\x64" + "\x64\x64\x64" + "\x0a\x0a\x0a";
    ImageChain image;
    ASSERT_TRUE(read_v6v7_bytes(clamped, 3, &image));
    EXPECT_EQ(image.pixels[3], 200); // (1, 0)
    EXPECT_EQ(image.pixels[6], 200); // (0, 1)
    EXPECT_EQ(image.pixels[9], 9);   // (1, 1)
}

TEST_F(ImageChainTest, V6AndV7RoundTrip)
{
    struct Case {
        int w, h, channels, read_as;
    };
    // The cases cover a single pixel, odd sizes and both channel mismatches: four written and read
    // as three drops alpha, while three written and read as four fills alpha.
    const Case cases[] = {{1, 1, 3, 3}, {17, 5, 3, 3}, {8, 8, 4, 4}, {13, 7, 4, 3}, {3, 9, 3, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " " << c.channels << "->" << c.read_as);
        // The seed differs for each case, so no two cases share pixel data.
        std::vector<uint8_t> pixels = random_pixels((size_t)c.w * c.h * c.channels, c.w * 31 + c.h);
        ASSERT_TRUE(write_v6v7_file(data + "img", pixels.data(), c.w, c.h, c.channels));
        DataFile *f = data_open((data + "img").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char magic[16];
        ImageChain image;
        ASSERT_TRUE(read_image_magic(f, magic) && read_v6v7(f, magic, c.read_as, &image));
        data_close(f);
        ASSERT_EQ(image.width, c.w);
        ASSERT_EQ(image.height, c.h);
        // The reader builds the smaller levels too, so the size is the whole chain's; only the
        // base level is compared below.
        ASSERT_EQ(image.pixels.size(), chain_bytes(c.w, c.h, c.read_as));
        for (int i = 0; i < c.w * c.h; i++) {
            for (int k = 0; k < c.read_as; k++) {
                // Channels beyond those written are expected to read as 255.
                int want = k < c.channels ? pixels[i * c.channels + k] : 255;
                ASSERT_EQ(image.pixels[i * c.read_as + k], want) << "pixel " << i;
            }
        }
    }
}

TEST_F(ImageChainTest, BadV6V7AndMagic)
{
    std::vector<uint8_t> pixels = random_pixels(6 * 4 * 4, 5);
    std::string whole = encode_v6v7(pixels.data(), 6, 4, 4);
    ImageChain image;
    // Every proper prefix of a valid file, the empty one included, must be refused; only the whole
    // file reads.
    for (size_t n = 0; n < whole.size(); n++)
        EXPECT_FALSE(read_v6v7_bytes(whole.substr(0, n), 4, &image)) << "cut at " << n;
    EXPECT_TRUE(read_v6v7_bytes(whole, 4, &image));

    // Zero, negative, non-numeric, missing and very large dimensions, each followed by a few bytes
    // of body; every one of them must fail.
    const char *const headers[] = {"V7 0 0\n",         "V7 65536 65536\n", "V6 -3 2\n",
                                   "V6 16384 16384\n", "V6 2 x\n",         "V6 # no size",
                                   "V7 40000 1\n"};
    for (const char *h : headers)
        EXPECT_FALSE(read_v6v7_bytes(std::string(h) + "abcdefgh", 4, &image)) << h;

    // read_image_by_magic knows P3/P6 and V6/V7 only.
    for (const char *text : {"P5 1 1 255 x", "V8 1 1 abc", "PNG", ""}) {
        ASSERT_TRUE(write_bytes(data + "img", text));
        DataFile *f = data_open((data + "img").c_str(), "rb");
        EXPECT_FALSE(read_image_by_magic(f, &image)) << text;
        data_close(f);
    }
    ASSERT_TRUE(write_bytes(data + "img", std::string("V7 1 1\n") + "\x01\x02\x03\x04"));
    DataFile *f = data_open((data + "img").c_str(), "rb");
    ASSERT_TRUE(read_image_by_magic(f, &image));
    data_close(f);
    EXPECT_EQ(image.channels, 3);
    // A 1x1 chain has one level, so its pixels are just the first three bytes; three channels are
    // expected from this four-byte V7 file.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{1, 2, 3}));
}
