// The temporary home for data-file tests and the archive builder.
#include "tests/support/temp_home.h"

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/vrak.h"
#include "tests/support/process.h"

// TearDown restores these three variables. Index i here also indexes had_env and saved_env.
static const char *const env_names[3] = {"HOME", "XDG_DATA_HOME", "QK_HOME"};

void TempHomeTest::SetUp()
{
    // Everything the test writes lives under root, so TearDown can remove it with one call. An
    // empty root fails the test before any variable is changed.
    root = make_temp_dir();
    ASSERT_FALSE(root.empty());
    home = root + "/xdg/Ruttmoor/";
    data = root + "/data/";
    std::filesystem::create_directories(data);
    // The old values are saved before the setenv calls below. had_env tells an unset variable
    // apart from one set to an empty string.
    for (int i = 0; i < 3; i++) {
        const char *value = getenv(env_names[i]);
        had_env[i] = value != nullptr;
        saved_env[i] = value ? value : "";
    }
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("QK_HOME", (root + "/data").c_str(), 1);
    // The reset comes after the variables point into root, so the layer's next lookups are made
    // under this test's folder.
    data_reset();
}

void TempHomeTest::TearDown()
{
    // The layer is reset before the variables go back and root is deleted, which leaves the next
    // test nothing indexed from this folder.
    data_reset();
    for (int i = 0; i < 3; i++) {
        if (had_env[i])
            setenv(env_names[i], saved_env[i].c_str(), 1);
        else
            unsetenv(env_names[i]);
    }
    // Passing ec keeps remove_all from throwing; a folder that cannot be removed is left behind
    // without failing the test.
    std::error_code ec;
    if (!root.empty())
        std::filesystem::remove_all(root, ec);
}

bool write_bytes(const std::string &path, const std::string &bytes)
{
    std::error_code ec;
    // Errors making the folders are ignored here. If the folder is missing, the open below fails
    // and the function returns false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // The stream state after the write is the result, so a failed open or a short write gives
    // false.
    return (bool)out;
}

bool write_flat_track(const std::string &directory, float cell)
{
    char header[64];
    // The body is 2 * 25 zero bytes, two for each point of the 5 x 5 field.
    snprintf(header, sizeof header, "1 %f 0.0 0.0\n:", cell);
    std::string dir = directory + "/";
    // The && chain stops at the first file that fails to write. The shading is a 5 x 5 binary PPM,
    // so it has 75 bytes, three per pixel.
    return write_bytes(dir + "terrain.hf", header + std::string(2 * 25, '\0')) &&
           write_bytes(dir + "shadingx2.ppm", "P6\n5 5\n255\n" + std::string(75, '\100')) &&
           write_bytes(dir + "tileinfo", "addtile\n") &&
           write_bytes(dir + "tilemap", std::string(4, '\0'));
}

bool file_exists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string read_rest(DataFile *file)
{
    std::string out;
    char block[4096];
    size_t got;
    // A read of 0 ends the loop, and only the bytes actually read are appended.
    while ((got = data_read(file, block, sizeof block)) > 0)
        out.append(block, got);
    return out;
}

std::string read_data(const char *name)
{
    DataFile *file = data_open(name, "rb");
    if (!file)
        return "<missing>";
    std::string out = read_rest(file);
    data_close(file);
    return out;
}

std::string make_saf(const std::vector<SafMember> &members)
{
    std::string header, body;
    for (const SafMember &m : members) {
        // Every header line must come before the "-" line and the bodies. For example, members
        // {"a","xy"} and {"b",""} give "2 a\n0 b\n-\nxy".
        header += std::to_string(m.bytes.size()) + " " + m.name + "\n";
        body += m.bytes;
    }
    return header + "-\n" + body;
}

::testing::AssertionResult TempHomeTest::copy_packed_game_data() const
{
    std::error_code ec;
    // Through ec, copy_file reports a missing build file, or one already in the data folder, as an
    // assertion failure instead of throwing.
    std::filesystem::copy_file(std::string(RUTTMOOR_BUILD_DIR) + "/zzzz.saf", data + "zzzz.saf",
                               ec);
    if (ec)
        return ::testing::AssertionFailure() << "the packed game data is needed: " << ec.message();
    return ::testing::AssertionSuccess();
}
