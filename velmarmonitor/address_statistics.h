// Per brain address: how many commands went out, what came back, and how long the answers
// took. Counts every record given to it, whether a table shows it or not.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "address_tracker.h"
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
};

class AddressStatistics {
public:
    // By address; frames whose address is unknown come under none.
    using Table = std::map<std::optional<int32_t>, AddressCounts>;

    void add(const traffic::Record& record);
    void clear();
    const Table& table() const { return table_; }

private:
    AddressTracker tracker_;
    Table table_;
};

}  // namespace velmar::monitor
