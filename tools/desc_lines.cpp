// The data tools' description lines: comments cut, blank lines passed over.
#include "tools/desc_lines.h"

#include <cctype>
#include <cstdio>

// With Hash, the first '#' is returned. With HashBlank, only a '#' followed by a blank or ending
// the line counts: "fill #a0b1c2 # sky" is cut at the second '#'.
static size_t comment_start(const std::string &line, DescComments comments)
{
    for (size_t k = 0; k < line.size(); k++) {
        if (line[k] != '#')
            continue;
        if (comments == DescComments::Hash || k + 1 == line.size() ||
            isspace((unsigned char)line[k + 1]))
            return k;
    }
    return std::string::npos;
}

bool desc_each_line(const std::string &text, DescComments comments, const DescLineFn &take)
{
    size_t pos = 0;
    // Every line is counted, blank or comment lines too, so numbers match the file's lines. Text
    // ending in '\n' gives no extra empty line.
    for (int number = 1; pos < text.size(); number++) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t hash = comment_start(line, comments);
        if (hash != std::string::npos)
            line.resize(hash);
        // '\r' counts as blank so CRLF blank lines are skipped; lines with text keep their '\r'.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (!take(number, line))
            return false;
    }
    return true;
}

bool desc_load(const std::string &path, std::string *text)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    text->clear();
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, got);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}
