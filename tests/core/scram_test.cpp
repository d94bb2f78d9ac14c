// The ".scram" cipher and enciphered files read through the data-file layer.
#include <cstdlib>

#include "core/datafile.h"
#include "core/scram.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

// Enciphers a copy in place and returns it. The cipher keeps the length, and applying it twice
// gives back the plain text, as the first test checks.
static std::string enciphered(std::string text)
{
    scram_buffer((uint8_t *)text.data(), text.size());
    return text;
}

TEST(Scram, DecipheringInPiecesMatchesTheWholeFile)
{
    std::string plain;
    // 1000 bytes span fifteen full 64-byte keystream blocks plus a partial one at the end.
    for (int i = 0; i < 1000; i++)
        plain += (char)(i * 7 + i / 13);
    std::string cipher = enciphered(plain);
    ASSERT_EQ(cipher.size(), plain.size());
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(enciphered(cipher), plain);

    // Pieces that straddle the 64-byte keystream blocks in every way.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
        SCOPED_TRACE(piece);
        std::string out = cipher;
        ScramStream stream;
        // One stream, begun once and applied to successive pieces, must give the same result as a
        // single call on the whole, so the keystream position carries across calls.
        scram_begin(&stream);
        for (size_t at = 0; at < out.size(); at += piece)
            scram_apply(&stream, (uint8_t *)out.data() + at, std::min(piece, out.size() - at));
        EXPECT_EQ(out, plain);
    }
}

using ScramFileTest = TempHomeTest;

TEST_F(ScramFileTest, EncipheredFormsReadAsPlainText)
{
    std::string text = "6 4.0 0.0 0.0\n";
    ASSERT_TRUE(write_bytes(data + "one/terrain.hf.scram", enciphered(text)));
    // Reading by the name without .scram finds the enciphered file and returns the plain text.
    EXPECT_EQ(read_data("@one/terrain.hf"), text);

    std::string plain = root + "/plain.txt";
    ASSERT_TRUE(write_bytes(plain, text));
    // gzip -n leaves out the stored name and time, so the compressed bytes are the same on every
    // run.
    ASSERT_EQ(system(("gzip -n '" + plain + "'").c_str()), 0);
    std::string gz = read_file(plain + ".gz");
    ASSERT_TRUE(write_bytes(data + "two/terrain.hf.gz.scram", enciphered(gz)));
    EXPECT_EQ(read_data("@two/terrain.hf"), text);

    // Inside an archive the keystream starts at the member's first byte.
    ASSERT_TRUE(write_bytes(data + "a.saf", make_saf({{"first", "xyz"},
                                                      {"three.scram", enciphered(text)},
                                                      {"four.gz.scram", enciphered(gz)}})));
    data_reset();
    EXPECT_EQ(read_data("@three"), text);
    EXPECT_EQ(read_data("@four"), text);

    DataFile *file = data_open("@three", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(data_read_int(file), 6);
    // Seeking within an enciphered archive member is expected to fail.
    EXPECT_FALSE(data_seek(file, 0));
    data_close(file);
}

TEST_F(ScramFileTest, GarbageIsPlainGarbageOrARefusedGzipHeader)
{
    std::string garbage(300, '\x5a');
    ASSERT_TRUE(write_bytes(data + "g.scram", garbage));
    ASSERT_TRUE(write_bytes(data + "h.gz.scram", garbage));
    // A .scram file with no gzip suffix reads as deciphered bytes of the same length, whatever
    // they are.
    EXPECT_EQ(read_data("@g").size(), garbage.size());
    // Deciphered, the .gz.scram garbage is not a valid gzip stream, so opening it, whether by data
    // name or by full path, returns null.
    EXPECT_EQ(data_open("@h", "rb"), nullptr);
    EXPECT_EQ(data_open((data + "h").c_str(), "rb"), nullptr);
}
