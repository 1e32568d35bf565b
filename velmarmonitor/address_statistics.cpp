#include "address_statistics.h"

#include <algorithm>

#include <velmar/proto/statuses.h>

#include "velmarnrd.h"

namespace velmar::monitor {

std::optional<double> AddressCounts::roundTripMeanUs() const {
    if (roundTrips == 0) return std::nullopt;
    return static_cast<double>(roundTripSumUs) / static_cast<double>(roundTrips);
}

void AddressStatistics::add(const traffic::Record& record) {
    using traffic::Verification;
    AddressCounts& counts = table_[tracker_.addressOf(record)];
    if (record.verification == Verification::Bad) ++counts.verificationErrors;
    if (record.direction == traffic::Direction::Tx) {
        if (record.verification != Verification::None) ++counts.requests;
        return;
    }
    if (record.verification == Verification::Ok) {
        ++counts.answers;
        if (record.rttUs) {
            const int64_t rtt = *record.rttUs;
            counts.roundTripMinUs = counts.roundTrips == 0 ? rtt : std::min(counts.roundTripMinUs, rtt);
            counts.roundTripMaxUs = counts.roundTrips == 0 ? rtt : std::max(counts.roundTripMaxUs, rtt);
            counts.roundTripSumUs += rtt;
            ++counts.roundTrips;
        }
    }
    if (!record.status) return;
    const int status = *record.status;
    if (status == VELMARNRD_TIMEOUT) ++counts.timeOuts;
    else if (velmarnrd::isBrainError(status)) ++counts.brainErrors;
    else if (status != 0 && status != VELMARNRD_VERIFY_FAILED) ++counts.otherErrors;
}

void AddressStatistics::clear() {
    tracker_.clear();
    table_.clear();
}

}  // namespace velmar::monitor
