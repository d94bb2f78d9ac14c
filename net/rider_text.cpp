/*
 * Builds the rider description that client and server pass round, either from a racer or from
 * separate settings. Each field is cleaned before the separators are put between them, so the text
 * always splits back into the same fields.
 */
#include "net/rider_text.h"

#include "sim/racer.h"

// Separators inside a field would shift the fields after it.
static std::string field(const char *s)
{
    // A null field becomes empty. '|', newlines and other control characters become spaces, so
    // "A|B" gives "A B".
    std::string t = s ? s : "";
    for (char &c : t)
        if (c == '|' || c == '\n' || (unsigned char)c < 32)
            c = ' ';
    return t;
}

std::string net_rider_description_of(const char *bike, const char *rider_texture,
                                     const char *bike_texture, const char *wheel_texture,
                                     const char *head_texture, const char *number, const char *name)
{
    return field(bike) + "|" + field(rider_texture) + "|" + field(bike_texture) + "|" +
           field(wheel_texture) + "|" + field(head_texture) + "\n" + field(number) + "\n" +
           field(name);
}

std::string net_rider_description(const Racer *r)
{
    if (!r)
        return "";
    // The model's name fills the bike field, and the plate fills the number field.
    return net_rider_description_of(r->model.name, r->rider_texture, r->bike_texture,
                                    r->wheel_texture, r->head_texture, r->plate, r->rider_name);
}
