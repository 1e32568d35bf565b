// Everything a frame's record tells, as named fields for the details pane.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "monitor_frame.h"
#include "time_format.h"

namespace velmar::monitor {

struct Field {
    Field(std::string name_, std::string value_, std::vector<Field> parts_ = {})
        : name(std::move(name_)), value(std::move(value_)), parts(std::move(parts_)) {}

    std::string name;
    std::string value;
    std::vector<Field> parts;  // shown beneath it: a frame's values, one a point
};

// The time in the format's zone, and the seconds since the first and the marked frame when known.
std::vector<Field> frameFields(const Frame& frame, const TimeFormat& time);

// What the value at `index` of a frame of `kind` with `count` values is, as docs/protocol.md
// names it: "Modifier 0", "Position, point 3", "Info, point 15", "Send, point 0"; "Value 7"
// when the count is not the one the kind carries.
std::string valueName(velmarnrd::Kind kind, std::size_t index, std::size_t count);

}  // namespace velmar::monitor
