// Hostile pictures for the texture cache, the animations and the fonts, made by
// the tests: pictures far larger than their use, and an animation naming one big
// picture many times or too many big pictures. Each ends with the failure or the
// shared picture, a log line, and little memory. (Link chains need a GL context:
// window_render_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "core/budgets.h"
#include "core/datafile.h"
#include "render/font_local.h"
#include "render/texture_cache.h"
#include "render/texture_local.h"
#include "tests/support/hostile_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

namespace
{

class HostileTextures : public TempHomeTest
{
  protected:
    void TearDown() override
    {
        free_texture_lists();
        TempHomeTest::TearDown();
    }
    bool read_seq(const std::string &text, AnimationFile *anim)
    {
        EXPECT_TRUE(write_bytes(data + "anim.seq", text));
        DataFile *file = data_open("@anim.seq", "rb");
        EXPECT_NE(file, nullptr);
        char magic[16] = {};
        bool ok = read_image_magic(file, magic) && read_animation(file, "@anim.seq", anim);
        data_close(file);
        return ok;
    }
};

} // namespace

TEST_F(HostileTextures, HugeBlankPicturesAreRefusedAsTexturesAndFonts)
{
    // A few kilobytes each: 8193 × 8190 and 8192 × 8192 of black.
    ASSERT_TRUE(write_blank_png(data + "huge.png", 8193, 8190));
    ASSERT_TRUE(write_blank_png(data + "font.png", 8192, 8192));
    peak_memory_reset();
    LogCapture log;
    const uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    EXPECT_FALSE(load_image("@huge.png", &pixels, &w, &h));
    EXPECT_TRUE(log.contains("Texture '@huge.png' refused: a picture of 8193 x 8190 is larger "
                             "than 4096 x 4096"))
        << log.text();
    EXPECT_FALSE(load_font(FONT_DIGITS, "@font.png", "0123456789"));
    EXPECT_TRUE(log.contains("Font '@font.png' refused: a picture of 8192 x 8192 is larger than "
                             "2048 x 2048"))
        << log.text();
    EXPECT_TRUE(log.contains("Can't open font '@font.png'"));
    EXPECT_TRUE(font_record(FONT_DIGITS).pixels.empty());
    EXPECT_LT(peak_memory_mb(), 100 + SANITIZER_QUARANTINE_MB);
}

TEST_F(HostileTextures, AnAnimationNamingOnePictureManyTimesDecodesItOnce)
{
    // Without sharing, 600 decoded copies of this picture would take 10 GB.
    ASSERT_TRUE(write_blank_png(data + "big.png", 2048, 2048));
    std::string seq = "ANIM1 600 600 4 1\n";
    for (int i = 0; i < 600; i++)
        seq += std::to_string(599 - i) + " ";
    seq += "\n";
    for (int i = 0; i < 600; i++)
        seq += "PNG @big.png\n";
    peak_memory_reset();
    AnimationFile anim;
    ASSERT_TRUE(read_seq(seq, &anim));
    ASSERT_EQ(anim.images.size(), 1u);
    EXPECT_EQ(anim.images[0].width, 2048);
    EXPECT_EQ(anim.picture, std::vector<int>(600, 0));
    EXPECT_EQ(anim.sequence.front(), 599); // the file's own image numbers stay
    EXPECT_LT(peak_memory_mb(), 200 + SANITIZER_QUARANTINE_MB);
}

TEST_F(HostileTextures, AnAnimationOfTooManyBigPicturesIsRefusedBeforeThePictureOverBudget)
{
    // Each 2048 × 2048 RGB chain takes 16 MB: eight fit in 128 MB. The ninth
    // frame names a file that is not there, so a refusal after trying to read it
    // would say so instead.
    const size_t each = chain_bytes(2048, 2048, 3);
    const int fit = (int)(ANIMATION_MAX_BYTES / each);
    ASSERT_EQ(fit, 8);
    std::string seq = "ANIM1 1 10 4 1\n0\n";
    for (int i = 0; i < fit; i++) {
        std::string name = "frame" + std::to_string(i) + ".png";
        ASSERT_TRUE(write_blank_png(data + name, 2048, 2048));
        seq += "PNG @" + name + "\n";
    }
    seq += "PNG @missing.png\nPNG @frame0.png\n";
    peak_memory_reset();
    LogCapture log;
    AnimationFile anim;
    EXPECT_FALSE(read_seq(seq, &anim));
    EXPECT_TRUE(anim.images.empty());
    EXPECT_TRUE(log.contains("Animation '@anim.seq' needs more than 128 MB for its pictures; "
                             "not loaded"))
        << log.text();
    EXPECT_FALSE(log.contains("Can't read"));
    EXPECT_LT(peak_memory_mb(), 250 + SANITIZER_QUARANTINE_MB);
}
