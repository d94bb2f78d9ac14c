// The one way out when memory runs out: xmalloc and new never return null.
#pragma once

#include <cstddef>

// Never returns null: running out of memory ends the program.
void *xmalloc(size_t size);
[[noreturn]] void fatal_out_of_memory();
// Called by fatal_out_of_memory before its message box (closes audio and window).
void set_fatal_cleanup(void (*cleanup)());
// Makes operator new end the same way.
void install_new_handler();
