// Where the metrics are served: HOST:PORT, with an IPv6 address in brackets
// ("127.0.0.1:9602", "[::1]:9602", "localhost:9602"). Port 0 asks for any free port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::serve {

struct ListenAddress {
    std::string host;  // without brackets
    uint16_t port = 0;
};

// The address in `text`, read strictly: a host and a decimal port from 0 to 65535, nothing
// left over. None, with the reason in `error` (naming `option`), when it is not one.
std::optional<ListenAddress> readListenAddress(std::string_view text, const std::string& option, std::string& error);

// HOST:PORT again, the host in brackets when it holds a colon.
std::string listenAddressText(const std::string& host, uint16_t port);

}  // namespace velmar::serve
