// Everything a frame's record tells, as named fields for the details pane.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame_layout.h"
#include "monitor_frame.h"
#include "time_format.h"

namespace velmar::monitor {

struct Field {
    Field(std::string name_, std::string value_, std::vector<Field> parts_ = {},
          std::optional<ByteSpan> bytes_ = std::nullopt)
        : name(std::move(name_)), value(std::move(value_)), parts(std::move(parts_)), bytes(bytes_) {}

    std::string name;
    std::string value;
    std::vector<Field> parts;  // shown beneath it: a frame's values, one a point
    std::optional<ByteSpan> bytes;  // where the frame's bytes hold it
};

// The time in the format's zone, and the seconds since the first and the marked frame when known.
// The fields read from the frame's bytes say where (the kind, the values, the check, ...); a
// whole frame tells its check, and a badly checked one the check it carries beside the one its
// bytes give; a text frame tells its characters.
std::vector<Field> frameFields(const Frame& frame, const TimeFormat& time);
// A kind as its letter and name, "T (Tavix command)"; a dash for none.
std::string kindText(const std::optional<velmarnrd::Kind>& kind);

}  // namespace velmar::monitor
