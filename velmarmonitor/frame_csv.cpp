#include "frame_csv.h"

#include "frame_text.h"

namespace velmar::monitor {
namespace {

std::string optionalNumber(const auto& value) { return value ? std::to_string(*value) : std::string(); }

}  // namespace

std::vector<std::string> csvHeader() {
    return {"number",  "time",    "delta_s",  "program", "pid",    "port",         "device", "format",
            "direction", "attempt", "address", "kind",   "sequence", "command", "status", "verification",
            "rtt_us",  "skipped", "values",  "bytes"};
}

std::vector<std::string> csvFields(const Frame& frame, TimeZoneChoice zone) {
    const traffic::Record& r = frame.record;
    const char* verification = traffic::verificationName(r.verification);
    return {std::to_string(frame.number),
            clockTime(r.timeUs, zone),
            seconds(frame.deltaUs),
            r.program.value_or(""),
            optionalNumber(r.pid),
            r.port,
            r.device,
            traffic::formatField(r.format),
            traffic::directionName(r.direction),
            std::to_string(r.attempt),
            optionalNumber(frame.address),
            r.kind ? std::string(1, velmarnrd::kindLetter(*r.kind)) : std::string(),
            optionalNumber(r.sequence),
            optionalNumber(r.command),
            optionalNumber(r.status),
            verification != nullptr ? verification : "",
            optionalNumber(r.rttUs),
            std::to_string(r.skipped),
            compactValues(r.values),
            traffic::hexBytes(r.bytes)};
}

}  // namespace velmar::monitor
