// Sound tables and raw samples: the input holds a sound table and (after "%%"
// lines) two raw samples it may name as "@a.raw" and "@b.raw"; an empty piece
// leaves that file out. A table that loads is played across its rows and columns
// and beyond them, so every cell's cycles and remap lists are read.
#include "core/datafile.h"
#include "sound/engine_sound.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_data_files({"fuzz.table", "a.raw", "b.raw"}, data, size);
    data_reset();
    sound_tables_reset();
    const SoundTable *t = load_sound_table("@fuzz.table");
    if (!t)
        return 0;
    EngineSound *s = create_engine_sound_for(0, "125", nullptr, nullptr);
    s->params.table = t;
    unsigned char out[ENGINE_MAX_FRAME_SAMPLES];
    double lo = t->row_keys.front(), hi = t->row_keys.back();
    for (int k = -1; k <= 4; k++) {
        double rpm = lo + (hi - lo) * k / 3;
        synthesise_engine(s, 1500, rpm, k / 3.0, out);
    }
    free_engine_sound(0);
    return 0;
}
