// The command line's values.
#include "core/options.h"

static StartupOptions options;

const StartupOptions &startup_options()
{
    return options;
}

StartupOptions &startup_options_edit()
{
    return options;
}
