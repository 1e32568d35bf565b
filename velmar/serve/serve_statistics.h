// The statistics of `velmar serve`, as `velmar tavix --repeat` keeps them: per line and
// address, the exchanges (polls and writes) by status and their round trips; per line, how
// late its polls started and how many it skipped. Kept across a reload for the lines and
// addresses that stay. The lines' threads add to them while the main thread reads them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <velmar/tools/round_trip_stats.h>

#include "serve_config.h"

namespace velmar::serve {

class ServeStatistics {
public:
    void exchanged(const std::string& line, int32_t address, int16_t status, int32_t attempts, uint64_t roundTripUs);
    void polled(const std::string& line, int64_t latenessUs, uint64_t skipped);
    // Drops what belongs to no line or address of `config`.
    void keepOnly(const cli::ServeConfig& config);

    // One block a line and address, as a poll's statistics are printed, then the line's
    // lateness: "line "north" lateness us (N polls): median 40, p99 310, max 900; 0 skipped".
    std::string text() const;

    // For readers of single figures (tests, exporters).
    uint64_t exchanges(const std::string& line, int32_t address) const;

private:
    struct Line {
        std::map<int32_t, tools::RoundTripStats> addresses;
        tools::RoundTripStats lateness;  // its round trips are the lateness of each poll
        uint64_t skipped = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Line> lines_;
};

}  // namespace velmar::serve
