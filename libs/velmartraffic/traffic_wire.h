// Records as they travel on the traffic sockets: a compact binary form, cheap to write for a
// sender and cheap to read for a monitor taking thousands a second (docs/traffic-records.md,
// "The monitors' sockets"). Captures and --json keep the JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "traffic_record.h"

namespace velmar::traffic {

// A datagram: this mark, then records one after the other.
inline constexpr std::string_view kWireMark = "VTR1";
// A datagram is never longer; a reader refuses a longer one.
inline constexpr std::size_t kMaxDatagramBytes = 64 * 1024;

// Appends a record to a datagram under construction (which begins with kWireMark).
void appendWireRecord(std::string& datagram, const Record& record);

// The number of records a datagram holds (read from their lengths; nothing else is checked).
std::size_t wireRecordCount(std::string_view datagram);

// The first record's count of dropped records (0 when the datagram holds none).
uint64_t droppedBefore(std::string_view datagram);

// Adds `more` to the first record's count of dropped records; false when the datagram holds none.
bool addDropped(std::string& datagram, uint64_t more);

// Reads every record of a datagram into `out`: false, with the reason, when anything in it is
// not as written above (nothing is appended then).
bool readWireDatagram(std::string_view datagram, std::vector<Record>& out, std::string& error);

}  // namespace velmar::traffic
