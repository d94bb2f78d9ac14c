// trackgen DESCRIPTION OUTDIR [--sky SKY]: writes the track directory a description
// designs into OUTDIR/<name of the description file without its extension>/; with a
// sky description (groundgen's statements) the track gets its own sky box, painted
// with the track's sun.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/trackgen.h"

int main(int argc, char **argv)
{
    bool sky = argc == 5 && strcmp(argv[3], "--sky") == 0;
    if (argc != 3 && !sky) {
        fprintf(stderr, "usage: trackgen DESCRIPTION OUTDIR [--sky SKY]\n");
        return 1;
    }
    std::string error;
    if (!generate_track(argv[1], argv[2], &error, sky ? argv[4] : "")) {
        fprintf(stderr, "trackgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
