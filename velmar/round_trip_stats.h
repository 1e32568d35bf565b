// The statistics of a poll: exchanges, successes, failures by status, and the round trips'
// minimum, median, 99th percentile and maximum. Memory stays the same however long the
// poll runs: round trips are counted in a histogram whose buckets are at most 1/32 of their
// value wide (min and max are exact).
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace velmar::cli {

class RoundTripStats {
public:
    void add(int16_t status, uint64_t roundTripUs);

    uint64_t exchanges() const { return exchanges_; }
    uint64_t ok() const { return ok_; }
    const std::map<int16_t, uint64_t>& failed() const { return failed_; }  // status -> count
    uint64_t minUs() const { return exchanges_ == 0 ? 0 : min_; }
    uint64_t maxUs() const { return max_; }
    // The round trip below which `fraction` of them lie (0.5 median, 0.99 p99).
    uint64_t percentileUs(double fraction) const;

private:
    // Values below 64 each have a bucket; each power of two above is cut into 32 buckets.
    static constexpr std::size_t kExact = 64;
    static constexpr std::size_t kPerOctave = 32;
    static constexpr std::size_t kBuckets = kExact + kPerOctave * (64 - 6);
    static std::size_t bucketOf(uint64_t us);
    static uint64_t valueOf(std::size_t bucket);

    uint64_t exchanges_ = 0;
    uint64_t ok_ = 0;
    std::map<int16_t, uint64_t> failed_;  // at most one entry per status: bounded
    uint64_t min_ = UINT64_MAX;
    uint64_t max_ = 0;
    std::array<uint64_t, kBuckets> buckets_{};
};

}  // namespace velmar::cli
