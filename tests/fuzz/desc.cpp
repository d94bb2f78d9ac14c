// Track discovery: the input is the "desc" file of a track found at start-up.
#include <vector>

#include "core/datafile.h"
#include "core/discovery.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_tiny_track("t");
    fuzz_write("t/desc", data, size);
    data_reset();
    std::vector<TrackEntry> tracks;
    discover_tracks(&tracks);
    return 0;
}
