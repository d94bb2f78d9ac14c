// Engine sound definitions: the input holds a ".braap" file and (after "%%" lines)
// a sound table and two raw samples it may name as "@fuzz.table", "@a.raw" and
// "@b.raw"; an empty piece leaves that file out. The definition is read as a racer's
// engine sound is made, and a few frames are synthesised from what was read.
#include "core/datafile.h"
#include "sound/engine_sound.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_data_files({"fuzz.braap", "fuzz.table", "a.raw", "b.raw"}, data, size);
    data_reset();
    sound_tables_reset();
    EngineSound *s = create_engine_sound_for(0, "450f", nullptr, "@fuzz.braap");
    unsigned char out[ENGINE_MAX_FRAME_SAMPLES];
    const double rpms[] = {0, 3000, 15000};
    for (double rpm : rpms)
        synthesise_engine(s, 2000, rpm, rpm / 15000, out);
    free_engine_sound(0);
    return 0;
}
