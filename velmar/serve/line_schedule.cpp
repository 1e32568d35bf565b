/*
 * Sets each entry's first due time in the constructor. next() picks the earliest due entry without
 * changing anything. polled() moves that entry on, counts skipped polls and sets where ties
 * resume, and wrote() lets next() alternate writes with due polls.
 */
#include "line_schedule.h"

#include <utility>

namespace velmar::serve {

LineSchedule::LineSchedule(std::vector<Entry> entries, int64_t startUs, Start start) : entries_(std::move(entries)) {
    const auto n = static_cast<int64_t>(entries_.size());
    for (int64_t k = 0; k < n; ++k) {
        Entry& entry = entries_[static_cast<std::size_t>(k)];
        // The interval is divided by n before being multiplied by k. Example: four entries of
        // 1000000 µs spread from start S are first due at S, S+250000, S+500000 and S+750000.
        entry.dueUs = start == Start::Spread ? startUs + entry.intervalUs / n * k : startUs;
    }
}

LineSchedule::Step LineSchedule::next(int64_t nowUs, bool writesWaiting) const {
    // With no polls, a waiting write always goes; otherwise the thread waits with no end.
    if (entries_.empty()) return writesWaiting ? Step{Step::Write} : Step{Step::Wait, 0, INT64_MAX};
    // The earliest due, the first from turn_ on among equals.
    std::size_t best = turn_ % entries_.size();
    for (std::size_t k = 1; k < entries_.size(); ++k) {
        const std::size_t i = (turn_ + k) % entries_.size();
        if (entries_[i].dueUs < entries_[best].dueUs) best = i;
    }
    const bool pollDue = entries_[best].dueUs <= nowUs;
    // A write goes when no poll is due, or when one is due but the last step was not a write. So
    // while polls are due, writes and polls alternate.
    if (writesWaiting && (!pollDue || !lastWasWrite_)) return {Step::Write};
    if (pollDue) return {Step::Poll, best};
    return {Step::Wait, 0, entries_[best].dueUs};
}

void LineSchedule::polled(std::size_t entry, int64_t nowUs) {
    Entry& e = entries_.at(entry);
    e.dueUs += e.intervalUs;
    // Example: interval 100, previous due 1000, so now due 1100; at now 1350 the gap 250 exceeds
    // 100, so 2 polls are missed. The due time becomes 1300 (50 late), and 2 are counted.
    if (nowUs - e.dueUs > e.intervalUs) {
        // The last due time not after now: the poll goes once, less than an interval late.
        const int64_t missed = (nowUs - e.dueUs) / e.intervalUs;
        e.dueUs += missed * e.intervalUs;
        e.skipped += static_cast<uint64_t>(missed);
        skipped_ += static_cast<uint64_t>(missed);
    }
    turn_ = entry + 1;
    lastWasWrite_ = false;
}

}  // namespace velmar::serve
