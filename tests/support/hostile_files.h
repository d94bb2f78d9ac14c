// Inputs that are small on disk and ask for much more once read: gzip members that
// inflate far beyond their size and pictures of one colour, made by the tests
// themselves; and the process's peak memory, to show a reader stayed small.
#pragma once

#include <cstddef>
#include <string>

// A gzip member whose data is `piece` repeated `count` times.
std::string gzip_repeated(const std::string &piece, size_t count);

// A black 1-bit greyscale PNG of any size: a few kilobytes even at 8192 × 8192,
// decoded as 8-bit RGB by the readers.
bool write_blank_png(const std::string &path, int width, int height);

// The peak resident memory of the process in MB since the last reset (the
// kernel's high-water mark, which the reset sets back to what is in use now).
void peak_memory_reset();
long peak_memory_mb();

// AddressSanitizer keeps freed blocks in its quarantine (256 MB by default) before
// it reuses them, so a sanitized run's high-water mark stands higher by up to that
// much; the bounds of the tests allow for it there and only there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long SANITIZER_QUARANTINE_MB = 256;
#else
constexpr long SANITIZER_QUARANTINE_MB = 0;
#endif
