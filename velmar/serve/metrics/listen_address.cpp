/*
 * Parses HOST:PORT text. A bracketed host ends at the first ']' and may hold colons; a bare host
 * ends at the last ':' and may hold none. The host's characters are checked, but no name is looked
 * up. The port must be one to five digits with a value up to 65535. Each refusal sets `error` to
 * the option, the text, the reason and the expected form, and returns nothing. listenAddressText()
 * puts back the brackets for a host with a colon.
 */
#include "listen_address.h"

#include <algorithm>
#include <cctype>

namespace velmar::serve {
namespace {

bool isHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

// A bracketed IPv6 address holds hexadecimal digits, colons, dots (an IPv4 tail) and a
// zone after '%'.
bool isBracketedCharacter(char c) { return isHostCharacter(c) || c == ':' || c == '%'; }

}  // namespace

std::optional<ListenAddress> readListenAddress(std::string_view text, const std::string& option, std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = option + ": \"" + std::string(text) + "\" " + why +
                " (HOST:PORT, such as 127.0.0.1:9602 or [::1]:9602; port 0 for any free port)";
        return std::nullopt;
    };
    ListenAddress address;
    std::string_view rest;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return refuse("has no ']' after its IPv6 address");
        address.host = text.substr(1, close - 1);
        if (address.host.empty() || !std::all_of(address.host.begin(), address.host.end(), isBracketedCharacter))
            return refuse("has no IPv6 address in its brackets");
        rest = text.substr(close + 1);
        if (!rest.starts_with(':')) return refuse("has no ':' and port after its address");
        rest.remove_prefix(1);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return refuse("has no port");
        address.host = text.substr(0, colon);
        rest = text.substr(colon + 1);
        // Cut at the last colon, "::1:9602" gives the host "::1", which is refused here rather
        // than taken as a host.
        if (address.host.find(':') != std::string::npos) return refuse("needs its IPv6 address in brackets");
        if (address.host.empty()) return refuse("has no host");
        if (!std::all_of(address.host.begin(), address.host.end(), isHostCharacter))
            return refuse("has no host name or address before its port");
    }
    // At most five digits keeps std::stoul in range; "99999" passes here and is refused below.
    // Example: "[::1]:9602" gives host "::1" and port 9602.
    if (rest.empty() || rest.size() > 5 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return refuse("has no port number from 0 to 65535");
    const unsigned long port = std::stoul(std::string(rest));
    if (port > 65535) return refuse("has no port number from 0 to 65535");
    address.port = static_cast<uint16_t>(port);
    return address;
}

// Example: host "::1" with port 0 gives "[::1]:0", which readListenAddress() reads back.
std::string listenAddressText(const std::string& host, uint16_t port) {
    const bool bracket = host.find(':') != std::string::npos;
    return (bracket ? "[" + host + "]" : host) + ':' + std::to_string(port);
}

}  // namespace velmar::serve
