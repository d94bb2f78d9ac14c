// The out-of-memory exit.
#include "core/memory.h"

#include <cstdlib>
#include <new>

#include "platform/vrak.h"

static struct {
    void (*fatal_cleanup)() = nullptr;
    bool leaving = false; // fatal_out_of_memory has begun
} memory;

void set_fatal_cleanup(void (*cleanup)())
{
    memory.fatal_cleanup = cleanup;
}

void fatal_out_of_memory()
{
    // Only one way out, even if the cleanup itself runs out of memory.
    if (!memory.leaving) {
        memory.leaving = true;
        if (memory.fatal_cleanup)
            memory.fatal_cleanup();
        vrak_message_box("Error", "Out of virtual memory");
    }
    _Exit(1);
}

void *xmalloc(size_t size)
{
    void *p = malloc(size ? size : 1);
    if (!p)
        fatal_out_of_memory();
    return p;
}

static void new_handler()
{
    fatal_out_of_memory();
}

void install_new_handler()
{
    std::set_new_handler(new_handler);
}
