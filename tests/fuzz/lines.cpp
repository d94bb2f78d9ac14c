// The learnt-line files: the input is "lines_amateur" of a small track with timing,
// loaded (and pruned) at race set-up.
#include "autopilot/lines.h"
#include "tests/fuzz/fuzz_support.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool loaded = false;
    if (!loaded) {
        fuzz_tiny_track("t");
        loaded = load_track("t") == 1;
    }
    fuzz_write("t/lines_amateur", data, size);
    load_lines("t", 1);
    lines_clear();
    return 0;
}
