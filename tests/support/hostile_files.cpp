/*
 * Builds the hostile inputs the tests feed to readers, and reads the process's memory high-water
 * mark. gzip_repeated writes a raw deflate stream inside a gzip header and trailer it writes
 * itself, and builds the CRC-32 by combining per-block checksums rather than hashing the whole
 * output. write_blank_png writes an all-zero 1-bit greyscale image row by row through libpng. The
 * peak-memory pair goes through Linux /proc files, so a reset must come before the work whose peak
 * is then read.
 */
#include "tests/support/hostile_files.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

// One block of about a megabyte of pieces is deflated once after a full flush,
// which leaves the compressor without history at a byte boundary: the same
// compressed bytes then stand for every further copy of the block, so a gigabyte
// costs no more time than a megabyte.
std::string gzip_repeated(const std::string &piece, size_t count)
{
    // About 1 MiB of whole pieces per block, and a piece longer than that still gives one per
    // block; a 4-byte piece gives 262144 per block.
    size_t per_block = std::max<size_t>(1, (1 << 20) / piece.size());
    std::string block;
    for (size_t i = 0; i < per_block; i++)
        block += piece;
    // count splits into whole blocks plus a remainder: 600000 pieces of 4 bytes give 2 blocks and
    // 75712 pieces left over.
    size_t blocks = count / per_block;
    std::string rest;
    for (size_t i = 0; i < count % per_block; i++)
        rest += piece;

    z_stream zs = {};
    // Window bits of -15 make deflate emit a raw stream with no zlib header or trailer, so the
    // gzip framing written below is the only framing.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> buffer(1 << 16);
    // Feeds all of bytes and drains the output 64 KiB at a time; a full output buffer means more
    // may be pending, so the loop stops only once deflate leaves room.
    auto deflate_all = [&](const std::string &bytes, int flush) {
        std::string out;
        zs.next_in = (Bytef *)bytes.data();
        zs.avail_in = (uInt)bytes.size();
        do {
            zs.next_out = buffer.data();
            zs.avail_out = (uInt)buffer.size();
            deflate(&zs, flush);
            out.append((const char *)buffer.data(), buffer.size() - zs.avail_out);
        } while (zs.avail_out == 0);
        return out;
    };
    // The fixed ten-byte gzip header with no optional fields, so the deflate data follows it at
    // once.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    uLong crc = crc32(0, nullptr, 0);
    if (blocks > 0) {
        // Z_FULL_FLUSH ends on a byte boundary and clears the history, so these bytes decode the
        // same wherever they sit and can be appended once per block.
        std::string packed = deflate_all(block, Z_FULL_FLUSH);
        uLong block_crc = crc32(0, (const Bytef *)block.data(), (uInt)block.size());
        for (size_t i = 0; i < blocks; i++) {
            out += packed;
            // crc32_combine extends the running checksum by one block's checksum and length
            // without reading the data again.
            crc = crc32_combine(crc, block_crc, (z_off_t)block.size());
        }
    }
    // The remainder, which may be empty, is deflated with Z_FINISH, which writes the final block
    // that closes the stream.
    out += deflate_all(rest, Z_FINISH);
    deflateEnd(&zs);
    crc = crc32_combine(crc, crc32(0, (const Bytef *)rest.data(), (uInt)rest.size()),
                        (z_off_t)rest.size());
    // The gzip trailer holds the CRC-32 and then the length modulo 2^32, both little-endian; the
    // cast to 32 bits does the modulo.
    uint32_t size = (uint32_t)(count * piece.size());
    for (uint32_t v : {(uint32_t)crc, size})
        for (int i = 0; i < 4; i++)
            out.push_back((char)(v >> (8 * i)));
    return out;
}

bool write_blank_png(const std::string &path, int width, int height)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a longjmp back to here; both structs and the file are released
    // before returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    // At a bit depth of 1, each byte of a row packs eight pixels, hence the (width + 7) / 8 bytes
    // of zeros below.
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row((size_t)(width + 7) / 8, 0);
    for (int y = 0; y < height; y++)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose is returned because buffered bytes can still fail to reach the disk
    // there.
    return fclose(f) == 0;
}

void peak_memory_reset()
{
    // Writing 5 to clear_refs sets the kernel's VmHWM back to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long peak_memory_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // VmHWM is given in kB, so dividing by 1024 gives MB; -1 comes back when no such line is
        // found.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    }
    return -1;
}
