// Uploading chains as GL textures, number-plate text textures, the graphics choice
// lists and the start-up HUD images.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "core/datafile.h"
#include "core/image.h"
#include "render/gl_caps.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "render/texture_local.h"
#include "core/bike_setup.h"

// The colour outside a clamped texture on drivers without edge clamping: the most
// common edge colour (each channel quantised to eight levels), so the border blends
// in. Ties go to the lowest bin.
static void border_colour(const uint8_t *pixels, int w, int h, int channels, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (channels != 3)
        return;
    int bins[512] = {};
    auto count = [&](int x, int y) {
        const uint8_t *p = pixels + ((size_t)y * w + x) * 3;
        bins[(p[0] * 7 / 255) << 6 | (p[1] * 7 / 255) << 3 | (p[2] * 7 / 255)]++;
    };
    for (int x = 0; x < w; x++) {
        count(x, 0);
        count(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        count(0, y);
        count(w - 1, y);
    }
    int best = (int)(std::max_element(bins, bins + 512) - bins);
    out[0] = (best >> 6) / 7.0f;
    out[1] = (best >> 3 & 7) / 7.0f;
    out[2] = (best & 7) / 7.0f;
}

// Compression is asked for only when the driver reports a GL major version above 1; otherwise the
// internal format stays the plain RGB or RGBA of the data.
unsigned upload_texture(const uint8_t *chain, int width, int height, int channels, int flags)
{
    const GlCaps &caps = gl_caps();
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    GLint internal = (GLint)format;
    bool compress = (flags & TEXTURE_COMPRESS) && caps.gl_major > 1;
    if (compress)
        internal = channels == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;
    bool single = (flags & TEXTURE_SINGLE_LEVEL) != 0;

    GLuint tid = 0;
    glGenTextures(1, &tid);
    glBindTexture(GL_TEXTURE_2D, tid);
    bool repeat_h = (flags & TEXTURE_REPEAT_H) != 0, repeat_v = (flags & TEXTURE_REPEAT_V) != 0;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_h ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_v ? GL_REPEAT : GL_CLAMP);
    // Pending GL errors are drained here so that the glGetError after the two edge-clamp calls
    // reports only whether GL_CLAMP_TO_EDGE was accepted.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!repeat_h)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!repeat_v)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Without edge clamping the filters fall back to nearest sampling, and clamped sides fall back
    // to GL_CLAMP with the border colour below.
    bool edge_clamp = glGetError() == GL_NO_ERROR;
    GLint min_filter = single ? (edge_clamp ? GL_LINEAR : GL_NEAREST)
                              : (edge_clamp ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A single-level texture caps GL_TEXTURE_MAX_LEVEL at 0 so the texture counts as complete with
    // only level 0 uploaded.
    if (single)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    float border[4];
    border_colour(chain, width, height, channels, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // Rows are tightly packed in the chain, so unpack alignment 1 keeps RGB rows of odd width from
    // being read with padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t *level = chain;
    int w = width, h = height;
    // Levels lie back to back in the chain, each half the size of the one before and at least 1
    // wide and high: an 8 × 2 chain uploads 8 × 2, 4 × 1, 2 × 1 and 1 × 1, four levels. For a
    // compressed level the charge is the size the driver reports, not w × h × channels.
    for (int i = 0;; i++) {
        glTexImage2D(GL_TEXTURE_2D, i, internal, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        GLint bytes = w * h * channels;
        if (compress)
            glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB,
                                     &bytes);
        charge_texture_memory((unsigned long)bytes);
        if (single || (w == 1 && h == 1))
            break;
        level += (size_t)w * h * channels;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return tid;
}

unsigned upload_texture_mipmapped(const uint8_t *chain, int width, int height, int channels)
{
    return upload_texture(chain, width, height, channels, 0);
}

unsigned upload_texture_single(const uint8_t *chain, int width, int height, int channels)
{
    return upload_texture(chain, width, height, channels, TEXTURE_SINGLE_LEVEL);
}

unsigned make_text_texture(const char *text, int width, int height, const uint8_t ink[3],
                           const uint8_t paper[3])
{
    // Sizes of zero or less, or more pixels than IMAGE_MAX_PIXELS, give no texture.
    if (width <= 0 || height <= 0 || (long long)width * height > IMAGE_MAX_PIXELS)
        return 0;
    ImageChain image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.pixels.assign(chain_bytes(width, height, 4), 0);
    uint8_t *base = image.pixels.data();
    // The whole first level starts as white with zero alpha before the text is drawn into it.
    for (size_t i = 0; i < (size_t)width * height; i++)
        memcpy(base + i * 4, "\xff\xff\xff\x00", 4);
    render_text_to_image(base, width, height, 1, 1, 1, 1, text);
    // Each colour channel v of 0..255 becomes a blend: 0 gives paper, 255 gives ink; with paper 0
    // and ink 200, v = 128 gives 200 × 128 / 255 = 100. Alpha is left as the text drawing set it.
    for (size_t i = 0; i < (size_t)width * height; i++) {
        for (int c = 0; c < 3; c++) {
            int v = base[i * 4 + c];
            base[i * 4 + c] = (uint8_t)(paper[c] + (ink[c] - paper[c]) * v / 255);
        }
    }
    build_mip_chain(&image, false);
    // Every level gets a transparent white frame, so clamped sampling never picks
    // up ink at the plate's edge.
    uint8_t *level = base;
    // Walks the same level layout as upload_texture, halving down to 1 × 1, and overwrites only
    // the outermost row and column of each level.
    for (int w = width, h = height;;) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                    memcpy(level + ((size_t)y * w + x) * 4, "\xff\xff\xff\x00", 4);
            }
        }
        if (w == 1 && h == 1)
            break;
        level += (size_t)w * h * 4;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return upload_texture_mipmapped(base, width, height, 4);
}

static bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The first entry is always the empty path labelled "default", so index 0 selects no texture file.
// Entries follow the order of data_list_files().
void list_texture_choices(const char *prefix, std::vector<std::string> *paths,
                          std::vector<std::string> *labels)
{
    paths->assign(1, "");
    labels->assign(1, "default");
    size_t prefix_len = strlen(prefix);
    for (const std::string &name : data_list_files()) {
        std::string plain = name;
        // A ".scram" ending is dropped before the checks, so "x.png.scram" is listed as "@x.png".
        if (ends_with(plain, ".scram"))
            plain.resize(plain.size() - 6);
        if (!ends_with(plain, ".png") || ends_with(plain, "_norm.png") ||
            ends_with(plain, "_spec.png"))
            continue;
        size_t slash = plain.rfind('/');
        std::string base = slash == std::string::npos ? plain : plain.substr(slash + 1);
        if (base.compare(0, prefix_len, prefix) != 0)
            continue;
        paths->push_back("@" + plain);
        // The label is the base name without the prefix and the four characters of ".png":
        // "bikes/cr250-red.png" with prefix "cr250-" gives path "@bikes/cr250-red.png" and label
        // "red".
        labels->push_back(base.substr(prefix_len, base.size() - prefix_len - 4));
    }
}

// paths[k] runs in step with the labels in the matching ChoiceSetting: entry i of one is entry i
// of the other, since list_texture_choices fills both together.
static struct {
    std::vector<std::string> paths[CHOICE_KINDS];
    unsigned hud[HUD_IMAGES];
} choices;

// The prefix of each list's files; the bike graphics are named after the bike.
static std::string choice_prefix(GraphicsChoice kind)
{
    static const char *const fixed[CHOICE_KINDS] = {"rider_body-", "rider_head-", nullptr,
                                                    "wheels-"};
    // Only the bike kind has no fixed prefix; its files are found by the name of the bike now set
    // up, followed by "-".
    return fixed[kind] ? fixed[kind] : std::string(bike_setup().bike.text()) + "-";
}

static ChoiceSetting *choice_setting(GraphicsChoice kind)
{
    BikeSetup &setup = bike_setup_edit();
    // The order here must match the GraphicsChoice enum.
    ChoiceSetting *settings[CHOICE_KINDS] = {&setup.rider_texture, &setup.head_texture,
                                             &setup.bike_texture, &setup.wheel_texture};
    return settings[kind];
}

void build_graphics_choice_lists()
{
    for (int k = 0; k < CHOICE_KINDS; k++) {
        ChoiceSetting *setting = choice_setting((GraphicsChoice)k);
        list_texture_choices(choice_prefix((GraphicsChoice)k).c_str(), &choices.paths[k],
                             &setting->choices);
        // A selection left over from before that is past the end of the new list, say 5 of 3
        // entries, falls back to 0, "default".
        if (setting->selected >= (int)setting->choices.size())
            setting->selected = 0;
    }
}

void rebuild_bike_graphics_choices()
{
    ChoiceSetting *setting = choice_setting(CHOICE_BIKE);
    list_texture_choices(choice_prefix(CHOICE_BIKE).c_str(), &choices.paths[CHOICE_BIKE],
                         &setting->choices);
    // The old index belonged to the previous bike's list, so the selection always goes back to the
    // first entry.
    setting->selected = 0;
}

const std::string &graphics_choice_path(GraphicsChoice kind, int index)
{
    static const std::string none;
    // An index or kind out of range gives the shared empty string, the same as "default". A
    // returned reference into a list lasts only until that list is rebuilt.
    if (kind < 0 || kind >= CHOICE_KINDS || index < 0 || index >= (int)choices.paths[kind].size())
        return none;
    return choices.paths[kind][index];
}

void load_hud_images()
{
    // The "!" makes each load at full detail; a name that fails leaves its slot 0.
    static const char *const names[HUD_IMAGES] = {"!@tach.png", "!@shifter.png", "!@pitboard.png",
                                                  "!@title.png"};
    for (int i = 0; i < HUD_IMAGES; i++)
        choices.hud[i] = load_texture(names[i]);
}

unsigned hud_texture(HudImage image)
{
    // Out-of-range images give 0, which callers treat as nothing to draw.
    return image >= 0 && image < HUD_IMAGES ? choices.hud[image] : 0;
}
