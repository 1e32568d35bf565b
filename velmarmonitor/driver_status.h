// The words for a status a record ends in, from the driver's own table of statuses.
#pragma once

#include <string>

namespace velmar::monitor {

// "Success" for 0, the driver's text for its statuses and the brains' errors, and a text that
// names the number for any other.
std::string driverStatusText(int status);

}  // namespace velmar::monitor
