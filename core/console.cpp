// The console's command table (see console.h).
#include "core/console.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Rows are held by pointer into each module's own table and kept sorted by name, so
// console_command(index) lists the commands alphabetically.
static struct {
    std::vector<const ConsoleCommand *> rows; // sorted by name
} table;

static bool before(const ConsoleCommand *a, const ConsoleCommand *b)
{
    return strcmp(a->name, b->name) < 0;
}

void console_register(const ConsoleCommand *rows, int count)
{
    for (int i = 0; i < count; i++) {
        // A row with no name or no function is passed over, and a name already present keeps its
        // first row.
        if (!rows[i].name || !rows[i].run || console_find(rows[i].name))
            continue;
        // Inserting at the lower bound keeps the vector sorted.
        auto at = std::lower_bound(table.rows.begin(), table.rows.end(), &rows[i], before);
        table.rows.insert(at, &rows[i]);
    }
}

const ConsoleCommand *console_find(const char *name)
{
    for (const ConsoleCommand *c : table.rows)
        if (strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

int console_command_count()
{
    return (int)table.rows.size();
}

const ConsoleCommand *console_command(int index)
{
    if (index < 0 || index >= (int)table.rows.size())
        return nullptr;
    return table.rows[index];
}

static bool blank(char c)
{
    return c == ' ' || c == '\t';
}

bool console_run(const char *line)
{
    size_t n = 0;
    // The word runs to the first blank or the end; "fov 90" gives "fov", with args "90".
    while (line[n] && !blank(line[n]))
        n++;
    std::string word(line, n);
    const ConsoleCommand *c = console_find(word.c_str());
    if (!c)
        return false;
    const char *args = line + n;
    while (blank(*args))
        args++;
    c->run(args);
    return true;
}

static const char *skip_blanks(const char *p)
{
    while (blank(*p))
        p++;
    return p;
}

bool console_int_arg(const char *args, int *out)
{
    const char *p = skip_blanks(args);
    if (!*p)
        return false;
    char *end;
    errno = 0;
    long v = strtol(p, &end, 10);
    // The bounds are those of a 32-bit int, so a long that fits but an int would not is refused.
    if (end == p || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    // Trailing text refuses the whole argument: "5x" or "5 6" returns false.
    if (*skip_blanks(end))
        return false;
    *out = (int)v;
    return true;
}

bool console_float_args(const char *args, float *out, int count)
{
    const char *p = args;
    for (int i = 0; i < count; i++) {
        p = skip_blanks(p);
        if (!*p)
            return false;
        char *end;
        double v = strtod(p, &end);
        // Values beyond 3.0e38 are refused because they would overflow a float.
        if (end == p || !std::isfinite(v) || std::fabs(v) > 3.0e38)
            return false;
        // Each number must end at a blank or the end, so "1,2" is refused.
        if (*end && !blank(*end))
            return false;
        out[i] = (float)v;
        p = end;
    }
    return !*skip_blanks(p);
}

std::string console_trimmed(const char *args)
{
    std::string s = args;
    // Line ends are removed along with spaces and tabs.
    while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}
