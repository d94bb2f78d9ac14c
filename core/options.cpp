// The command line's values.
#include "core/options.h"

#include <cmath>

#include "core/settings.h"

static StartupOptions options;

const StartupOptions &startup_options()
{
    return options;
}

StartupOptions &startup_options_edit()
{
    return options;
}

void derive_roost_limit()
{
    // lround rounds halves away from zero, so a stored 12.5 becomes 13 and 1000 stays 1000.
    options.roost_limit = (int)lround(settings().roost_density.value);
}
