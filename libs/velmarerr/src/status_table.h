// Every status velmarerr knows, with its text: the one table, made from the lists of
// the libraries that return the statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmarerr {

struct StatusEntry {
    int16_t code;
    std::string_view text;
};

// The text of `code`, or none for a code the table does not hold.
std::optional<std::string_view> statusText(int16_t code);

}  // namespace velmarerr
