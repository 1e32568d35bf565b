/*
 * Turns a Frame into the fields of one CSV row, in the order csvHeader names them. Absent values
 * become empty fields rather than dashes, and values are written in full.
 */
#include "frame_csv.h"

#include <cstdio>

#include "frame_layout.h"
#include "frame_text.h"

namespace velmar::monitor {
namespace {

// An empty optional gives an empty field; for example, a record with no pid gives "" in the pid
// column.
std::string optionalNumber(const auto& value) { return value ? std::to_string(*value) : std::string(); }

std::string checkHex(velmarnrd::Verify verify, uint16_t value) {
    char text[8];
    // A CRC16 check prints as four hexadecimal digits ("19D0") and any other kind as at least two;
    // the 8-byte buffer holds any 16-bit value.
    std::snprintf(text, sizeof text, verify == velmarnrd::Verify::Crc16 ? "%04X" : "%02X", value);
    return text;
}

}  // namespace

std::vector<std::string> csvHeader() {
    return {"number",  "time",    "delta_s",  "program", "pid",    "port",         "device", "format",
            "direction", "attempt", "address", "kind",   "sequence", "command", "status", "verification",
            "check",   "check_computed", "rtt_us", "skipped", "values", "bytes"};
}

std::vector<std::string> csvFields(const Frame& frame, TimeZoneChoice zone) {
    const traffic::Record& r = frame.record;
    const char* verification = traffic::verificationName(r.verification);
    std::string carried, computed;
    // Both check columns stay empty for a record with no verification and for a frame whose check
    // frameCheck cannot locate; carried also stays empty when the frame carries no readable check.
    if (r.verification != traffic::Verification::None) {
        if (const auto check = frameCheck(r.bytes, r.format)) {
            if (check->carried) carried = checkHex(check->verify, *check->carried);
            computed = checkHex(check->verify, check->computed);
        }
    }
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
            carried,
            computed,
            optionalNumber(r.rttUs),
            std::to_string(r.skipped),
            compactValues(r.values),
            traffic::hexBytes(r.bytes)};
}

}  // namespace velmar::monitor
