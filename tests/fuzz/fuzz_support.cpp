// The scratch folders and file helpers of the fuzz harnesses.
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/datafile.h"

// Gives each fuzz harness one scratch tree per process, made on first use, with a data folder and
// a home folder, and helpers that write, remove and split input bytes into files there. Every
// helper reaches the tree through make_scratch, so the first call of any of them creates it and
// sets the environment before a file is written. fuzz_split cuts one input at "\n%%\n" lines, and
// the track and data-file helpers map those pieces onto named files.
static struct {
    bool ready;
    std::string data;
    std::string home;
} scratch;

static void make_scratch()
{
    // Runs once per process; later calls only hand back the stored paths.
    if (scratch.ready)
        return;
    scratch.ready = true;
    const char *tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the six X's in place, hence
    // the writable, NUL-terminated copy.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ruttmoor-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        perror("mkdtemp");
        abort();
    }
    std::string root = buffer.data();
    scratch.data = root + "/data/";
    // Only the data folder is created here; the home folder under xdg/Ruttmoor/ is left for
    // callers such as the config harness to create.
    scratch.home = root + "/xdg/Ruttmoor/";
    std::filesystem::create_directories(scratch.data);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("QK_HOME", (root + "/data").c_str(), 1);
    // Reset after the variables are set, so the data layer starts over with the new tree.
    data_reset();
    // The folder goes when the process ends, however many inputs it ran.
    static std::string to_remove = root;
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(to_remove, ec);
    });
}

const std::string &fuzz_data_dir()
{
    make_scratch();
    return scratch.data;
}

const std::string &fuzz_home_dir()
{
    make_scratch();
    return scratch.home;
}

void fuzz_write(const std::string &relative, const void *bytes, size_t size)
{
    std::string path = fuzz_data_dir() + relative;
    std::error_code ec;
    // Missing parent folders are made with errors ignored; if the open still fails, the run
    // aborts.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    // An empty input still leaves an empty file, without calling fwrite.
    if (size)
        fwrite(bytes, 1, size, f);
    fclose(f);
}

void fuzz_write(const std::string &relative, const std::string &bytes)
{
    fuzz_write(relative, bytes.data(), bytes.size());
}

void fuzz_remove(const std::string &relative)
{
    std::error_code ec;
    std::filesystem::remove(fuzz_data_dir() + relative, ec);
}

void fuzz_tiny_track(const char *directory)
{
    std::string dir = std::string(directory) + "/";
    // A header, then 25 little-endian 16-bit samples for a 5 by 5 grid; for example i = 7 gives (7
    // % 5) * 8000 = 16000, written as bytes 128 then 62.
    std::string hf = "1 32.0 0.0 8.0\n:";
    for (int i = 0; i < 25; i++) {
        int v = (i % 5) * 8000;
        hf += (char)(v & 255);
        hf += (char)(v >> 8);
    }
    fuzz_write(dir + "terrain.hf", hf);
    fuzz_write(dir + "shadingx2.ppm", "P6\n5 5\n255\n" + std::string(75, '\100'));
    fuzz_write(dir + "tileinfo", "friction 1.0 1.0\nroll_resist 5 15 1\naddtile\n");
    fuzz_write(dir + "tilemap", std::string(4, '\0'));
    fuzz_write(dir + "timing_gates",
               "startinggate:\n[64 0 100 ] 0 null null null\n[70 0 100] 0 null null null\n"
               "checkpoints:\n"
               "10 [64 0 80] [0 0 -1]\n10 [64 0 40] [0 0 -1]\n10 [100 0 64] [1 0 0]\n"
               "firstlap:\n0 1 2\nnormallap:\n0 1 2\n");
    fuzz_write(dir + "desc", std::string(directory) + "\n");
}

std::vector<std::string> fuzz_split(const uint8_t *data, size_t size, size_t parts)
{
    std::vector<std::string> out(parts);
    std::string all((const char *)data, size);
    size_t at = 0;
    for (size_t p = 0; p + 1 < parts; p++) {
        // With two parts, "a\n%%\nb" finds the cut at 1, so piece 0 is "a\n", at becomes 5 and
        // piece 1 is "b"; fewer separators than parts leave the later pieces empty.
        size_t cut = all.find("\n%%\n", at);
        if (cut == std::string::npos) {
            out[p] = all.substr(at);
            return out;
        }
        out[p] = all.substr(at, cut + 1 - at);
        at = cut + 4;
    }
    out[parts - 1] = all.substr(std::min(at, all.size()));
    return out;
}

void fuzz_track_files(const std::vector<const char *> &files, const uint8_t *data, size_t size)
{
    // Cleared first so that files written for an earlier input cannot linger into this one.
    static const char *const optional[] = {"lighting", "billboards",  "statues", "flaggers",
                                           "cameras",  "shadows.pgm", "decals",  "texturelist"};
    for (const char *name : optional)
        fuzz_remove(std::string("t/") + name);
    fuzz_tiny_track("t");
    std::vector<std::string> pieces = fuzz_split(data, size, files.size());
    for (size_t i = 0; i < files.size(); i++) {
        if (!pieces[i].empty())
            fuzz_write(std::string("t/") + files[i], pieces[i]);
    }
}

void fuzz_data_files(const std::vector<const char *> &files, const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces = fuzz_split(data, size, files.size());
    for (size_t i = 0; i < files.size(); i++) {
        // An empty piece removes the file, so it is absent rather than empty.
        if (pieces[i].empty())
            fuzz_remove(files[i]);
        else
            fuzz_write(files[i], pieces[i]);
    }
}
