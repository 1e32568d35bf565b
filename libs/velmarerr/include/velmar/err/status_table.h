// Every status velmarerr knows, with its text: the one table, made from the lists of the
// libraries that return the statuses. VelmarErrorAsString reads it, and so do the programs
// that show statuses in C++ (linking velmarerr_table).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmarerr {

struct StatusEntry {
    int16_t code;
    std::string_view text;
};

// The text of `code`, or none for a code the table does not hold.
std::optional<std::string_view> statusText(int code);

// Room for the words of a code the table does not hold, the longest being
// "Unknown status code -2147483648".
using UnknownStatusRoom = std::array<char, 40>;

// The text of `code`: the table's, or words that name the code ("Unknown status code N")
// written into `room`.
std::string_view statusWords(int code, UnknownStatusRoom& room);
std::string statusWords(int code);

}  // namespace velmarerr
