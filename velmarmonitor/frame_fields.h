// Everything a frame's record tells, as named fields for the details pane.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "monitor_frame.h"

namespace velmar::monitor {

using Field = std::pair<std::string, std::string>;  // name, value

std::vector<Field> frameFields(const Frame& frame);

}  // namespace velmar::monitor
