// The baud rates a port may be opened with (docs/protocol.md, "Line settings"): for the
// driver's ports, for sniffers, and for the lists that offer them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmarnrd {

inline constexpr std::array<int32_t, 11> kBaudRates{300,   600,   1200,  2400,  4800,  9600,
                                                    19200, 38400, 57600, 76800, 115200};

// The bits of one character on the wire: start, 8 data, stop.
inline constexpr int32_t kBitsPerCharacter = 10;

// The baud rate a sniffer reads a line at when none is given.
inline constexpr int32_t kSniffDefaultBaud = 19200;

constexpr bool supportedBaud(int32_t baud) {
    return std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end();
}
static_assert(supportedBaud(kSniffDefaultBaud));

}  // namespace velmarnrd
