// The order of frames when the table is sorted by a column: by what the column shows, numbers
// as numbers (unknown before any), frames alike in the column in their order in time.
#pragma once

#include "frame_text.h"
#include "monitor_frame.h"

namespace velmar::monitor {

// Whether `a` comes before `b` in ascending order of `column`. By Time, the table's own order,
// which is the order of the frames' times.
bool framePrecedes(const Frame& a, const Frame& b, Column column);

}  // namespace velmar::monitor
