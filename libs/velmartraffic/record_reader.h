// Reading traffic records back from their JSON lines: a capture file, or what a monitor
// receives. The line must be one whole JSON object; every field of a record is checked, and
// unknown fields (of any JSON value) are passed over. A line that is not a record says why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "traffic_record.h"

namespace velmar::traffic {

std::optional<Record> readRecord(std::string_view line, std::string& error);

// A capture's line (without its line feed) that readers pass over: empty, or nothing but
// blanks and tabs, with or without a carriage return at its end.
bool isBlankLine(std::string_view line);

// "2026-12-13T15:20:01.123456Z" back into microseconds; none when it is not such a time, or names a
// day or second the calendar and the clock do not have (February 30, 23:59:60).
std::optional<int64_t> readIsoTime(std::string_view text);

}  // namespace velmar::traffic
