// The fair schedule of one line, driven by a clock of the test's own: each exchange takes a
// fixed time, a wait jumps to the time it waits for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_schedule.h"

namespace velmar::serve {
namespace {

struct Outcome {
    // A poll is written as the entry index, then "@", then its due time as read before polled()
    // moves it on.
    std::string order;  // "0@100" a poll of entry 0 due at 100, "W" a write
    uint64_t skipped = 0;
};

// `steps` exchanges from time 0, each `exchangeUs` long, with `writes` writes waiting at the start.
Outcome run(const std::vector<int64_t>& intervals, int64_t exchangeUs, int writes, std::size_t steps,
            LineSchedule::Start start = LineSchedule::Start::Together) {
    std::vector<LineSchedule::Entry> entries;
    for (std::size_t i = 0; i < intervals.size(); ++i) entries.push_back({i, 0, intervals[i], 0, 0});
    LineSchedule schedule(entries, 0, start);
    Outcome r;
    int64_t now = 0;
    // Wait steps do not count toward `steps`; only polls and writes do.
    for (std::size_t done = 0; done < steps;) {
        const LineSchedule::Step step = schedule.next(now, writes > 0);
        if (step.kind == LineSchedule::Step::Wait) {
            // A wait that ends at or before now would make this loop run forever without the clock
            // moving.
            EXPECT_GT(step.untilUs, now) << "a wait that ends at once would spin";
            now = step.untilUs;
            continue;
        }
        r.order += r.order.empty() ? "" : " ";
        if (step.kind == LineSchedule::Step::Write) {
            --writes;
            now += exchangeUs;
            schedule.wrote();
            r.order += "W";
        } else {
            // dueUs is read before polled(), so it shows the time the poll was due, not its next
            // due time.
            r.order += std::to_string(step.entry) + "@" + std::to_string(schedule.entries()[step.entry].dueUs);
            now += exchangeUs;
            schedule.polled(step.entry, now);
        }
        ++done;
    }
    // This also counts polls skipped by the last polled() call; for the 350 us case that gives 2
    // after 0@0, 3 after 0@300 and 2 after 0@700, for a total of 7.
    r.skipped = schedule.skipped();
    return r;
}

TEST(LineSchedule, OrderTiesSkipsAndWrites) {
    const struct {
        const char* what;
        std::vector<int64_t> intervals;
        int64_t exchangeUs;
        int writes;
        std::size_t steps;
        std::string order;
        uint64_t skipped;
        LineSchedule::Start start = LineSchedule::Start::Together;
    } cases[] = {
        {"the earliest due first, each at its interval", {100, 300}, 10, 0, 7,
         "0@0 1@0 0@100 0@200 1@300 0@300 0@400", 0},
        {"ties go in turn, not always to the first", {100, 100, 100}, 10, 0, 6,
         "0@0 1@0 2@0 0@100 1@100 2@100", 0},
        {"an overloaded line alternates its devices, skipping their missed polls", {10, 10}, 15, 0, 6,
         "0@0 1@0 0@10 1@30 0@40 1@60", 10},
        {"a poll more than an interval behind skips ahead in phase", {100}, 350, 0, 3, "0@0 0@300 0@700", 7},
        {"a poll just an interval behind goes, one further behind skips", {100}, 150, 0, 4, "0@0 0@100 0@200 0@400", 1},
        {"writes wait behind no poll when none is due", {100}, 10, 3, 5, "W 0@0 W W 0@100", 0},
        {"with polls due, one write between two polls", {100, 100}, 10, 3, 7, "W 0@0 W 1@0 W 0@100 1@100", 0},
        {"writes alone", {}, 10, 2, 2, "W W", 0},
        {"spread: polls of one interval start apart, none waits for another", {100, 100, 100, 100}, 10, 0, 6,
         "0@0 1@25 2@50 3@75 0@100 1@125", 0, LineSchedule::Start::Spread},
        {"spread: each by its own interval", {100, 400}, 10, 0, 4, "0@0 0@100 1@200 0@200", 0,
         LineSchedule::Start::Spread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.intervals, c.exchangeUs, c.writes, c.steps, c.start);
        EXPECT_EQ(r.order, c.order);
        EXPECT_EQ(r.skipped, c.skipped);
    }
}

}  // namespace
}  // namespace velmar::serve
