// The track's own files: lighting, billboards, statues, flaggers and cameras (cut
// at "%%" lines), loaded with the rest of a small track.
#include "tests/fuzz/fuzz_support.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_files({"lighting", "billboards", "statues", "flaggers", "cameras"}, data, size);
    load_track("t");
    free_track();
    return 0;
}
