// The configuration file: the input is the home folder's "config", read as start-up
// reads it over the defaults. Whatever it held, the file the next shutdown writes
// must read back without a warning and write the same bytes again.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/bike_setup.h"
#include "core/config.h"
#include "core/settings.h"
#include "tests/fuzz/fuzz_support.h"

static void defaults()
{
    settings_reset();
    bike_setup_reset();
    apply_graphics_preset(PRESET_COMPATIBILITY);
    settings_edit().video_mode.choices = {"Default Fullscreen", "Windowed", "1024x768"};
    BikeSetup &b = bike_setup_edit();
    b.rider_texture.choices = {"default", "red"};
    b.head_texture.choices = b.bike_texture.choices = b.wheel_texture.choices = {"default"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_data_dir();
    const std::string &home = fuzz_home_dir();
    std::filesystem::create_directories(home);
    std::ofstream(home + "config", std::ios::binary)
        .write((const char *)data, (std::streamsize)size);

    defaults();
    read_config();
    std::string written = config_text();
    defaults();
    if (config_read_text(written.data(), written.size(), "written") != 0 ||
        config_text() != written)
        abort();
    return 0;
}
