// The track editor's "edinfo": the input is the file of a small track, read over
// the editor's state once the track is loaded, and the state written back.
#include "editor/editor_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_files({"edinfo"}, data, size);
    if (load_track("t")) {
        EditorState state;
        editor_load_edinfo(&state);
        editor_format_edinfo(state);
    }
    free_track();
    return 0;
}
