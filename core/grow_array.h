// The growable array of the loaders: capacity starts at 16 and doubles, and
// finish() trims it to its length once the list is complete.
#pragma once

#include <cstddef>
#include <vector>

template <typename T> struct GrowArray {
    std::vector<T> items;

    void push(const T &item)
    {
        if (items.capacity() == 0)
            items.reserve(16);
        else if (items.size() == items.capacity())
            items.reserve(items.capacity() * 2);
        items.push_back(item);
    }
    // shrink_to_fit is a no-op without exceptions; a copy is allocated exactly.
    void finish() { std::vector<T>(items.begin(), items.end()).swap(items); }
    size_t size() const { return items.size(); }
    T &operator[](size_t i) { return items[i]; }
    const T &operator[](size_t i) const { return items[i]; }
};
