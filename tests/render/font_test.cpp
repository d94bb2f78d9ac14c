// Cutting fonts by their marker pixels, and software text into number plates.
#include <gtest/gtest.h>

#include <cstring>

#include "core/image.h"
#include "render/font_local.h"
#include "render/text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

namespace
{

const uint8_t MARK[4] = {255, 0, 255, 255};
const uint8_t CLEAR[4] = {255, 255, 255, 0};

struct Sheet {
    int w, h;
    std::vector<uint8_t> px;
    Sheet(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4)
    {
        for (size_t i = 0; i < px.size(); i += 4)
            memcpy(&px[i], CLEAR, 4);
    }
    void set(int x, int y, const uint8_t c[4]) { memcpy(&px[((size_t)y * w + x) * 4], c, 4); }
    // A band starting at row top with glyphs starting at the given columns.
    void band(int top, std::initializer_list<int> starts)
    {
        set(0, top, MARK);
        for (int x : starts)
            set(x, top, MARK);
    }
};

void expect_box(const FontGlyphs &g, char c, float l, float t, float r, float b)
{
    SCOPED_TRACE(c);
    const float *box = g.box[(unsigned char)c];
    EXPECT_FLOAT_EQ(box[0], l);
    EXPECT_FLOAT_EQ(box[1], t);
    EXPECT_FLOAT_EQ(box[2], r);
    EXPECT_FLOAT_EQ(box[3], b);
}

} // namespace

TEST(Font, GlyphsFollowMarkersInReadingOrder)
{
    // 16 x 8: band 0 rows 0-3 with glyphs at 0, 4, 10; band 1 rows 4-7 with glyphs
    // at 0 and 8.
    Sheet s(16, 8);
    s.band(0, {4, 10});
    s.band(4, {8});
    FontGlyphs g;
    cut_glyphs(s.px.data(), s.w, s.h, "ab-de", &g);
    expect_box(g, 'a', 0, 0, 4 / 16.f, 4 / 8.f);
    expect_box(g, 'b', 4 / 16.f, 0, 10 / 16.f, 4 / 8.f);
    expect_box(g, '-', 10 / 16.f, 0, 1, 4 / 8.f);
    expect_box(g, 'd', 0, 4 / 8.f, 8 / 16.f, 1);
    expect_box(g, 'e', 8 / 16.f, 4 / 8.f, 1, 1);
    EXPECT_FLOAT_EQ(g.advance[(unsigned char)'a'], 1.0f); // 4 wide, 4 high
    EXPECT_FLOAT_EQ(g.advance[(unsigned char)'-'], 1.5f);
    EXPECT_FLOAT_EQ(g.advance[(unsigned char)' '], 1.5f); // a space is a "-"
    EXPECT_FLOAT_EQ(g.advance[(unsigned char)'z'], 2.0f / 3);
    expect_box(g, 'z', 0, 0, 0, 0);

    // More characters than glyphs start again at the first band; more glyphs
    // than characters are ignored.
    cut_glyphs(s.px.data(), s.w, s.h, "ABCDEFG", &g);
    expect_box(g, 'F', 0, 0, 4 / 16.f, 4 / 8.f);
    expect_box(g, 'G', 4 / 16.f, 0, 10 / 16.f, 4 / 8.f);
    cut_glyphs(s.px.data(), s.w, s.h, "x", &g);
    expect_box(g, 'x', 0, 0, 4 / 16.f, 4 / 8.f);

    // No markers but the top-left pixel: one glyph, the whole image.
    Sheet plain(6, 3);
    plain.set(0, 0, MARK);
    cut_glyphs(plain.px.data(), plain.w, plain.h, "pq", &g);
    expect_box(g, 'p', 0, 0, 1, 1);
    expect_box(g, 'q', 0, 0, 1, 1);
    EXPECT_FLOAT_EQ(g.advance[(unsigned char)'p'], 2.0f);
}

class FontFiles : public TempHomeTest
{
  protected:
    // A digit font: one band of 8 rows, each digit 4 + extra columns wide, solid ink.
    void write_digits(const char *name, int width_each)
    {
        int w = 10 * width_each + 1;
        Sheet s(w, 8);
        for (int d = 0; d < 10; d++) {
            s.set(d * width_each, 0, MARK);
            for (int y = 1; y < 8; y++)
                for (int x = 1; x < width_each; x++)
                    s.set(d * width_each + x, y, (const uint8_t[4]){255, 255, 255, 255});
        }
        s.set(10 * width_each, 0, MARK); // closes the last digit
        ASSERT_TRUE(write_png((data + name).c_str(),
                              {.pixels = s.px.data(), .width = s.w, .height = s.h, .channels = 4}));
    }
    int ink_columns(const std::vector<uint8_t> &canvas, int w, int h, int *first, int *last)
    {
        int count = 0;
        *first = w;
        *last = -1;
        for (int x = 0; x < w; x++) {
            bool ink = false;
            for (int y = 0; y < h; y++)
                ink = ink || canvas[((size_t)y * w + x) * 4 + 3] > 0;
            if (ink) {
                count++;
                *first = std::min(*first, x);
                *last = x;
            }
        }
        return count;
    }
};

TEST_F(FontFiles, PlateTextIsCentredAndCondensedWhenTooWide)
{
    write_digits("numbers.png", 6);
    write_digits("narrow.png", 4);
    ASSERT_TRUE(load_font(FONT_DIGITS, "@numbers.png", "0123456789"));
    ASSERT_TRUE(load_font(FONT_DIGITS_CONDENSED, "@narrow.png", "0123456789"));
    EXPECT_EQ(font_texture(FONT_DIGITS), 0u); // digit fonts stay in memory only

    struct Case {
        const char *text;
        int canvas_w;
        int ink_first, ink_last; // columns with ink, -1 when clipped at that side
    };
    const Case cases[] = {
        {"12", 20, 5, 15},         // 12 wide, centred from 4; ink skips each glyph's column 0
        {"1\x1b[31m2", 20, 5, 15}, // escape sequences take no width
        {"123", 16, -1, -1},       // 18 > 16 but not by more than 1/8: clipped both sides
        {"1234", 16, 1, 15},       // 24 > 18: condensed (16 wide), starts at 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> canvas((size_t)c.canvas_w * 10 * 4, 0);
        render_text_to_image(canvas.data(), c.canvas_w, 10, 1, 0, 0, 1, c.text);
        int first, last;
        ink_columns(canvas, c.canvas_w, 10, &first, &last);
        if (c.ink_first >= 0) {
            EXPECT_EQ(first, c.ink_first);
            EXPECT_EQ(last, c.ink_last);
        } else {
            EXPECT_EQ(first, 0);
            EXPECT_EQ(last, c.canvas_w - 1);
        }
        // Ink in the caller's colour with full alpha, on rows 2-8 (centred 8 in 10).
        const uint8_t *p = &canvas[((size_t)5 * c.canvas_w + first) * 4];
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(canvas[3], 0); // the corner stays untouched
    }
}

TEST_F(FontFiles, BadFontImagesLeaveAnEmptyFont)
{
    LogCapture log;
    ASSERT_TRUE(write_bytes(data + "junk.png", "not an image at all"));
    EXPECT_FALSE(load_font(FONT_DIGITS, "@junk.png", "0123456789"));
    EXPECT_TRUE(log.contains("Can't open font '@junk.png'"));
    EXPECT_FALSE(load_font(FONT_DIGITS, "@missing.png", "0123456789"));
    const FontGlyphs &g = font_glyphs(FONT_DIGITS);
    EXPECT_FLOAT_EQ(g.advance[(unsigned char)'1'], 2.0f / 3);
    std::vector<uint8_t> canvas(8 * 8 * 4, 0);
    render_text_to_image(canvas.data(), 8, 8, 1, 1, 1, 1, "42");
    EXPECT_EQ(canvas, std::vector<uint8_t>(8 * 8 * 4, 0));
}
