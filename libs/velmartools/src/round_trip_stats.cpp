#include <velmar/tools/round_trip_stats.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "velmarnrd.h"

namespace velmar::tools {

// Values below 256 each have a bucket; each power of two above is cut into 128 buckets:
// octave o >= 1 holds 128 << o up to 256 << o, in steps of 1 << o.
std::size_t RoundTripStats::bucketOf(uint64_t us) {
    if (us < kDirect) return static_cast<std::size_t>(us);
    const auto octave = static_cast<std::size_t>(std::bit_width(us) - 8);
    const auto top = static_cast<std::size_t>(us >> octave);  // 128 to 255
    return octave * kPerOctave + top;
}

uint64_t RoundTripStats::lowOf(std::size_t bucket) {
    if (bucket < kDirect) return bucket;
    const std::size_t octave = (bucket - kPerOctave) / kPerOctave;
    return static_cast<uint64_t>(bucket - octave * kPerOctave) << octave;
}

uint64_t RoundTripStats::widthOf(std::size_t bucket) {
    return bucket < kDirect ? 1 : uint64_t{1} << ((bucket - kPerOctave) / kPerOctave);
}

void RoundTripStats::count(uint64_t us) { ++buckets_[std::min(bucketOf(us), kBuckets - 1)]; }

void RoundTripStats::add(int16_t status, int32_t attempts, uint64_t roundTripUs) {
    ++exchanges_;
    if (status == 0) {
        ++ok_;
        if (attempts > 1) ++retried_;
    } else {
        ++failed_[status];
    }
    if (status == VELMARNRD_TIMEOUT) return;
    ++roundTrips_;
    min_ = std::min(min_, roundTripUs);
    max_ = std::max(max_, roundTripUs);
    if (!folded_ && (samples_.size() == kExactSamples || roundTripUs > UINT32_MAX)) fold();
    if (folded_) {
        count(roundTripUs);
        return;
    }
    // Room for every exact sample at once: growing by doubling would hold the old and the
    // new copy together, and a long poll's peak memory would be twice the samples'.
    if (samples_.empty()) samples_.reserve(kExactSamples);
    samples_.push_back(static_cast<uint32_t>(roundTripUs));
}

void RoundTripStats::fold() {
    buckets_.assign(kBuckets, 0);
    for (uint64_t us : samples_) count(us);
    samples_.clear();
    samples_.shrink_to_fit();
    folded_ = true;
}

uint64_t RoundTripStats::percentileUs(double fraction) const {
    if (roundTrips_ == 0) return 0;
    const auto rank = std::clamp<uint64_t>(
        static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(roundTrips_))), 1, roundTrips_);
    if (!folded_) {
        std::vector<uint32_t> sorted = samples_;
        const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1);
        std::nth_element(sorted.begin(), nth, sorted.end());
        return *nth;
    }
    uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        seen += buckets_[i];
        if (seen >= rank) return std::clamp(lowOf(i) + widthOf(i) / 2, minUs(), max_);
    }
    return max_;
}

}  // namespace velmar::tools
