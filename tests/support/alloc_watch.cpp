// Replaces the global operator new for the test binaries (see alloc_watch.h).
#include "tests/support/alloc_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/common.h"

static std::atomic<size_t> largest{0};

void alloc_watch_reset()
{
    largest = 0;
}

size_t alloc_watch_largest()
{
    return largest;
}

static void *watched(size_t size)
{
    size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
    void *p = malloc(size ? size : 1);
    if (!p)
        fatal_out_of_memory();
    return p;
}

void *operator new(size_t size)
{
    return watched(size);
}

void *operator new[](size_t size)
{
    return watched(size);
}

void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete[](void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    free(p);
}
