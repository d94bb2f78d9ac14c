// Points series: the input holds a ".series" file and (after a "%%" line) its
// standings; the series is read, its rounds worked out and its next grid made.
#include "core/discovery.h"
#include "race/race.h"
#include "race/series.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool listed = false;
    if (!listed) {
        // The tracks our own series name.
        fuzz_tiny_track("fernbottom");
        fuzz_tiny_track("millbrook");
        listed = discover_tracks_and_demos();
    }
    std::vector<std::string> pieces = fuzz_split(data, size, 2);
    fuzz_write("fuzz.series", pieces[0]);
    fuzz_write("fuzz.series_standings", pieces[1]);
    Series s;
    if (series_read_file("fuzz.series", &s)) {
        for (int k = 0; k <= s.opponents; k++)
            series_total(&s, k);
        int lineup[RACER_SLOTS];
        series_next_event_lineup(&s, lineup);
    }
    return 0;
}
