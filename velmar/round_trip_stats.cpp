#include "round_trip_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velmar::cli {

// A value of 64 or more with its top 6 bits kept: octave o >= 1 holds 32 << o up to
// 64 << o, in steps of 1 << o.
std::size_t RoundTripStats::bucketOf(uint64_t us) {
    if (us < kExact) return static_cast<std::size_t>(us);
    const auto octave = static_cast<std::size_t>(std::bit_width(us) - 6);
    const auto top = static_cast<std::size_t>(us >> octave);  // 32 to 63
    return octave * kPerOctave + top;
}

// The smallest value of a bucket.
uint64_t RoundTripStats::valueOf(std::size_t bucket) {
    if (bucket < kExact) return bucket;
    const std::size_t octave = (bucket - kPerOctave) / kPerOctave;
    return static_cast<uint64_t>(bucket - octave * kPerOctave) << octave;
}

void RoundTripStats::add(int16_t status, uint64_t roundTripUs) {
    ++exchanges_;
    if (status == 0)
        ++ok_;
    else
        ++failed_[status];
    min_ = std::min(min_, roundTripUs);
    max_ = std::max(max_, roundTripUs);
    ++buckets_[std::min(bucketOf(roundTripUs), buckets_.size() - 1)];
}

uint64_t RoundTripStats::percentileUs(double fraction) const {
    if (exchanges_ == 0) return 0;
    const auto wanted = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(exchanges_)));
    uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        seen += buckets_[i];
        if (seen >= std::max<uint64_t>(wanted, 1)) return std::clamp(valueOf(i), minUs(), max_);
    }
    return max_;
}

}  // namespace velmar::cli
