// The figures of `velmar serve` for Prometheus: a ServeSink that counts what the lines tell
// it, and renders the figures in the text exposition format (version 0.0.4) on request.
//
// Its series are those of the configuration in force: configured() drops the series of the
// lines, devices and points no longer configured and makes the zero series of new ones, so
// that a device that never answered shows up with 0; an event for a line or device the
// configuration does not hold is not counted.
//
// A render never holds up a line: every figure is an atomic, and the only lock, on the set
// of lines and devices, is taken shared by exchanged() and by render() alike, so the two
// never wait for each other; only configured(), which runs while no exchange does, takes
// it alone. A render formats while holding it shared and returns the text; the network
// write comes after, without it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "serve_events.h"

namespace velmar::serve {

// The upper bounds of the time histograms' buckets, in microseconds: serial round trips
// and poll lateness, from about a millisecond to seconds.
inline constexpr std::array<int64_t, 13> kSecondsBucketsUs{1'000,   2'500,   5'000,     10'000,    25'000,
                                                           50'000,  100'000, 250'000,   500'000,   1'000'000,
                                                           2'500'000, 5'000'000, 10'000'000};

class MetricsRegistry : public ServeSink {
public:
    MetricsRegistry() = default;
    MetricsRegistry(const MetricsRegistry&) = delete;
    MetricsRegistry& operator=(const MetricsRegistry&) = delete;

    void configured(const cli::ServeConfig& config) override;
    void lineChanged(const LineEvent& event) override;
    void exchanged(const ExchangeEvent& event) override;
    void wrote(const WriteEvent& event) override;

    // Every family with its HELP and TYPE lines and its series, in the text format.
    std::string render() const;

    // A time histogram: each bucket counts its own observations (not cumulative); the last
    // one those above every bound.
    struct Histogram {
        std::array<std::atomic<uint64_t>, kSecondsBucketsUs.size() + 1> buckets{};
        std::atomic<int64_t> sumUs{0};
        void observe(int64_t us);
    };

    // What a write came to, as the result label says it.
    enum WriteResult { kWriteOk, kWriteFailed, kWriteRefused, kWriteResults };

    // Exchanges are counted by status in one slot each for the statuses from
    // -(kStatusSlots - 1) to 0, which hold every status the driver knows; any other status
    // goes to a map of its own under a lock of its own.
    static constexpr int kStatusSlots = 128;

    struct Device {
        bool writable = false;
        std::array<std::atomic<uint64_t>, kStatusSlots> byStatus{};
        mutable std::mutex otherMutex;
        std::map<int16_t, uint64_t> otherStatuses;  // otherMutex
        Histogram roundTrip;
        std::atomic<uint64_t> timeouts{0};
        std::atomic<uint64_t> retries{0};
        std::atomic<uint64_t> checkErrors{0};
        std::atomic<int64_t> lastAnswerUs{0};  // 0 before the first good answer
        std::atomic<bool> up{false};
        std::atomic<uint32_t> pointMask{0};  // the points configured, a bit each
        std::array<std::atomic<int32_t>, 16> points{};
        std::array<std::atomic<uint64_t>, kWriteResults> writes{};
    };

    struct Line {
        std::atomic<bool> up{false};
        Histogram lateness;
        std::map<int32_t, std::unique_ptr<Device>> devices;  // by address
    };

private:
    Device* device(const std::string& line, int32_t address) const;

    // Which lines and devices there are (mutex_); their figures are atomics.
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<Line>> lines_;
};

}  // namespace velmar::serve
