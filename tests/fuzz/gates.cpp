// The timing gates: the input is the "timing_gates" file of a small track, which is
// loaded and whose summary is written as the console command does.
#include "tests/fuzz/fuzz_support.h"
#include "track/gates.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_files({"timing_gates"}, data, size);
    if (load_track("t"))
        save_track_info();
    free_track();
    return 0;
}
