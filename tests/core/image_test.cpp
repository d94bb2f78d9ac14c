// The pixel readers and writers: netpbm headers, scaling, truncation, and PNG
// round trips through the data-file layer.
#include <cstring>

#include "core/datafile.h"
#include "core/image.h"
#include "tests/support/temp_home.h"

namespace
{

class ImageTest : public TempHomeTest
{
  protected:
    // Writes the bytes to one fixed file and opens it for reading. The caller must close it, and
    // each call overwrites the previous bytes.
    DataFile *open_bytes(const std::string &bytes)
    {
        std::string path = data + "img";
        EXPECT_TRUE(write_bytes(path, bytes));
        return data_open(path.c_str(), "rb");
    }
};

} // namespace

TEST_F(ImageTest, PpmAndPgmForms)
{
    struct Case {
        const char *name;
        std::string bytes;
        bool grey;
        bool ok;
        std::vector<uint8_t> pixels; // expected on success
        const char *error;           // expected on failure
    };
    // Samples scale by 255 over the stated maximum: with maximum 15, 15 gives 255 and 7 gives 7 *
    // 255 / 15 = 119. A text sample above the maximum, such as 300 against 255, reads as 255.
    // Comments may appear between any header tokens and even between text samples.
    const Case cases[] = {
        {"raw ppm",
         "P6 # c\n#x\n2 1 255\n" + std::string("\x01\x02\x03\xff\x00\x80", 6),
         false,
         true,
         {1, 2, 3, 255, 0, 128},
         ""},
        {"text ppm, maximum 15",
         "P3\n1 1\n# comment\n15\n15 7 # between\n 0",
         false,
         true,
         {255, 119, 0},
         ""},
        {"text pgm", "P2 2 1 255 9 300", true, true, {9, 255}, ""},
        {"raw pgm", std::string("P5\n1 2\n255\n") + "\x05\x06", true, true, {5, 6}, ""},
        {"negative size", "P6 -1 2 255 ", false, false, {}, "Can't get PPM dimensions"},
        {"zero maximum", "P6 1 1 0 abc", false, false, {}, "Can't get PPM dimensions"},
        {"missing number", "P6 1 x", false, false, {}, "Can't get PPM dimensions"},
        {"huge size", "P6 100000 100000 255 ", false, false, {}, "Can't get PPM dimensions"},
        {"wrong magic", "P4 1 1 255 ", false, false, {}, "Can't parse PPM header"},
        {"short raw", "P6 2 2 255 abc", false, false, {}, "Short PPM pixel data"},
        {"short text", "P3 1 1 255 1 2", false, false, {}, "Short PPM pixel data"},
        {"pgm magic", "P6 1 1 255 a", true, false, {}, "Can't parse PGM header"},
        {"pgm size", "P5 1 -4 255 a", true, false, {}, "Can't get PGM dimensions"},
        {"empty pgm", "", true, false, {}, "Can't parse PGM header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataFile *f = open_bytes(c.bytes);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> got;
        bool ok;
        if (c.grey) {
            GreyImage image;
            ok = read_pgm(f, &image);
            got = image.pixels;
        } else {
            // read_ppm takes a magic that has already been read, so the caller reads it first;
            // read_pgm above reads its own.
            char magic[16];
            ok = read_image_magic(f, magic);
            ImageChain image;
            ok = ok && read_ppm(f, magic, &image);
            if (ok) {
                EXPECT_EQ(image.channels, 3);
                EXPECT_EQ(image.pixels.size(),
                          chain_bytes(image.width, image.height, image.channels));
                // read_ppm returns a whole chain; cutting it to the base level lets it be compared
                // with the expected pixels.
                image.pixels.resize((size_t)image.width * image.height * 3);
            }
            got = image.pixels;
        }
        data_close(f);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(got, c.pixels);
        } else {
            // On failure the reader leaves a message in image_error_text, and each case checks
            // that message word for word.
            EXPECT_STREQ(image_error_text(), c.error);
        }
    }
}

TEST_F(ImageTest, Grey16RoundTripAndEightBitWidening)
{
    // The samples include both extremes and values whose two bytes differ, so a byte-order mistake
    // changes the result.
    const uint16_t samples[6] = {0, 1, 0x1234, 0xfedc, 65535, 256};
    ASSERT_TRUE(write_png_grey16("@h.png", samples, 3, 2));
    // No .part file may be left beside the finished file.
    EXPECT_FALSE(file_exists(home + "h.png.part"));
    HeightImage image;
    ASSERT_TRUE(read_png_grey16("@h.png", &image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.samples, std::vector<uint16_t>(samples, samples + 6));

    // An 8-bit RGB file reads as grey with each byte repeated.
    const uint8_t rgb[6] = {10, 10, 10, 200, 200, 200}; // bottom row first
    ASSERT_TRUE(write_png_rgb("@c.png", rgb, 1, 2));
    ASSERT_TRUE(read_png_grey16("@c.png", &image));
    // Each 8-bit value v widens to v * 257, which maps 255 to 65535. Rows come back top first, so
    // the row written last is read first: 200 * 257, then 10 * 257.
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{200 * 257, 10 * 257}));

    // Not a PNG, or a PNG cut short: failure, no crash.
    ASSERT_TRUE(write_bytes(home + "bad.png", "\x89PNG\r\n\x1a\nxx"));
    EXPECT_FALSE(read_png_grey16("@bad.png", &image));
    std::string whole = read_data("@h.png");
    for (size_t n = 0; n < whole.size(); n++) {
        ASSERT_TRUE(write_bytes(home + "cut.png", whole.substr(0, n)));
        EXPECT_FALSE(read_png_grey16("@cut.png", &image)) << n;
    }
    EXPECT_FALSE(read_png_grey16("@missing.png", &image));
    // A zero width is refused.
    EXPECT_FALSE(write_png_grey16("@z.png", samples, 0, 2));
}

TEST_F(ImageTest, PngWriterShapesAndRefusals)
{
    // Two rows of two pixels, top row first unless bottom_up; read back as the game
    // reads textures (RGB or RGBA, rows top first).
    const uint8_t rgba[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t rgb[12] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15};
    const uint8_t grey[4] = {0, 85, 170, 255};
    struct Case {
        const char *name;
        PngImage image;
        int channels;                 // as the chain reader gives them
        std::vector<uint8_t> top_row; // first row of the chain's base level
    };
    // With bottom_up, the first row given is the bottom one, so the chain's top row is the second
    // row of the input. One grey channel reads back as three equal channels.
    const Case cases[] = {
        {"rgb", {.pixels = rgb, .width = 2, .height = 2}, 3, {1, 2, 3, 5, 6, 7}},
        {"rgba",
         {.pixels = rgba, .width = 2, .height = 2, .channels = 4},
         4,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"bottom up",
         {.pixels = rgb, .width = 2, .height = 2, .bottom_up = true},
         3,
         {9, 10, 11, 13, 14, 15}},
        {"grey",
         {.pixels = grey, .width = 2, .height = 2, .channels = 1},
         3,
         {0, 0, 0, 85, 85, 85}},
        {"best compression with text",
         {.pixels = rgb, .width = 2, .height = 2, .text = "[mip_max_alpha] x", .compression = 9},
         3,
         {1, 2, 3, 5, 6, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_png("@w.png", c.image));
        EXPECT_FALSE(file_exists(home + "w.png.part"));
        ImageChain chain;
        ASSERT_TRUE(read_png_chain("@w.png", &chain));
        EXPECT_EQ(chain.width, 2);
        EXPECT_EQ(chain.height, 2);
        EXPECT_EQ(chain.channels, c.channels);
        std::vector<uint8_t> top(chain.pixels.begin(), chain.pixels.begin() + 2 * c.channels);
        EXPECT_EQ(top, c.top_row);
        // The chain's info must equal the text the writer was given.
        EXPECT_EQ(chain.info, c.image.text);
        // The same image into memory gives the file's bytes.
        std::string bytes;
        // encode_png must produce exactly the bytes that write_png put in the file.
        ASSERT_TRUE(encode_png(c.image, &bytes));
        EXPECT_EQ(bytes, read_data("@w.png"));
    }

    // What the writer cannot write is refused before anything is touched: the old
    // file stays and no part file is left.
    const PngImage refused[] = {
        {.pixels = nullptr, .width = 2, .height = 2},
        {.pixels = rgb, .width = 0, .height = 2},
        {.pixels = rgb, .width = 2, .height = -1},
        {.pixels = rgb, .width = 2, .height = 2, .channels = 2},
        {.pixels = rgb, .width = 2, .height = 2, .bit_depth = 12},
        {.pixels = rgb, .width = 2, .height = 2, .compression = 10},
    };
    // The file from the last good case must still be there, unchanged, after every refused write.
    std::string before = read_data("@w.png");
    for (const PngImage &image : refused) {
        SCOPED_TRACE(testing::Message() << image.width << "x" << image.height << " channels "
                                        << image.channels << " depth " << image.bit_depth);
        EXPECT_FALSE(write_png("@w.png", image));
        std::string bytes = "old";
        EXPECT_FALSE(encode_png(image, &bytes));
    }
    EXPECT_EQ(read_data("@w.png"), before);
    EXPECT_FALSE(file_exists(home + "w.png.part"));
}
