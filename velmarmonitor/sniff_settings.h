// What a sniffer reads: a serial device, its baud rate, the message format to decode (none:
// each frame's own start character says), and the silence that ends a frame.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velmar::monitor {

struct SniffSettings {
    static constexpr int32_t kDefaultBaud = 19200;

    QString device;
    int32_t baud = kDefaultBaud;
    std::optional<int32_t> format;  // 1 binary, 10 ASCII, 11 Tavix
    std::optional<double> gapMs;    // milliseconds; none: 3.5 characters' time at the baud rate
};

}  // namespace velmar::monitor
