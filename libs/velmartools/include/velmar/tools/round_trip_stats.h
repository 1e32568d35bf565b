// The statistics of a poll: exchanges, successes (and of those, the ones that needed a
// retry), failures by status, and the round trips' minimum, median, 99th percentile and
// maximum.
//
// A round trip is the time of the attempt that ended the exchange: a time-out has none, so
// time-outs are counted as failures and never among the round trips. The median and the
// 99th percentile are exact (the nearest-rank value of the samples) for up to kExactSamples
// round trips. Beyond that, memory stays the same however long the poll runs: the round
// trips are counted in a histogram whose buckets are at most 1/128 of their value wide, and
// a percentile is the middle of its bucket, within 0.4% of the exact value (min and max stay
// exact). The samples are kept in 32 bits (a round trip of 71 minutes, longer than any
// time-out); a longer one sends them to the histogram at once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace velmar::tools {

class RoundTripStats {
public:
    static constexpr std::size_t kExactSamples = 100000;

    // An exchange that ended in `status` after `attempts` attempts, the last of which took
    // `roundTripUs`.
    void add(int16_t status, int32_t attempts, uint64_t roundTripUs);

    uint64_t exchanges() const { return exchanges_; }
    uint64_t ok() const { return ok_; }
    uint64_t retried() const { return retried_; }  // successes that needed more than one attempt
    const std::map<int16_t, uint64_t>& failed() const { return failed_; }  // status -> count
    uint64_t roundTrips() const { return roundTrips_; }
    uint64_t minUs() const { return roundTrips_ == 0 ? 0 : min_; }
    uint64_t maxUs() const { return max_; }
    // The nearest-rank round trip for `fraction` (0.5 median, 0.99 p99): the smallest value
    // that at least that fraction of the round trips do not exceed.
    uint64_t percentileUs(double fraction) const;
    bool exact() const { return !folded_; }

private:
    static constexpr std::size_t kDirect = 256;
    static constexpr std::size_t kPerOctave = 128;
    static constexpr std::size_t kBuckets = kDirect + kPerOctave * (64 - 8);
    static std::size_t bucketOf(uint64_t us);
    static uint64_t lowOf(std::size_t bucket);
    static uint64_t widthOf(std::size_t bucket);
    void count(uint64_t us);
    void fold();

    uint64_t exchanges_ = 0;
    uint64_t ok_ = 0;
    uint64_t retried_ = 0;
    std::map<int16_t, uint64_t> failed_;  // at most one entry per status: bounded
    uint64_t roundTrips_ = 0;
    uint64_t min_ = UINT64_MAX;
    uint64_t max_ = 0;
    bool folded_ = false;            // the samples went into the histogram
    std::vector<uint32_t> samples_;  // every round trip, until there are too many
    std::vector<uint64_t> buckets_;  // then this histogram
};

}  // namespace velmar::tools
