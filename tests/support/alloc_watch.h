// The largest single allocation made through operator new since a mark, so a test
// can show that a reader refuses a huge claimed size before allocating it rather
// than after. The test binaries replace the global operator new with one that
// notes each size and then calls malloc.
#pragma once

#include <cstddef>

// Starts a new watch; the largest size seen goes back to 0.
void alloc_watch_reset();
size_t alloc_watch_largest();
