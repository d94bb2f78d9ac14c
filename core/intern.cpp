// The interned strings.
#include "core/intern.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "core/memory.h"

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
