#include "net/rider_text.h"

#include "sim/racer.h"

// Separators inside a field would shift the fields after it.
static std::string field(const char *s)
{
    std::string t = s ? s : "";
    for (char &c : t)
        if (c == '|' || c == '\n' || (unsigned char)c < 32)
            c = ' ';
    return t;
}

std::string net_rider_description(const Racer *r)
{
    if (!r)
        return "";
    return field(r->model.name) + "|" + field(r->rider_texture) + "|" + field(r->bike_texture) +
           "|" + field(r->wheel_texture) + "|" + field(r->head_texture) + "\n" + field(r->plate) +
           "\n" + field(r->rider_name);
}
