/*
 * Keeps the registry's figures current from serve events. configured() rebuilds the set of lines
 * and devices under the exclusive lock and carries over the figures of those still configured. The
 * event handlers take the lock shared, look up their line or device and update atomics, so they
 * count only what the last configuration holds. Events that come before any configured() call find
 * no lines and are dropped.
 */
#include "metrics_registry.h"

#include <algorithm>

#include "velmarnrd.h"

namespace velmar::serve {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// A status means the brain replied when it is 0 or falls in the driver's brain-error range. Every
// other status is the driver's own, and exchanged() marks the device down for it.
bool brainAnswered(int16_t status) {
    return status == 0 || (status >= VELMARNRD_BRAIN_ERROR_LOWEST && status <= VELMARNRD_BRAIN_ERROR_HIGHEST);
}

// Points outside 0..15 map to no bit, so they can never be configured or stored: pointBit(3) is
// 0b1000, while pointBit(16) and pointBit(-1) are 0.
uint32_t pointBit(int32_t point) { return point >= 0 && point < 16 ? uint32_t{1} << point : 0; }

}  // namespace

// lower_bound picks the first bound not below the time, so bounds are inclusive. 1000 µs lands in
// bucket 0, 1001 µs in bucket 1, and anything above 10'000'000 in the extra last bucket, index 13.
// Negative times are clamped to 0 and land in bucket 0.
void MetricsRegistry::Histogram::observe(int64_t us) {
    us = std::max<int64_t>(us, 0);
    const auto bound = std::lower_bound(kSecondsBucketsUs.begin(), kSecondsBucketsUs.end(), us);
    buckets[static_cast<std::size_t>(bound - kSecondsBucketsUs.begin())].fetch_add(1, kRelaxed);
    sumUs.fetch_add(us, kRelaxed);
}

// The new map is built aside and swapped in at the end. Lines no longer configured are therefore
// dropped, and those still configured are moved over with their figures intact.
void MetricsRegistry::configured(const cli::ServeConfig& config) {
    std::map<std::string, std::unique_ptr<Line>> lines;
    const std::unique_lock lock(mutex_);
    for (const cli::ServeLine& configuredLine : config.lines) {
        std::unique_ptr<Line>& line = lines[configuredLine.name];
        if (const auto kept = lines_.find(configuredLine.name); kept != lines_.end()) {
            line = std::move(kept->second);
            // Devices are filtered the same way: only addresses the line still configures keep
            // their figures.
            std::map<int32_t, std::unique_ptr<Device>> devices;
            for (const cli::ServeDevice& d : configuredLine.devices)
                if (const auto keptDevice = line->devices.find(d.address); keptDevice != line->devices.end())
                    devices[d.address] = std::move(keptDevice->second);
            line->devices = std::move(devices);
        } else {
            line = std::make_unique<Line>();
        }
        for (const cli::ServeDevice& d : configuredLine.devices) {
            std::unique_ptr<Device>& device = line->devices[d.address];
            // A new device starts from zero figures. writable and the point mask are refreshed for
            // kept devices as well.
            if (!device) device = std::make_unique<Device>();
            device->writable = d.writable;
            uint32_t mask = 0;
            for (const cli::ServePoll& poll : d.polls)
                for (int32_t point : poll.points) mask |= pointBit(point);
            // A point no longer configured starts again from 0 should it come back.
            const uint32_t dropped = device->pointMask.load(kRelaxed) & ~mask;
            for (int32_t point = 0; point < 16; ++point)
                if ((dropped & pointBit(point)) != 0) device->points[static_cast<std::size_t>(point)].store(0, kRelaxed);
            device->pointMask.store(mask, kRelaxed);
        }
    }
    // Replacing lines_ destroys the Line and Device objects left behind. The lock is held
    // exclusively so that no handler or render can be holding a pointer into them.
    lines_ = std::move(lines);
}

// The caller must hold mutex_, and the pointer stays valid only while it does.
MetricsRegistry::Device* MetricsRegistry::device(const std::string& line, int32_t address) const {
    const auto l = lines_.find(line);
    if (l == lines_.end()) return nullptr;
    const auto d = l->second->devices.find(address);
    return d == l->second->devices.end() ? nullptr : d->second.get();
}

void MetricsRegistry::lineChanged(const LineEvent& event) {
    const std::shared_lock lock(mutex_);
    const auto l = lines_.find(event.line);
    if (l == lines_.end()) return;
    l->second->up.store(event.status == 0, kRelaxed);
    // A port that cannot be opened reaches none of its devices: none is up until it answers again.
    if (event.status != 0)
        for (const auto& [address, device] : l->second->devices) device->up.store(false, kRelaxed);
}

void MetricsRegistry::exchanged(const ExchangeEvent& event) {
    const std::shared_lock lock(mutex_);
    const auto l = lines_.find(event.line);
    if (l == lines_.end()) return;
    Line& line = *l->second;
    line.lateness.observe(event.latenessUs);
    const auto found = line.devices.find(event.address);
    if (found == line.devices.end()) return;
    Device* d = found->second.get();
    // Statuses 0 down to -127 go to slot -status; for example, -27 goes to slot 27. Positive
    // statuses and those below -127 go to otherStatuses under the device's own mutex, since a map
    // cannot be updated atomically.
    if (event.status <= 0 && event.status > -kStatusSlots) {
        d->byStatus[static_cast<std::size_t>(-event.status)].fetch_add(1, kRelaxed);
    } else {
        const std::lock_guard other(d->otherMutex);
        ++d->otherStatuses[event.status];
    }
    // An exchange that took 3 attempts adds 2 retries; 1 or 0 attempts add none.
    if (event.attempts > 1) d->retries.fetch_add(static_cast<uint64_t>(event.attempts - 1), kRelaxed);
    // A time-out has no round trip to observe, so it is counted instead.
    if (event.status == VELMARNRD_TIMEOUT)
        d->timeouts.fetch_add(1, kRelaxed);
    else
        d->roundTrip.observe(event.roundTripUs);
    if (event.status == VELMARNRD_VERIFY_FAILED) d->checkErrors.fetch_add(1, kRelaxed);
    d->up.store(brainAnswered(event.status), kRelaxed);
    // Only status 0 updates lastAnswerUs and the points. A brain error still marks the device up
    // above, but leaves those figures as they were.
    if (event.status != 0) return;
    d->lastAnswerUs.store(event.wallUs, kRelaxed);
    const uint32_t configuredPoints = d->pointMask.load(kRelaxed);
    for (int32_t point : event.points) {
        // values is indexed by point number. A point outside the configured mask, or beyond the
        // values sent, is skipped.
        if ((configuredPoints & pointBit(point)) == 0 || static_cast<std::size_t>(point) >= event.values.size())
            continue;
        d->points[static_cast<std::size_t>(point)].store(event.values[static_cast<std::size_t>(point)], kRelaxed);
    }
}

void MetricsRegistry::wrote(const WriteEvent& event) {
    const std::shared_lock lock(mutex_);
    Device* d = device(event.request.line, event.request.address);
    if (d == nullptr) return;
    // A non-empty refusal wins over the status. Otherwise status 0 counts as ok and any other
    // status as failed.
    const WriteResult result = !event.refused.empty() ? kWriteRefused : event.status == 0 ? kWriteOk : kWriteFailed;
    d->writes[result].fetch_add(1, kRelaxed);
}

}  // namespace velmar::serve
