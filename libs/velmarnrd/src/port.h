// An open port: its device, its settings from the open, and the exchange of one
// command with a brain (see docs/protocol.md).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "attempt_traffic.h"
#include <velmar/proto/frame.h>
#include "serial_port.h"

namespace velmarnrd {

struct PortSettings {
    int32_t baud;
    float timeOutSeconds;
    int32_t retries;
    Format format;
    Verify verify;
};

class Port {
public:
    // `name` is how records of its traffic name the port.
    Port(const PortSettings& settings, std::string name) : settings_(settings) { identity_.name = std::move(name); }

    // `rs485`: the RS-485 mode to set; none leaves the device's as it is.
    int16_t open(const std::string& device, const std::optional<Rs485Settings>& rs485, std::string& error);

    // Sends a command and waits for its answer. On success the 16 answer values are in
    // `answer`; otherwise `answer` is untouched. Returns 0 or a status.
    int16_t exchange(Kind kind, int32_t address, int32_t command, const std::vector<int32_t>& values,
                     int32_t* answer, std::string& error);

    // The attempts the last exchange made, and its last attempt's round trip.
    struct LastExchange {
        int32_t attempts = 0;
        int64_t roundTripUs = 0;
    };
    LastExchange lastExchange() const { return last_; }

    std::mutex& mutex() { return mutex_; }

private:
    enum class AttemptEnd { Done, Failed };
    AttemptEnd attempt(const Frame& command, int number, int32_t* answer, int16_t& status, std::string& error);
    // What a whole frame read back means for the attempt: its end (with `status`, and the
    // answer's values in `answer` on success), or none when the frame is not its answer.
    static std::optional<AttemptEnd> judge(const ParseResult& parsed, const Frame& command, int32_t* answer,
                                           int16_t& status);

    PortSettings settings_;
    PortIdentity identity_;
    SerialPort serial_;
    LastExchange last_;
    Clock::time_point written_{};  // when the last attempt's command was written
    // The last attempt ended on a whole frame that was the last byte read: the line held
    // nothing more, so the next attempt need not discard input (a system call an exchange).
    bool settled_ = false;
    std::mutex mutex_;
};

}  // namespace velmarnrd
