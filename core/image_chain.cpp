// Mipmap chains: building the smaller levels, power-of-two resampling and dropping
// top levels for lower texture detail. A chain is one block; each level follows
// the previous one directly, so levels are found by running offsets.
#include <algorithm>
#include <cstring>

#include "core/image.h"

bool is_power_of_two(int n)
{
    // n & (n - 1) clears the lowest set bit, so it is zero only when one bit is set: 8 & 7 is 0
    // but 6 & 5 is 4. The n > 0 test keeps out 0 and negatives.
    return n > 0 && (n & (n - 1)) == 0;
}

int chain_levels(int width, int height)
{
    int levels = 1;
    // Counts each halving down to 1 × 1: a 5 × 3 image goes 5 × 3, 2 × 1, 1 × 1, giving 3 levels.
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        levels++;
    }
    return levels;
}

size_t chain_bytes(int width, int height, int channels)
{
    size_t total = 0;
    for (;;) {
        // Sums every level the same way build_mip_chain walks them: 4 × 2 RGB gives 24 + 6 + 3 =
        // 33 bytes.
        total += (size_t)width * height * channels;
        if (width == 1 && height == 1)
            return total;
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
}

// One output pixel from n source pixels (n is 2 or 4; shift is log2 n). Colour is
// weighted by alpha so that a transparent neighbour's colour does not darken the
// edge of what is drawn; all-transparent and all-opaque blocks average plainly.
static void mix_pixel(const uint8_t *const *src, int n, int shift, int channels, bool max_alpha,
                      uint8_t *dst)
{
    // Without alpha each channel is a plain mean; the shift divides by n.
    if (channels != 4) {
        for (int c = 0; c < channels; c++) {
            int sum = 0;
            for (int i = 0; i < n; i++)
                sum += src[i][c];
            dst[c] = (uint8_t)(sum >> shift);
        }
        return;
    }
    int alpha_sum = 0, alpha_max = 0;
    for (int i = 0; i < n; i++) {
        alpha_sum += src[i][3];
        alpha_max = std::max(alpha_max, (int)src[i][3]);
    }
    // An all-transparent block would divide by a zero alpha_sum, and an all-opaque one gives the
    // same result either way, so both use the cheaper plain mean.
    bool plain = alpha_sum == 0 || alpha_sum == 255 * n;
    for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int i = 0; i < n; i++)
            sum += plain ? src[i][c] : src[i][c] * src[i][3];
        // Weighted mean: a red 200 opaque pixel beside a red 0 transparent one gives 51000 / 255 =
        // 200 rather than 100.
        dst[c] = (uint8_t)(plain ? sum >> shift : sum / alpha_sum);
    }
    dst[3] = (uint8_t)(max_alpha ? alpha_max : alpha_sum >> shift);
}

static void halve_level(const uint8_t *src, int w, int h, int channels, bool max_alpha,
                        uint8_t *dst)
{
    // Integer halving drops a trailing odd row or column: a 5-wide level becomes 2 wide, and
    // source column 4 is never read.
    int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    for (int y = 0; y < nh; y++) {
        for (int x = 0; x < nw; x++) {
            const uint8_t *block[4];
            int n;
            if (w > 1 && h > 1) {
                const uint8_t *a = src + ((size_t)(2 * y) * w + 2 * x) * channels;
                block[0] = a;
                block[1] = a + channels;
                block[2] = a + (size_t)w * channels;
                block[3] = block[2] + channels;
                n = 4;
            } else if (w > 1) {
                block[0] = src + (size_t)(2 * x) * channels;
                block[1] = block[0] + channels;
                n = 2;
            } else {
                block[0] = src + (size_t)(2 * y) * channels;
                block[1] = block[0] + channels;
                n = 2;
            }
            mix_pixel(block, n, n == 4 ? 2 : 1, channels, max_alpha,
                      dst + ((size_t)y * nw + x) * channels);
        }
    }
}

void build_mip_chain(ImageChain *image, bool max_alpha)
{
    int w = image->width, h = image->height, ch = image->channels;
    uint8_t *level = image->pixels.data();
    // Each level is written straight after the one it comes from, so pixels must already hold
    // chain_bytes of the base size.
    while (w > 1 || h > 1) {
        uint8_t *next = level + (size_t)w * h * ch;
        halve_level(level, w, h, ch, max_alpha, next);
        level = next;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

void finish_chain(ImageChain *image, bool max_alpha)
{
    // Growing keeps the base level at the front; only the space behind it is new.
    image->pixels.resize(chain_bytes(image->width, image->height, image->channels));
    build_mip_chain(image, max_alpha);
}

static int next_power_of_two(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void make_power_of_two(const ImageChain &image, ImageChain *out)
{
    int w = image.width, h = image.height, ch = image.channels;
    // Each side rounds up: 100 × 64 becomes 128 × 64.
    int nw = next_power_of_two(w), nh = next_power_of_two(h);
    out->width = nw;
    out->height = nh;
    out->channels = ch;
    out->info = image.info;
    // Zero-filled to chain size; the base is filled below and the smaller levels by
    // build_mip_chain.
    out->pixels.assign(chain_bytes(nw, nh, ch), 0);
    for (int j = 0; j < nh; j++) {
        // Source row is floor(j * h / nh), in long long so the product cannot overflow: h = 3, nh
        // = 4 reads rows 0, 0, 1, 2.
        const uint8_t *row = image.pixels.data() + (size_t)((long long)j * h / nh) * w * ch;
        uint8_t *dst = out->pixels.data() + (size_t)j * nw * ch;
        for (int i = 0; i < nw; i++)
            memcpy(dst + (size_t)i * ch, row + (size_t)((long long)i * w / nw) * ch, ch);
    }
    build_mip_chain(out, false);
}

void reduce_detail(ImageChain *image, int skip)
{
    size_t offset = 0;
    int w = image->width, h = image->height;
    // Each dropped level adds its size to the offset. For 512 × 256 with skip 3, one level is
    // dropped; the loop then stops because the height is 128, not above it.
    for (; skip > 0 && w > 128 && h > 128; skip--) {
        offset += (size_t)w * h * image->channels;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    if (offset == 0)
        return;
    // The levels left are already a complete chain of the smaller size, so erasing the front is
    // enough.
    image->pixels.erase(image->pixels.begin(), image->pixels.begin() + offset);
    image->width = w;
    image->height = h;
}
