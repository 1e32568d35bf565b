// Everything a frame's record tells, as named fields for the details pane.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor_frame.h"

namespace velmar::monitor {

using Field = std::pair<std::string, std::string>;  // name, value

std::vector<Field> frameFields(const Frame& frame);
// A kind as its letter and name, "T (Tavix command)"; a dash for none.
std::string kindText(const std::optional<velmarnrd::Kind>& kind);

}  // namespace velmar::monitor
