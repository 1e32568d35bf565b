// Per source, port and brain address: how many commands went out, what came back, and how
// long the answers took. Counts every record given to it, whether a table shows it or not,
// and shows those that the filter lets through (the filter may change at any time: the counts
// follow it over every record taken since the last clear).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "address_tracker.h"
#include "frame_filter.h"
#include "traffic_record.h"

namespace velmar::monitor {

struct AddressCounts {
    uint64_t requests = 0;            // command frames sent (every attempt)
    uint64_t answers = 0;             // verified answer frames, whatever their status
    uint64_t timeOuts = 0;            // attempts that ended with no answer
    uint64_t verificationErrors = 0;  // frames whose check failed
    uint64_t brainErrors = 0;         // answers with a brain's error status (-1 .. -8)
    uint64_t otherErrors = 0;         // answers that failed otherwise (malformed, wrong address, ...)
    // Round trips of the verified answers.
    uint64_t roundTrips = 0;
    int64_t roundTripMinUs = 0;
    int64_t roundTripMaxUs = 0;
    int64_t roundTripSumUs = 0;

    std::optional<double> roundTripMeanUs() const;
    void count(const traffic::Record& record);
    // Adds the counts of other records.
    void add(const AddressCounts& other);
};

// A row of the statistics. The source is where the records came from, such as "live",
// "sniff /dev/ttyUSB0" or "capture today.jsonl": a line seen live and through a sniffer is
// two sources, never one row counted twice.
struct StatisticsKey {
    std::string source;
    std::string port;
    std::optional<int32_t> address;  // none: frames whose address is unknown
    auto operator<=>(const StatisticsKey&) const = default;
};

class AddressStatistics {
public:
    using Table = std::map<StatisticsKey, AddressCounts>;

    void add(const traffic::Record& record, const std::string& source);
    void clear();
    void setFilter(FrameFilter filter);
    // The rows that the filter lets through.
    const Table& table() const { return table_; }

private:
    struct Cell {
        std::string source;
        FrameTraits traits;
        auto operator<=>(const Cell&) const = default;
    };

    std::map<std::string, AddressTracker> trackers_;  // by source
    // Every record counted, by all that a filter may look at.
    std::map<Cell, AddressCounts> cells_;
    FrameFilter filter_;
    Table table_;
};

}  // namespace velmar::monitor
