// The reader's own words of a JSON error: nlohmann's messages start with the exception's name,
// "[json.exception.parse_error.101] ", which says nothing to a user.
#pragma once

#include <string>

inline std::string jsonErrorText(const std::string& what) {
    const std::size_t end = what.find("] ");
    return what.rfind("[json.exception.", 0) == 0 && end != std::string::npos ? what.substr(end + 2) : what;
}
