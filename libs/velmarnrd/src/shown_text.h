// Text of the ports file as a message may show it: bytes that are no printable ASCII as
// \xNN, and at most 40 of them (a binary file's line must not reach a terminal as it is).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velmarnrd {

inline std::string shown(std::string_view text) {
    constexpr std::size_t kLongest = 40;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (text.size() > kLongest) out += "...";
    return out;
}

}  // namespace velmarnrd
