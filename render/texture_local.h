// Shared between the files of the texture caches; not for the rest of the game.
#pragma once

#include <string>
#include <vector>

#include "core/image.h"

struct DataFile;

// The contents of an animation file (see render/texture_anim.cpp for the format).
struct AnimationFile {
    int frame_ticks;
    bool looping;
    std::vector<ImageChain> images; // the distinct pictures, decoded
    std::vector<int> picture;       // per image of the file, its entry in images
    std::vector<int> sequence;      // image indices, each checked to be in range
};

// Reads an "ANIM1" file after its magic; false (with a log line) when damaged.
bool read_animation(DataFile *file, const std::string &name, AnimationFile *out);

// texture_anim.cpp: an "ANIM1" file after its magic; the new texture, or 0 after
// freeing everything read. The caller stores the texture record.
unsigned load_animation(DataFile *file, const std::string &name, int flags);
// Frees the animations whose texture is gone (sweeping).
void sweep_animations(bool (*texture_alive)(unsigned tid));
void free_animations();

// Adds uploaded bytes to the generation's texture memory.
void charge_texture_memory(unsigned long bytes);

// Whether debug lines ("Can't open texture ...", "deleting ...") are written.
bool texture_debug();
