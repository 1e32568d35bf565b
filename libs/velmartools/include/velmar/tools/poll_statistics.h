// A poll's statistics as `velmar tavix --repeat` and `velmar nimbal --repeat` print them at
// the end: the text lines, or the one JSON object of --json.
#pragma once

#include <cstdint>
#include <string>

#include <velmar/tools/round_trip_stats.h>

namespace velmar::tools {

// "--- 3 exchanges, 2 ok, 1 failed\n", a line per failed status, then the round trips' line;
// each line ends in a line feed.
std::string statisticsText(const RoundTripStats& stats);

// The JSON object, on one line without a line feed, stamped with `timeUs` (microseconds
// since 1970, UTC).
std::string statisticsJson(const RoundTripStats& stats, int64_t timeUs);

}  // namespace velmar::tools
