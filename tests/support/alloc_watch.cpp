// Replaces the global operator new for the test binaries (see alloc_watch.h).
#include "core/memory.h"
#include "tests/support/alloc_watch.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

static std::atomic<size_t> largest{0};

void alloc_watch_reset()
{
    largest = 0;
}

size_t alloc_watch_largest()
{
    return largest;
}

static void *watched_or_null(size_t size)
{
    size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
    return malloc(size ? size : 1);
}

static void *watched(size_t size)
{
    void *p = watched_or_null(size);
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

// The library's temporary buffers (stable_sort and friends) come from the
// nothrow forms; they must pair with the delete below, so they are ours too.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return watched_or_null(size);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return watched_or_null(size);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    free(p);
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
