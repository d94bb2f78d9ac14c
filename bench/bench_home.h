// The benchmarks' private home and game-data search path (the packed data beside
// the build), made once for the whole run and removed at its end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/datafile.h"

inline void use_private_home()
{
    static std::string root;
    if (!root.empty())
        return;
    std::random_device seed;
    root = (std::filesystem::temp_directory_path() / ("ruttmoor_bench_" + std::to_string(seed())))
               .string();
    std::filesystem::create_directories(root + "/xdg");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
    data_reset();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
}

// The home folder use_private_home made.
inline std::string private_home()
{
    return std::string(getenv("HOME")) + "/";
}
