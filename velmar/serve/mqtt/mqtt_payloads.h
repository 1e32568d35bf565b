// The JSON payloads `velmar serve` publishes, and the reading of a set message.
//
// Every payload carries "time" (ISO 8601 UTC, microseconds), "seq" (the topic's sequence
// number: 1 for its first message in a run of the service, one more for each next one,
// so a reader sees a loss or a reordering) and "run" (when this run of the service
// started, ISO 8601 UTC: seq starts again at 1 in a new run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <velmar/tools/round_trip_stats.h>

#include "serve_events.h"

namespace velmar::serve::mqtt {

// What every payload starts with.
struct Stamp {
    int64_t wallUs = 0;
    uint64_t seq = 0;
    std::string_view run;  // ISO 8601
};

// .../point/N: {"time","seq","run","value","poll","command"}
std::string pointPayload(const Stamp& stamp, const ExchangeEvent& event, int32_t value);
// .../status: {"time","seq","run","status","text","poll","command","attempts","round_trip_us"}
std::string deviceStatusPayload(const Stamp& stamp, const ExchangeEvent& event);

// A device's counts since the service started.
struct DeviceStatistics {
    tools::RoundTripStats roundTrips;
    uint64_t timeOuts = 0;
    uint64_t retries = 0;  // attempts beyond the first, over all exchanges
};
// .../statistics: {"time","seq","run","exchanges","ok","time_outs","retries",
//                  "round_trip_median_us","round_trip_p99_us"}
std::string statisticsPayload(const Stamp& stamp, const DeviceStatistics& statistics);

// .../point/N/result of a write that was sent: {"time","seq","run","value","status","text"};
// of a refused one: {"time","seq","run","value" (when known),"refused": why}.
std::string writeResultPayload(const Stamp& stamp, const WriteEvent& event);
std::string refusalPayload(const Stamp& stamp, std::optional<int32_t> value, std::string_view why);

// PREFIX/HOST/outbox: {"time","seq","run","queued","dropped"}
std::string outboxPayload(const Stamp& stamp, uint64_t queued, uint64_t dropped);

// A set message: a decimal 32-bit number (blanks around it allowed) or a JSON object
// {"value": N} with N a whole number in 32 bits. Either the value or why it is refused.
std::variant<int32_t, std::string> readSetPayload(std::string_view payload);

}  // namespace velmar::serve::mqtt
