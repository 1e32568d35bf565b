// Reading traffic records back from their JSON lines: a capture file, or what a monitor
// receives. Every field is checked; a line that is not a record says why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "traffic_record.h"

namespace velmar::traffic {

std::optional<Record> readRecord(std::string_view line, std::string& error);

// "2026-12-13T15:20:01.123456Z" back into microseconds; none when it is not such a time.
std::optional<int64_t> readIsoTime(std::string_view text);

}  // namespace velmar::traffic
