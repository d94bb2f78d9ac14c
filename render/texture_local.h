// Shared between the files of the texture caches; not for the rest of the game.
#pragma once

#include <string>

struct DataFile;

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
