// Frames as CSV, for a spreadsheet or a script: a header row, then one frame a row with its
// fields in full (the date and time in the zone chosen, every value and every byte).
#pragma once

#include <string>
#include <vector>

#include "monitor_frame.h"
#include "time_format.h"

namespace velmar::monitor {

std::vector<std::string> csvHeader();
// A whole frame's check is written twice, as the frame carries it and as its bytes give it, in
// hexadecimal ("19D0"): they differ where `verification` is "bad".
std::vector<std::string> csvFields(const Frame& frame, TimeZoneChoice zone);

}  // namespace velmar::monitor
