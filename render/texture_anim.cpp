// Animated textures (".seq" files). The format, as text tokens:
//   "ANIM1"
//   N M T L      sequence length, image count, ticks per sequence entry, looping 0/1
//   N indices    the image shown for each entry, 0 … M − 1
//   M images     each "V7" followed by V7 data, or "PNG" and a data name on the
//                rest of the line
// All images share the first one's size and channel count. Images naming the same
// picture file share one decoded copy, and the decoded pictures of one animation
// together stay within ANIMATION_MAX_BYTES: a small file naming a big picture many
// times costs that picture once, and one naming many big pictures is refused before
// the picture that would pass the budget is decoded. The texture shows the
// image of the first entry until the animation is started; afterwards
// update_animations replaces its levels only when the shown image changes.
#include <GL/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/budgets.h"
#include "core/datafile.h"
#include "core/grow_array.h"
#include "core/image.h"
#include "platform/vrak.h"
#include "render/texture_cache.h"
#include "render/texture_local.h"

struct AnimRecord {
    unsigned tid;
    int flags;
    int current_image;
    int start_tick;
    bool stopped;
    AnimationFile file;
};

// Far beyond any real animation; a header asking for more is damaged.
static const int ANIM_MAX_SEQUENCE = 1 << 20;
static const int ANIM_MAX_IMAGES = 4096;

static struct {
    GrowArray<AnimRecord> anims;
} am;

// The name after "PNG": the rest of the line, surrounding blanks trimmed. Empty
// at the end of the file.
static std::string read_frame_name(DataFile *file)
{
    char line[1024];
    if (!data_gets(file, line, sizeof line))
        return "";
    char *start = line;
    while (*start == ' ' || *start == '\t')
        start++;
    char *end = start + strlen(start);
    while (end > start && strchr(" \t\r\n", end[-1]))
        end--;
    return std::string(start, end);
}

// What the frames read so far hold: the picture files already decoded (by image
// index) and the bytes of all decoded images.
struct FrameReading {
    std::vector<std::string> png_names; // "" for an image given inline (V7)
    size_t bytes;
};

static bool within_budget(const std::string &anim, size_t bytes)
{
    if (bytes <= ANIMATION_MAX_BYTES)
        return true;
    vrak_log("Animation '%.900s' needs more than %zu MB for its pictures; not loaded\n",
             anim.c_str(), ANIMATION_MAX_BYTES >> 20);
    return false;
}

// Reads image `index` of the file; *image_index becomes the index among the
// decoded images, which is an earlier one when the frame names a picture already
// read.
static bool read_frame(DataFile *file, const std::string &anim, int index, AnimationFile *a,
                       FrameReading *reading, int *image_index)
{
    // Every picture has the first one's size, so a new one's cost is known before
    // it is decoded.
    size_t next_bytes = a->images.empty() ? 0 : a->images[0].pixels.size();
    char token[16];
    if (data_scanf(file, " %15s", token) != 1) {
        vrak_log("EOF while reading .seq\n");
        return false;
    }
    ImageChain image;
    std::string name;
    if (strcmp(token, "V7") == 0) {
        if (!within_budget(anim, reading->bytes + next_bytes))
            return false;
        if (!read_v6v7(file, token, 4, &image, TEXTURE_MAX_SIDE)) {
            if (image_size_refused())
                vrak_log("Animation '%.900s' refused: %s\n", anim.c_str(), image_error_text());
            return false;
        }
    } else if (strcmp(token, "PNG") == 0) {
        name = read_frame_name(file);
        if (name.empty()) {
            vrak_log("EOF while reading .seq\n");
            return false;
        }
        for (size_t i = 0; i < reading->png_names.size(); i++) {
            if (reading->png_names[i] == name) {
                *image_index = (int)i;
                return true;
            }
        }
        if (!within_budget(anim, reading->bytes + next_bytes))
            return false;
        if (!read_png_chain(name.c_str(), &image, TEXTURE_MAX_SIDE)) {
            if (image_size_refused())
                vrak_log("Animation '%.900s' refused: %s\n", anim.c_str(), image_error_text());
            vrak_log("Can't read %.900s\n", name.c_str());
            return false;
        }
    } else {
        vrak_log("Error reading .seq frame %d\n", index);
        return false;
    }
    if (!a->images.empty()) {
        const ImageChain &first = a->images[0];
        if (image.width != first.width || image.height != first.height) {
            vrak_log("Width/height mismatch reading .seq\n");
            return false;
        }
        if (image.channels != first.channels) {
            vrak_log("Depth mismatch reading .seq\n");
            return false;
        }
    }
    reading->bytes += image.pixels.size();
    if (!within_budget(anim, reading->bytes))
        return false;
    *image_index = (int)a->images.size();
    a->images.push_back(std::move(image));
    reading->png_names.push_back(name);
    return true;
}

bool read_animation(DataFile *file, const std::string &name, AnimationFile *a)
{
    int n = data_read_int(file), m = data_read_int(file);
    a->frame_ticks = data_read_int(file);
    int looping = data_read_int(file);
    a->images.clear();
    a->picture.clear();
    a->sequence.clear();
    if (n <= 0 || m <= 0 || n > ANIM_MAX_SEQUENCE || m > ANIM_MAX_IMAGES) {
        vrak_log("Bad .seq header in %.900s\n", name.c_str());
        return false;
    }
    // A zero or negative tick count would divide by zero: each entry lasts at
    // least one tick.
    a->frame_ticks = std::max(a->frame_ticks, 1);
    a->looping = looping == 1;
    for (int i = 0; i < n; i++) {
        int entry = data_read_int(file);
        if (entry < 0 || entry >= m) {
            vrak_log("Bad .seq sequence entry %d in %.900s\n", i, name.c_str());
            return false;
        }
        a->sequence.push_back(entry);
    }
    FrameReading reading{{}, 0};
    a->picture.assign(m, 0);
    for (int i = 0; i < m; i++) {
        if (!read_frame(file, name, i, a, &reading, &a->picture[i])) {
            a->images.clear();
            return false;
        }
    }
    return true;
}

unsigned load_animation(DataFile *file, const std::string &name, int flags)
{
    AnimRecord a{};
    if (!read_animation(file, name, &a.file))
        return 0;
    const ImageChain &first = a.file.images[a.file.picture[a.file.sequence[0]]];
    a.current_image = a.file.sequence[0];
    a.flags = flags;
    a.tid = upload_texture(first.pixels.data(), first.width, first.height, first.channels, flags);
    unsigned tid = a.tid;
    am.anims.push(std::move(a));
    return tid;
}

static void show_image(AnimRecord &a, int index)
{
    const ImageChain &image = a.file.images[a.file.picture[index]];
    GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;
    glBindTexture(GL_TEXTURE_2D, a.tid);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t *level = image.pixels.data();
    for (int i = 0, w = image.width, h = image.height;; i++) {
        glTexSubImage2D(GL_TEXTURE_2D, i, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
        if ((a.flags & TEXTURE_SINGLE_LEVEL) || (w == 1 && h == 1))
            break;
        level += (size_t)w * h * image.channels;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    a.current_image = index;
}

int animation_step(int tick, int start_tick, int frame_ticks, int length, bool looping)
{
    int step = std::max(0, tick - start_tick) / frame_ticks;
    return looping ? step % length : std::min(step, length - 1);
}

void update_animations(int tick)
{
    for (size_t i = 0; i < am.anims.size(); i++) {
        AnimRecord &a = am.anims[i];
        if (a.stopped)
            continue;
        const AnimationFile &f = a.file;
        int step =
            animation_step(tick, a.start_tick, f.frame_ticks, (int)f.sequence.size(), f.looping);
        if (f.sequence[step] != a.current_image)
            show_image(a, f.sequence[step]);
    }
}

void restart_animation(unsigned tid, int tick)
{
    for (size_t i = 0; i < am.anims.size(); i++) {
        if (am.anims[i].tid == tid) {
            am.anims[i].stopped = false;
            am.anims[i].start_tick = tick;
        }
    }
}

void stop_animation(unsigned tid)
{
    for (size_t i = 0; i < am.anims.size(); i++)
        if (am.anims[i].tid == tid)
            am.anims[i].stopped = true;
}

int animation_current_image(unsigned tid)
{
    for (size_t i = 0; i < am.anims.size(); i++)
        if (am.anims[i].tid == tid)
            return am.anims[i].current_image;
    return -1;
}

void sweep_animations(bool (*texture_alive)(unsigned tid))
{
    std::vector<AnimRecord> &anims = am.anims.items;
    for (size_t i = anims.size(); i-- > 0;) {
        if (texture_alive(anims[i].tid))
            continue;
        if (texture_debug())
            vrak_log("deleting anim %d for tid %d\n", (int)i, (int)anims[i].tid);
        anims.erase(anims.begin() + i);
    }
}

void free_animations()
{
    am.anims = {};
}
