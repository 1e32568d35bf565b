// The monotonic clock in nanoseconds, for the time a poll or a scan has taken.
#pragma once

#include <time.h>

#include <cstdint>

namespace velmar::cli {

inline int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace velmar::cli
