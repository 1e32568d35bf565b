// How the frame table shows a frame: its columns, their titles and each cell's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor_frame.h"
#include "time_format.h"

namespace velmar::monitor {

enum class Column {
    Time,
    Delta,
    Program,
    Pid,
    Port,
    Direction,
    Address,
    CommandOrStatus,
    Verification,
    RoundTrip,
    Attempt,
    Values,
    Bytes,
};
inline constexpr int kColumnCount = static_cast<int>(Column::Bytes) + 1;

const char* columnTitle(Column column);
std::string cellText(const Frame& frame, Column column, const TimeFormat& time);

// The values blank-separated, cut with an ellipsis past `limit` characters: "1 2 3 …".
std::string compactValues(const std::vector<int32_t>& values, std::size_t limit = SIZE_MAX);

// A span of microseconds in seconds: "0.012345", "-1.000001".
std::string seconds(int64_t us);
// Bytes as hexadecimal pairs separated by blanks; past `limit` bytes, an ellipsis.
std::string spacedHex(const std::vector<uint8_t>& bytes, std::size_t limit = SIZE_MAX);

}  // namespace velmar::monitor
