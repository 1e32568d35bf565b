/*
 * Turns a frame's record into the text of each table column, and gives the column titles. cellText
 * picks the text per column, calling the helpers for times, seconds, values and bytes; a missing
 * value shows as an en dash. Values and bytes are cut to fixed widths for the table, with an
 * ellipsis marking the cut.
 */
#include "frame_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace velmar::monitor {
namespace {

// The table shows this many bytes of a frame; the bytes pane shows them all.
constexpr std::size_t kBytesShown = 48;
// The table shows the values up to this many characters.
constexpr std::size_t kValuesShown = 40;
const char* const kNone = "\u2013";  // an en dash: no value

// Takes any optional-like value: its number, or the dash when it has none.
std::string optionalNumber(const auto& value) { return value ? std::to_string(*value) : kNone; }

std::string commandOrStatus(const traffic::Record& r) {
    // A sent frame shows its command, any other its status.
    if (r.direction == traffic::Direction::Tx) return r.command ? "command " + std::to_string(*r.command) : kNone;
    return r.status ? "status " + std::to_string(*r.status) : kNone;
}

}  // namespace

const char* columnTitle(Column column) {
    switch (column) {
    case Column::Time: return "Time";
    case Column::Delta: return "Delta (s)";
    case Column::Program: return "Program";
    case Column::Pid: return "PID";
    case Column::Port: return "Port";
    case Column::Direction: return "Dir";
    case Column::Address: return "Address";
    case Column::CommandOrStatus: return "Command / status";
    case Column::Verification: return "Check";
    case Column::RoundTrip: return "Round trip (\u00B5s)";
    case Column::Attempt: return "Attempt";
    case Column::Values: return "Values";
    case Column::Bytes: return "Bytes";
    }
    return "";
}

std::string cellText(const Frame& frame, Column column, const TimeFormat& time) {
    const traffic::Record& r = frame.record;
    switch (column) {
    case Column::Time: return shownTime(r.timeUs, time);
    case Column::Delta: return seconds(frame.deltaUs);
    case Column::Program: return r.program.value_or(kNone);
    case Column::Pid: return optionalNumber(r.pid);
    case Column::Port: return r.port;
    case Column::Direction: return traffic::directionName(r.direction);
    case Column::Address: return optionalNumber(frame.address);
    case Column::CommandOrStatus: return commandOrStatus(r);
    case Column::Verification:
        switch (r.verification) {
        case traffic::Verification::Ok: return "OK";
        case traffic::Verification::Bad: return "BAD";
        case traffic::Verification::None: return kNone;
        }
        return kNone;
    // Round trips belong to answers: sent frames show an empty cell, answers without one a dash.
    case Column::RoundTrip: return r.direction == traffic::Direction::Rx ? optionalNumber(r.rttUs) : std::string();
    // Attempt 0 shows a dash.
    case Column::Attempt: return r.attempt > 0 ? std::to_string(r.attempt) : kNone;
    case Column::Values: return compactValues(r.values, kValuesShown);
    case Column::Bytes: return spacedHex(r.bytes, kBytesShown);
    }
    return {};
}


std::string seconds(int64_t us) {
    const bool negative = us < 0;
    // The magnitude is taken in unsigned arithmetic, so even the most negative int64 has one.
    // Example: -1,500,000 gives "-1.500000".
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000000),
                  static_cast<unsigned long long>(magnitude % 1000000));
    return text;
}

std::string compactValues(const std::vector<int32_t>& values, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string value = std::to_string(values[i]);
        const std::size_t blank = i > 0 ? 1 : 0;
        // The last value may take the room an ellipsis would need.
        const std::size_t room = i + 1 == values.size() ? 0 : 2;
        // Example, limit 10 and values 123, 4567, 89: 123 needs 5 with room, 4567 reaches 3 + 1 +
        // 4 + 2 = 10, 89 would need 8 + 1 + 2 = 11, so the result is "123 4567 …". A first value
        // too long alone gives only the ellipsis.
        if (out.size() + blank + value.size() + room > limit) return out + (out.empty() ? "…" : " …");
        if (blank) out += ' ';
        out += value;
    }
    return out;
}

std::string spacedHex(const std::vector<uint8_t>& bytes, std::size_t limit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    const std::size_t shown = std::min(bytes.size(), limit);
    // Room for two digits and a blank per byte, and the trailing ellipsis.
    out.reserve(3 * shown + 4);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += ' ';
        // High nibble first.
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    if (shown < bytes.size()) out += " \u2026";
    return out;
}

}  // namespace velmar::monitor
