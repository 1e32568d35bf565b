// One serial device, opened for exclusive use in raw 8-bit mode at a given baud rate and,
// when asked, in an RS-485 mode, with waits on poll() against deadlines on the monotonic
// clock. Its terminal settings and RS-485 mode are put back when it closes, and when the
// open fails half way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <velmar/nrd/raw_terminal.h>
#include <velmar/nrd/rs485_options.h>

#include "terminal_calls.h"

namespace velmarnrd {

using Clock = std::chrono::steady_clock;

class SerialPort {
public:
    explicit SerialPort(TerminalCalls& calls = systemTerminalCalls()) : calls_(calls) {}
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // 0, or a driver status; the system's words for a failure in `error`. `rs485`: the
    // RS-485 mode to set; none leaves the device's as it is.
    int16_t open(const std::string& path, int32_t baud, const std::optional<Rs485Settings>& rs485,
                 std::string& error);
    void close();

    // Drops what was received and not read yet.
    void discardInput();
    // Writes all of `data` by `deadline`: 0, VELMARNRD_TIMEOUT or VELMARNRD_IO_ERROR.
    int16_t writeAll(const uint8_t* data, std::size_t size, Clock::time_point deadline, std::string& error);
    // Reads what arrives by `deadline` (at least one byte): the count, 0 at the deadline,
    // or -1 on an error (the system's words in `error`).
    long readSome(uint8_t* buffer, std::size_t capacity, Clock::time_point deadline, std::string& error);

private:
    int16_t setRs485(const std::string& path, const Rs485Settings& asked, std::string& error);

    TerminalCalls& calls_;
    int fd_ = -1;
    bool restore_ = false;
    bool exclusive_ = false;                  // in the exclusive mode (TIOCEXCL) the open set
    TerminalSettings saved_;                  // the device's settings before the open
    std::optional<serial_rs485> savedRs485_;  // its RS-485 mode before, once the open changed it
};

}  // namespace velmarnrd
