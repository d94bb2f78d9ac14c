// The line reader of the data tools' description files (tracks, art, sprites,
// ground and sky): the text taken a line at a time, numbered from 1, with its
// comment cut off. A '#' starts a comment that runs to the end of the line; in the
// files where '#' also begins a colour ("#rrggbb"), only a '#' followed by a blank
// or ending the line does. Lines left with nothing but blanks are passed over.
#pragma once

#include <functional>
#include <string>

enum class DescComments {
    Hash,      // every '#'
    HashBlank, // '#' before a blank or at the line's end ("#a0b1c2" is a colour)
};

// Called with each line's number and its text without the comment (and without the
// "\n"); returning false stops the reading.
using DescLineFn = std::function<bool(int number, const std::string &line)>;

// False when take stopped the reading.
bool desc_each_line(const std::string &text, DescComments comments, const DescLineFn &take);
// The whole file into *text; false when it cannot be read.
bool desc_load(const std::string &path, std::string *text);
