// `velmar scan`: which brains answer on a line. For every combination of baud rate, message
// format and data verification asked for, the port is opened as `velmar tavix` opens it, and
// every address asked for gets one Tavix command 2 (read the 16 points: it changes nothing)
// with a short time-out and no retry. Whatever answers in time is a brain there: its address,
// format, verification, baud rate, round trip and status.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <vector>

#include "exchange_command.h"
#include "option_numbers.h"

namespace velmar::cli {

// What a command's time-out allows beyond its frames' time on the wire, when none is given.
inline constexpr float kScanTimeOutMarginSeconds = 0.05f;

// The time-out of each command when none is given: the driver counts it from before its
// write, so it is the time the command and the longest answer to it take on the wire at
// `baud` in `format` (message format code) with `verify` (data verification code), plus
// kScanTimeOutMarginSeconds.
float scanTimeOutSeconds(int32_t baud, int32_t format, int32_t verify);

struct ScanOptions {
    PortChoice port;
    std::vector<NumberRange> addresses{{0, 255}};  // sorted, none overlapping
    std::vector<int32_t> formats{1, 10, 11};
    std::vector<int32_t> verifies{4, 5};
    std::vector<int32_t> bauds;  // none given: the Tavix utility's default for the port
    std::optional<float> timeOut;  // none: scanTimeOutSeconds() for each port setting
    bool json = false;
    bool progress = false;  // a progress bar on `err`
};

// What one command that got an answer found.
struct ScanHit {
    int32_t address;
    int32_t format;
    int32_t verify;
    int32_t baud;
    int16_t status;  // 0, a brain error, or what the driver made of the answer
    int64_t roundTripUs;
};

// Runs the scan until it is done or stopPolling() is called (stopPollingOnSignals() does at
// SIGINT and SIGTERM), printing each answer to `out` as it comes and, at the end, how many
// commands were sent and how many answered. The exit status: 0, also when interrupted or
// when nothing answered; 1 when a port could not be opened or the output failed.
int runScan(const ScanOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmar::cli
