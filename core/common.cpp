// The player's message ring, the one out-of-memory exit, interned strings, the
// random generator, the game clock and the build fingerprint.
#include "core/common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <nettle/sha2.h>
#include <string_view>
#include <unordered_set>

#include "platform/vrak.h"

// Everything this file keeps between calls. The interned strings are apart: their
// set is deliberately never destroyed (see intern_string).
static struct {
    MessageLog messages;
    int max_visible_lines = 5;
    void (*fatal_cleanup)() = nullptr;
    bool leaving = false; // fatal_out_of_memory has begun
    std::mt19937 generator;
    double clock_seconds = 0;
    uint8_t fingerprint[FINGERPRINT_SIZE] = {};
} common;

void message_log_clear()
{
    memset(&common.messages, 0, sizeof common.messages);
}

const MessageLog &message_log()
{
    return common.messages;
}

void message_log_set_max_visible(int lines)
{
    common.max_visible_lines = lines;
}

void game_message(const char *text)
{
    size_t length = strlen(text);
    // Colour escapes are reset at the end of the logged line so they don't bleed
    // into whatever a terminal shows next.
    const char *reset = strchr(text, 27) ? "\033[0m" : "";
    if (length > 0 && text[length - 1] == '\n')
        vrak_log("%s%s", text, reset);
    else
        vrak_log("%s%s\n", text, reset);

    char *line = common.messages.lines[common.messages.write_index];
    snprintf(line, MESSAGE_LENGTH + 1, "%s", text);
    common.messages.write_index = (common.messages.write_index + 1) % MESSAGE_LINES;
    if (common.messages.visible < common.max_visible_lines)
        common.messages.visible++;
    common.messages.expiry = game_clock() + 2;
}

void message_log_expire(double clock)
{
    if (clock > common.messages.expiry && common.messages.visible > 0) {
        common.messages.visible--;
        common.messages.expiry = clock + 5;
    }
}

void set_fatal_cleanup(void (*cleanup)())
{
    common.fatal_cleanup = cleanup;
}

void fatal_out_of_memory()
{
    // Only one way out, even if the cleanup itself runs out of memory.
    if (!common.leaving) {
        common.leaving = true;
        if (common.fatal_cleanup)
            common.fatal_cleanup();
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

const char *intern_string(const char *text)
{
    // The set owns nothing: each interned copy is allocated once and never freed,
    // and the set only remembers views of them. The set itself is never destroyed
    // either, so the copies stay reachable until the very end of the process.
    static auto &interned = *new std::unordered_set<std::string_view>;
    auto found = interned.find(std::string_view(text));
    if (found != interned.end())
        return found->data();
    size_t length = strlen(text);
    char *copy = (char *)xmalloc(length + 1);
    memcpy(copy, text, length + 1);
    interned.insert(std::string_view(copy, length));
    return copy;
}

void random_seed(uint32_t seed)
{
    common.generator.seed(seed);
}

uint32_t random_u32()
{
    return (uint32_t)common.generator();
}

std::mt19937 &random_generator()
{
    return common.generator;
}

double game_clock()
{
    return common.clock_seconds;
}

void game_clock_advance(double seconds)
{
    common.clock_seconds += seconds;
}

void game_clock_reset()
{
    common.clock_seconds = 0;
}

// SHA-256 over the program's own image and its version label: any rebuild that
// changes a byte of the program changes the fingerprint.
void build_fingerprint_compute(const char *version_label)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    FILE *image = fopen("/proc/self/exe", "rb");
    if (image) {
        uint8_t block[65536];
        size_t n;
        while ((n = fread(block, 1, sizeof block, image)) > 0)
            sha256_update(&ctx, n, block);
        fclose(image);
    }
    sha256_update(&ctx, strlen(version_label), (const uint8_t *)version_label);
    sha256_digest(&ctx, FINGERPRINT_SIZE, common.fingerprint);
}

const uint8_t *build_fingerprint()
{
    return common.fingerprint;
}
