// The formatted reader every text parser uses: the input is a text file read with
// each of the directives the game's parsers use, in turn, until it ends.
#include <string>

#include "core/datafile.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("scan.txt", data, size);
    DataFile *file = data_open((fuzz_data_dir() + "scan.txt").c_str(), "rb");
    if (!file)
        return 0;
    char word[1024], line[256];
    int i = 0, n = 0;
    long long ll = 0;
    float f[7];
    double d = 0;
    short h = 0;
    signed char c = 0;
    long double ld = 0;
    // The directives come round in turn by round % 10, so each runs at most 40 times on what is
    // left of the file.
    for (int round = 0; round < 400; round++) {
        int got = 0;
        switch (round % 10) {
        case 0:
            got = data_scanf(file, " [ %f %f %f ] %f %1023s", &f[0], &f[1], &f[2], &f[3], word);
            break;
        case 1:
            got = data_scanf(file, "%d %lld %n", &i, &ll, &n);
            break;
        case 2:
            got = data_scanf(file, " \"%1023[^\"]\"", word);
            break;
        case 3:
            got = data_scanf(file, "%lf %x %o %i", &d, &i, &i, &i);
            break;
        case 4:
            data_skip_comments(file);
            // Counts as a match unless the result is INT_MIN, written this way because 2147483648
            // is not an int literal.
            got = data_read_int(file) != -2147483647 - 1;
            break;
        case 5:
            got = data_gets(file, line, sizeof line) != nullptr;
            break;
        case 6:
            // Skips the rest of the line without storing it, then reads three characters with no
            // terminator.
            got = data_scanf(file, " %*[^\n]%n %3c", &n, word);
            break;
        case 7:
            got = data_scanf(file, "%f [ %f %f %f ] [ %f %f %f ]", &f[0], &f[1], &f[2], &f[3],
                             &f[4], &f[5], &f[6]);
            break;
        case 8:
            // The leading "%%" matches a literal percent sign.
            got = data_scanf(file, "%%%hd %hhd %Lf", &h, &c, &ld);
            break;
        case 9:
            got = data_scanf(file, "%80s", word);
            break;
        }
        if (got == DATA_EOF || data_peekc(file) == DATA_EOF)
            break;
        // A round that matched nothing drops one character, so the next directive doesn't stall on
        // the same byte.
        if (got == 0)
            data_getc(file);
    }
    data_close(file);
    return 0;
}
