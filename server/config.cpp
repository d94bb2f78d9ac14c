// The server's settings: one table of keys shared by the configuration file
// ("key value" lines, "#" comments) and the command line ("--key value").
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/protocol.h"
#include "server/server.h"

static bool parse_int(const char *text, long lo, long hi, long *out)
{
    if (!text || !*text)
        return false;
    // errno is reset so an out-of-range strtol result is caught. Trailing text such as "80x" is
    // rejected by the *end test.
    errno = 0;
    char *end;
    long v = strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

static bool parse_real(const char *text, double lo, double hi, double *out)
{
    if (!text || !*text)
        return false;
    char *end;
    double v = strtod(text, &end);
    // No errno test here: an overflowing value such as "1e999" comes back infinite and fails the
    // isfinite test instead.
    if (*end || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

static bool parse_bool(const char *text, bool *out)
{
    // Only these exact lowercase words and digits are accepted; "Yes" or "true" fail.
    if (strcmp(text, "yes") == 0 || strcmp(text, "1") == 0 || strcmp(text, "on") == 0)
        return *out = true, true;
    if (strcmp(text, "no") == 0 || strcmp(text, "0") == 0 || strcmp(text, "off") == 0)
        return *out = false, true;
    return false;
}

// A track directory: a data name without "..", a leading "/" or blanks. A path given
// on the command line names the track by its last part.
static bool parse_tracks(const char *text, std::vector<std::string> *out)
{
    out->clear();
    std::string all = text;
    size_t start = 0;
    // The loop runs while start <= size, so a trailing comma yields a final empty piece and fails,
    // as does ",," in the middle.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string t =
            all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Trailing slashes go first, then only the last path part is kept: "tracks/mx1/" becomes
        // "mx1".
        while (!t.empty() && t.back() == '/')
            t.pop_back();
        size_t slash = t.rfind('/');
        if (slash != std::string::npos)
            t = t.substr(slash + 1);
        if (t.empty() || t == "." || t == ".." || t.size() > NET_TRACK_NAME_MAX)
            return false;
        for (char c : t)
            if ((unsigned char)c <= ' ' || c == '\\')
                return false;
        out->push_back(t);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !out->empty();
}

static bool parse_knockout(const char *text, std::string *out)
{
    int count = 0;
    const char *p = text;
    while (*p) {
        char *end;
        errno = 0;
        long v = strtol(p, &end, 10);
        // Numbers may be separated only by spaces; a tab, comma or sign-less junk after a number
        // fails, as does any value above 160.
        if (end == p || errno || v < 0 || v > 160 || (*end && *end != ' '))
            return false;
        count++;
        p = end;
        while (*p == ' ')
            p++;
    }
    // At most 16 numbers; an empty string counts 0 and is accepted as an empty knockout. The text
    // is stored as given.
    if (count > 16)
        return false;
    *out = text;
    return true;
}

bool server_set_option(ServerConfig *c, const char *key, const char *value, std::string *error)
{
    long n;
    double d;
    bool ok = true;
    if (!value) {
        *error = std::string("missing value for '") + key + "'";
        return false;
    }
    // Each field is assigned inside the comma expression only after its value parsed, so a bad
    // value leaves the setting as it was.
    if (strcmp(key, "port") == 0)
        ok = parse_int(value, 1, 65535, &n) && (c->port = (int)n, true);
    else if (strcmp(key, "bind") == 0)
        ok = *value && strlen(value) < 200 && (c->bind = value, true);
    else if (strcmp(key, "riders") == 0)
        ok = parse_int(value, 1, 160, &n) && (c->max_riders = (int)n, true);
    else if (strcmp(key, "password") == 0)
        ok = strlen(value) <= 64 && (c->password = value, true);
    else if (strcmp(key, "tracks") == 0)
        ok = parse_tracks(value, &c->tracks);
    else if (strcmp(key, "laps") == 0)
        ok = parse_int(value, 0, 100, &n) && (c->laps = (int)n, true);
    else if (strcmp(key, "minutes") == 0)
        ok = parse_int(value, 0, 120, &n) && (c->minutes = (int)n, true);
    else if (strcmp(key, "warmup") == 0)
        ok = parse_real(value, 0, 600, &d) && (c->warmup = d, true);
    else if (strcmp(key, "lobby") == 0)
        ok = parse_real(value, 0, 600, &d) && (c->lobby = d, true);
    else if (strcmp(key, "pause") == 0)
        ok = parse_real(value, 0, 600, &d) && (c->pause = d, true);
    else if (strcmp(key, "arcade") == 0)
        ok = parse_bool(value, &c->arcade);
    else if (strcmp(key, "off-course-bias") == 0)
        ok = parse_real(value, 0, 1000, &d) && (c->off_course_bias = (float)d, true);
    else if (strcmp(key, "off-course-scale") == 0)
        ok = parse_real(value, 1, 100, &d) && (c->off_course_scale = (float)d, true);
    else if (strcmp(key, "knockout") == 0)
        ok = parse_knockout(value, &c->knockout);
    else if (strcmp(key, "upload-limit") == 0)
        ok = parse_int(value, 0, 64L << 20, &n) && (c->upload_max = n, true);
    else if (strcmp(key, "home") == 0)
        ok = *value && (c->home = value, true);
    else {
        *error = std::string("unknown option '") + key + "'";
        return false;
    }
    if (!ok)
        *error =
            std::string("bad value '") + std::string(value).substr(0, 200) + "' for '" + key + "'";
    return ok;
}

bool server_read_config(const char *path, ServerConfig *config, std::string *error)
{
    FILE *f = fopen(path, "r");
    if (!f) {
        *error = std::string("can't read '") + path + "': " + strerror(errno);
        return false;
    }
    char line[1024];
    int number = 0;
    bool ok = true;
    // Reading stops at the first bad line; later lines are not looked at, and values set before it
    // stay in the config.
    while (ok && fgets(line, sizeof line, f)) {
        number++;
        size_t len = strlen(line);
        // A full buffer with no newline means the line was longer than 1022 characters plus its
        // newline.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            *error = std::string(path) + ":" + std::to_string(number) + ": line too long";
            ok = false;
            break;
        }
        while (len && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == ' ' ||
                       line[len - 1] == '\t'))
            line[--len] = 0;
        char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p || *p == '#')
            continue;
        char *value = p;
        // The key ends at the first space, tab or "="; any run of those separates it from the
        // value, so "port = 8000", "port=8000" and "port 8000" all read alike.
        while (*value && *value != ' ' && *value != '\t' && *value != '=')
            value++;
        if (*value)
            *value++ = 0;
        while (*value == ' ' || *value == '\t' || *value == '=')
            value++;
        std::string why;
        // A key with nothing after it is passed an empty value, which some options accept
        // (password) and others reject (port).
        if (!server_set_option(config, p, value, &why)) {
            *error = std::string(path) + ":" + std::to_string(number) + ": " + why;
            ok = false;
        }
    }
    fclose(f);
    return ok;
}

bool server_check_config(const ServerConfig &c, std::string *error)
{
    if (c.tracks.empty()) {
        *error = "no track to race on (--tracks DIR[,DIR...])";
        return false;
    }
    // Either a lap count or a time limit is enough; only both being 0 is refused.
    if (c.laps == 0 && c.minutes == 0) {
        *error = "a race needs laps or minutes";
        return false;
    }
    return true;
}
