// One row of the monitor: a traffic record, numbered, with the time since the frame before it
// and the brain address it concerns.
#pragma once

#include <cstdint>
#include <optional>

#include "traffic_record.h"
#include "velmarnrd.h"

namespace velmar::monitor {

struct Frame {
    traffic::Record record;
    uint64_t number = 0;  // 1, 2, ... in the table's order since the monitor was cleared
    int64_t deltaUs = 0;  // since the frame before it in the table, never negative; 0 for the first
    // The record's address, or for an answer that has none (a time-out, a frame too broken to
    // read), the address of the command it answers.
    std::optional<int32_t> address;
};

// Whether the frame tells of a failure: anything but a verified frame, or an answer whose
// status is not 0.
inline bool isError(traffic::Verification verification, std::optional<int> status) {
    return verification != traffic::Verification::Ok || status.value_or(0) != 0;
}
inline bool isError(const traffic::Record& record) { return isError(record.verification, record.status); }

// How the table marks a frame: a time-out, or a frame of a retry (attempt 2 on) that did not
// fail otherwise, as a warning; any other failure as a failure.
enum class FrameMark { None, Warning, Failure };

inline FrameMark frameMark(const traffic::Record& record) {
    if (record.status == VELMARNRD_TIMEOUT) return FrameMark::Warning;
    if (isError(record)) return FrameMark::Failure;
    return record.attempt > 1 ? FrameMark::Warning : FrameMark::None;
}

}  // namespace velmar::monitor
