// The order in which one line's polls and writes go, as pure logic: the clock is passed in
// (microseconds on any steady clock), so it is tested without threads or waits.
//
// Every (device, poll) has a due time: all due at the start, or spread, the k-th of n first
// due k/n of its interval after the start, so that polls of the same interval do not all
// queue at once on the line. The earliest due goes first;
// polls due at the same time go in turn, the one after the last chosen first, so that no
// device starves another. After an exchange a poll's next due time is its previous one plus
// its interval; one that fell more than an interval behind skips the polls it missed,
// keeping its phase (due times stay start + n intervals), and they are counted. Writes
// waiting go before the next poll, but when polls are due at most one write goes between
// two polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar::serve {

class LineSchedule {
public:
    struct Entry {
        std::size_t device = 0;  // index in the line's devices
        std::size_t poll = 0;    // index in the device's polls
        int64_t intervalUs = 0;
        int64_t dueUs = 0;
        uint64_t skipped = 0;
    };

    struct Step {
        enum Kind { Poll, Write, Wait } kind = Wait;
        std::size_t entry = 0;  // Poll: which
        int64_t untilUs = 0;    // Wait: the next due time
    };

    LineSchedule() = default;
    enum class Start { Together, Spread };
    // Polls of `entries` (their dueUs ignored), first due at `startUs` or spread after it.
    LineSchedule(std::vector<Entry> entries, int64_t startUs, Start start = Start::Together);

    // What to do at `nowUs`, with or without writes waiting.
    Step next(int64_t nowUs, bool writesWaiting) const;
    // The poll `entry` was exchanged, ending at `nowUs`.
    void polled(std::size_t entry, int64_t nowUs);
    // A write was exchanged.
    void wrote() { lastWasWrite_ = true; }

    const std::vector<Entry>& entries() const { return entries_; }
    uint64_t skipped() const { return skipped_; }

private:
    std::vector<Entry> entries_;
    std::size_t turn_ = 0;  // ties go to the first from here on
    bool lastWasWrite_ = false;
    uint64_t skipped_ = 0;
};

}  // namespace velmar::serve
