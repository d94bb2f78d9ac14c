// "ruttmoor-sim export-pov TRACKDIR FILE": the track as a POV-Ray scene, the same
// one the track editor writes, without a window. The camera stands behind the
// starting grid, high enough to see the course.
#include <cstdio>

#include "editor/pov_export.h"
#include "track/track.h"
#include "tools/sim_tool.h"

int run_export_pov(char **args)
{
    if (!load_track_for_command(args[0]))
        return EXIT_FAILED;
    bool ok = pov_export_file(args[1], nullptr);
    free_track();
    if (!ok) {
        fprintf(stderr, "Can't write '%.900s'\n", args[1]);
        return EXIT_FAILED;
    }
    printf("wrote=%.900s\n", args[1]);
    return EXIT_DONE;
}
