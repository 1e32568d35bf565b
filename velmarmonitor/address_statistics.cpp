/*
 * Counts traffic records per source, port and address in two layers: every record goes into
 * `cells_`, keyed by its source and all the frame traits a filter may test, and also into `table_`
 * when the current filter matches it. `setFilter` rebuilds `table_` by summing the matching cells,
 * so the shown counts follow a new filter without the records being read again. `count` turns one
 * record into counters, and `add` merges counts, keeping the round-trip minimum, maximum and sum
 * in one place.
 */
#include "address_statistics.h"

#include <algorithm>

#include <velmar/proto/statuses.h>

#include "velmarnrd.h"

namespace velmar::monitor {

std::optional<double> AddressCounts::roundTripMeanUs() const {
    // No mean without a round trip, which also keeps the division below from dividing by zero.
    if (roundTrips == 0) return std::nullopt;
    return static_cast<double>(roundTripSumUs) / static_cast<double>(roundTrips);
}

void AddressCounts::count(const traffic::Record& record) {
    using traffic::Verification;
    if (record.verification == Verification::Bad) ++verificationErrors;
    if (record.direction == traffic::Direction::Tx) {
        // A sent frame is a request only when it carries a verification; it then returns before
        // the status checks, so sent frames never add to the error counters.
        if (record.verification != Verification::None) ++requests;
        return;
    }
    if (record.verification == Verification::Ok) {
        ++answers;
        if (record.rttUs) {
            // A one-trip count merged through `add`, so the first trip sets the minimum and
            // maximum instead of being compared with their zero start values.
            AddressCounts one;
            one.roundTrips = 1;
            one.roundTripMinUs = one.roundTripMaxUs = one.roundTripSumUs = *record.rttUs;
            add(one);
        }
    }
    if (!record.status) return;
    const int status = *record.status;
    // Status 0 and VELMARNRD_VERIFY_FAILED add to none of these three counters.
    if (status == VELMARNRD_TIMEOUT) ++timeOuts;
    else if (velmarnrd::isBrainError(status)) ++brainErrors;
    else if (status != 0 && status != VELMARNRD_VERIFY_FAILED) ++otherErrors;
}

void AddressCounts::add(const AddressCounts& other) {
    requests += other.requests;
    answers += other.answers;
    timeOuts += other.timeOuts;
    verificationErrors += other.verificationErrors;
    brainErrors += other.brainErrors;
    otherErrors += other.otherErrors;
    if (other.roundTrips > 0) {
        // While this count has no trips its minimum and maximum are placeholders, so they are
        // taken from `other` as they are: with min 0 and other's min 900, the result is 900, not
        // 0.
        roundTripMinUs = roundTrips == 0 ? other.roundTripMinUs : std::min(roundTripMinUs, other.roundTripMinUs);
        roundTripMaxUs = roundTrips == 0 ? other.roundTripMaxUs : std::max(roundTripMaxUs, other.roundTripMaxUs);
        roundTripSumUs += other.roundTripSumUs;
        roundTrips += other.roundTrips;
    }
}

void AddressStatistics::add(const traffic::Record& record, const std::string& source) {
    // `trackers_[source]` makes a tracker on a source's first record; each source learns addresses
    // from its own commands.
    Cell cell{source, FrameTraits::of(record, trackers_[source].addressOf(record))};
    cells_[cell].count(record);
    if (filter_.matches(cell.traits)) table_[{source, record.port, cell.traits.address}].count(record);
}

void AddressStatistics::clear() {
    trackers_.clear();
    cells_.clear();
    table_.clear();
}

void AddressStatistics::setFilter(FrameFilter filter) {
    filter_ = std::move(filter);
    // Emptied and rebuilt from every cell counted since the last clear, so rows the new filter
    // drops disappear.
    table_.clear();
    for (const auto& [cell, counts] : cells_) {
        if (filter_.matches(cell.traits)) table_[{cell.source, cell.traits.port, cell.traits.address}].add(counts);
    }
}

}  // namespace velmar::monitor
