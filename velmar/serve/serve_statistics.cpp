/*
 * Collects per-line and per-address exchange statistics, and per-line poll lateness and skipped
 * counts, behind one mutex. The line threads call exchanged and polled while other threads read
 * through text and exchanges. keepOnly rebuilds the map so that it holds only the lines and
 * addresses a new configuration still names. Because the entries live in std::map, text lists
 * lines by name and addresses in ascending order.
 */
#include "serve_statistics.h"

#include <algorithm>

#include <velmar/tools/poll_statistics.h>

namespace velmar::serve {

void ServeStatistics::exchanged(const std::string& line, int32_t address, int16_t status, int32_t attempts,
                                uint64_t roundTripUs) {
    const std::lock_guard lock(mutex_);
    // operator[] creates the line and its address entry on the first exchange, so nothing has to
    // be registered first.
    lines_[line].addresses[address].add(status, attempts, roundTripUs);
}

void ServeStatistics::polled(const std::string& line, int64_t latenessUs, uint64_t skipped) {
    const std::lock_guard lock(mutex_);
    Line& l = lines_[line];
    // Each poll counts as one status-0, one-attempt exchange whose round trip is its lateness; a
    // negative lateness (an early poll) becomes 0, so the cast cannot wrap to a huge unsigned
    // value.
    l.lateness.add(0, 1, static_cast<uint64_t>(std::max<int64_t>(latenessUs, 0)));
    l.skipped += skipped;
}

void ServeStatistics::keepOnly(const cli::ServeConfig& config) {
    const std::lock_guard lock(mutex_);
    std::map<std::string, Line> kept;
    for (const cli::ServeLine& line : config.lines) {
        const auto found = lines_.find(line.name);
        // A line missing from the old map starts fresh; a kept line keeps its lateness and skipped
        // count even when none of its addresses match.
        if (found == lines_.end()) continue;
        Line& l = kept[line.name];
        l.lateness = found->second.lateness;
        l.skipped = found->second.skipped;
        for (const cli::ServeDevice& device : line.devices) {
            const auto stats = found->second.addresses.find(device.address);
            if (stats != found->second.addresses.end()) l.addresses.emplace(device.address, stats->second);
        }
    }
    lines_ = std::move(kept);
}

std::string ServeStatistics::text() const {
    const std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& [name, line] : lines_) {
        for (const auto& [address, stats] : line.addresses)
            text += "line \"" + name + "\" address " + std::to_string(address) + "\n" + tools::statisticsText(stats);
        const tools::RoundTripStats& late = line.lateness;
        text += "line \"" + name + "\" lateness us (" + std::to_string(late.exchanges()) + " polls): median " +
                std::to_string(late.percentileUs(0.5)) + ", p99 " + std::to_string(late.percentileUs(0.99)) +
                ", max " + std::to_string(late.maxUs()) + "; " + std::to_string(line.skipped) + " skipped\n";
    }
    return text;
}

uint64_t ServeStatistics::exchanges(const std::string& line, int32_t address) const {
    const std::lock_guard lock(mutex_);
    const auto l = lines_.find(line);
    // An unknown line or address reads as 0 exchanges, not as an error.
    if (l == lines_.end()) return 0;
    const auto a = l->second.addresses.find(address);
    return a == l->second.addresses.end() ? 0 : a->second.exchanges();
}

}  // namespace velmar::serve
