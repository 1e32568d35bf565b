// A poll's statistics, as velmar keeps and prints them: the tools library's, shared with its
// C interface (velmartools.h).
#pragma once

#include <velmar/tools/round_trip_stats.h>

namespace velmar::cli {

using tools::RoundTripStats;

}  // namespace velmar::cli
