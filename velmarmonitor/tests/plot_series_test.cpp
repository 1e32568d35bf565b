// The plots' series without a window: round trips by port and address, a point's value, the
// frames and errors of each second, their bounds, and how they follow the table and the filter.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame_table_model.h"
#include "monitor_session.h"
#include "plot_series.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

// kSecond is in microseconds, and kStart is the start in whole seconds, which is the unit of a
// RateBin's first field.
constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kStart = kStartUs / kSecond;
const Line kCom2{"tavixuser", 100, "COM2"};

// This moves a built record to the given offset from kStartUs and keeps all its other fields.
traffic::Record at(traffic::Record record, int64_t offsetUs) {
    record.timeUs = kStartUs + offsetUs;
    return record;
}

// An answer from `address` carrying `values`.
traffic::Record valuesFrom(int32_t address, std::vector<int32_t> values, int64_t offsetUs = 0,
                           const Line& line = {}, int status = 0) {
    // Each of these answers has a round trip of 1000 µs, which plots as 1 ms.
    traffic::Record r = answer(address, status, 1000, kStartUs + offsetUs, line);
    r.values = std::move(values);
    return r;
}

// Sixteen values, point i holding i * scale.
std::vector<int32_t> sixteen(int32_t scale) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 16; ++i) values.push_back(i * scale);
    return values;
}

using RoundTrips = std::map<PortAddress, std::vector<double>>;  // milliseconds, in order
using Points = std::vector<std::pair<double, double>>;           // ms after the start, value

// The x values are dropped here, and each series keeps only its round-trip values in the order
// they were added.
RoundTrips roundTripsOf(const PlotSeries& plots) {
    RoundTrips trips;
    for (const auto& [key, series] : plots.roundTrips()) {
        auto& ys = trips[key];
        for (const QPointF& p : series.points()) ys.push_back(p.y());
    }
    return trips;
}

Points pointsOf(const PlotSeries& plots) {
    Points points;
    // The point's x values are in milliseconds since the epoch, so kStartUs / 1000 is subtracted
    // to give milliseconds after the start, for example 3000 µs after the start gives x = 3.
    for (const QPointF& p : plots.pointValues().points()) points.emplace_back(p.x() - kStartUs / 1000.0, p.y());
    return points;
}

std::vector<RateBin> ratesOf(const PlotSeries& plots) { return {plots.rates().begin(), plots.rates().end()}; }

std::vector<int32_t> roundTripAddresses(const PlotSeries& plots) {
    std::vector<int32_t> addresses;
    // Keys are (port, address) pairs in a std::map, so on a single port the addresses come out in
    // ascending order.
    for (const auto& [key, series] : plots.roundTrips()) addresses.push_back(key.second);
    return addresses;
}

TEST(PlotSeriesTest, SeriesOfTheFramesAsTheyComeAndBuiltAgain) {
    // Each case is checked twice, once as the rows arrive and once after rebuild() from the table;
    // the second pass shows that both ways reach the same series.
    const struct {
        const char* name;
        // The capacity bounds each round-trip series, the point series and the number of
        // per-second bins. With a capacity of 3, five answers from address 1 leave 3, 4, 5. With a
        // capacity of 2, bins at 0, 1 and 2 s keep only +1 and +2, and a frame at 0 after one at
        // +5 s would need six bins, so it is left out.
        std::size_t capacity;
        std::vector<traffic::Record> records;
        FrameFilter filter;
        // For choice {"COM1", 5, 3}, only these answers give a point: an answer from 5 on COM1
        // whose status is 0 and which holds at least four values. That yields 30 at x 0 and 300 at
        // x 3, while the COM2 answer, the answer from 6, the two-value answer and the status -3
        // answer are all skipped.
        std::optional<PointChoice> choice;
        // A round trip comes only from answers that pass their check; commands, time-outs and bad
        // answers add none. An answer with status -3 still counts, so 500 µs gives 0.5.
        RoundTrips roundTrips;
        Points points;
        // Each bin holds a second, its frames and its errors. For example, a command at 0 and a
        // bad answer at +0.5 s give {kStart, 2, 1}, an empty {kStart+1, 0, 0} fills the gap, and a
        // command at +2 s + 1 µs falls into kStart+2.
        std::vector<RateBin> rates;
    } cases[] = {
        {"one round-trip series by port and address", 100,
         {answer(1, 0, 1000), answer(2, 0, 2000), answer(1, 0, 3000, kStartUs, kCom2), answer(1, 0, 4000)},
         {}, std::nullopt,
         {{{"COM1", 1}, {1, 4}}, {{"COM1", 2}, {2}}, {{"COM2", 1}, {3}}},
         {},
         {{kStart, 4, 0}}},
        {"commands, time-outs and failed checks are no round trips; a brain's error is", 100,
         {command(1), timeOut(), badAnswer(1), answer(1, -3, 500)},
         {}, std::nullopt,
         {{{"COM1", 1}, {0.5}}},
         {},
         {{kStart, 4, 3}}},
        {"a series keeps its latest points", 3,
         {answer(1, 0, 1000), answer(1, 0, 2000), answer(1, 0, 3000), answer(1, 0, 4000), answer(1, 0, 5000),
          answer(2, 0, 6000)},
         {}, std::nullopt,
         {{{"COM1", 1}, {3, 4, 5}}, {{"COM1", 2}, {6}}},
         {},
         {{kStart, 6, 0}}},
        {"frames and errors by second, the seconds between too", 100,
         {at(command(1), 0), at(badAnswer(1), 500'000), at(command(1), 2 * kSecond + 1)},
         {}, std::nullopt,
         {},
         {},
         {{kStart, 2, 1}, {kStart + 1, 0, 0}, {kStart + 2, 1, 0}}},
        {"the bins keep the latest seconds", 2,
         {at(command(1), 0), at(command(1), kSecond), at(timeOut(), 2 * kSecond)},
         {}, std::nullopt,
         {},
         {},
         {{kStart + 1, 1, 0}, {kStart + 2, 1, 1}}},
        {"an earlier frame opens the seconds before", 100,
         {at(command(1), kSecond), at(command(1), 0)},
         {}, std::nullopt,
         {},
         {},
         {{kStart, 1, 0}, {kStart + 1, 1, 0}}},
        {"a frame older than the bins can keep is left out", 2,
         {at(command(1), 5 * kSecond), at(command(1), 0)},
         {}, std::nullopt,
         {},
         {},
         {{kStart + 5, 1, 0}}},
        {"a frame far later starts the bins again", 2,
         {at(command(1), 0), at(command(1), 10 * kSecond)},
         {}, std::nullopt,
         {},
         {},
         {{kStart + 10, 1, 0}}},
        {"the filter's frames only", 100,
         {command(1), answer(1, 0, 1000), command(2), answer(2, 0, 2000)},
         [] { FrameFilter f; f.address = 2; return f; }(), std::nullopt,
         {{{"COM1", 2}, {2}}},
         {},
         {{kStart, 2, 0}}},
        {"errors only", 100,
         {answer(1, 0, 1000), answer(1, -3, 2000), timeOut()},
         [] { FrameFilter f; f.errorsOnly = true; return f; }(), std::nullopt,
         {{{"COM1", 1}, {2}}},
         {},
         {{kStart, 2, 2}}},
        {"the chosen point of the answers from the chosen address on the chosen port", 100,
         {valuesFrom(5, sixteen(10), 0), valuesFrom(5, sixteen(7), 0, kCom2), valuesFrom(6, sixteen(7), 0),
          valuesFrom(5, {1, 2}, 0), valuesFrom(5, sixteen(9), 0, {}, -3), command(5), valuesFrom(5, sixteen(100), 3000)},
         {}, PointChoice{"COM1", 5, 3},
         {{{"COM1", 5}, {1, 1, 1, 1}}, {{"COM1", 6}, {1}}, {{"COM2", 5}, {1}}},
         {{0, 30}, {3, 300}},
         {{kStart, 7, 1}}},
        {"the point's series keeps its latest values", 2,
         {valuesFrom(5, sixteen(1), 0), valuesFrom(5, sixteen(2), 1000), valuesFrom(5, sixteen(3), 2000)},
         {}, PointChoice{"COM1", 5, 15},
         {{{"COM1", 5}, {1, 1}}},
         {{1, 30}, {2, 45}},
         {{kStart, 3, 0}}},
        {"the point follows the filter too", 100,
         {valuesFrom(5, sixteen(1), 0), valuesFrom(5, sixteen(2), 1000, {"nimbaluser", 200, "COM1"})},
         [] { FrameFilter f; f.program = "tavixuser"; return f; }(), PointChoice{"COM1", 5, 1},
         {{{"COM1", 5}, {1}}},
         {{0, 1}},
         {{kStart, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capacity of 1000 holds every row of every case, so rebuild() sees all the frames that
        // arrived one by one.
        FrameTableModel table(1000);
        PlotSeries plots(&table, c.capacity);
        // The filter and the point choice are set before activation, while the table is still
        // empty.
        plots.setFilter(c.filter);
        plots.setPointChoice(c.choice);
        plots.setActive(true);
        // One frame a batch, as a live line delivers them.
        for (const traffic::Record& record : c.records) table.append({record});
        EXPECT_EQ(roundTripsOf(plots), c.roundTrips) << "as the frames came";
        EXPECT_EQ(pointsOf(plots), c.points) << "as the frames came";
        EXPECT_EQ(ratesOf(plots), c.rates) << "as the frames came";
        plots.rebuild();
        EXPECT_EQ(roundTripsOf(plots), c.roundTrips) << "built again from the table";
        EXPECT_EQ(pointsOf(plots), c.points) << "built again from the table";
        EXPECT_EQ(ratesOf(plots), c.rates) << "built again from the table";
    }
}

TEST(PlotSeriesTest, FollowsTheTableTheFilterAndThePointChoice) {
    FrameTableModel table(1000);
    PlotSeries plots(&table);
    QSignalSpy changed(&plots, &PlotSeries::changed);

    // These rows arrive while the series are inactive, so nothing is recorded for them until
    // setActive(true) builds from what the table holds.
    table.append({command(1), valuesFrom(1, sixteen(1)), command(2), valuesFrom(2, sixteen(2))});
    EXPECT_TRUE(plots.roundTrips().empty()) << "inactive: nothing is kept";
    EXPECT_TRUE(plots.rates().empty());

    plots.setActive(true);
    EXPECT_EQ(roundTripAddresses(plots), (std::vector<int32_t>{1, 2})) << "built from what the table holds";
    const auto afterActivation = changed.count();
    // Activation emits changed at least once, and this count is the baseline for the new rows
    // below.
    EXPECT_GE(afterActivation, 1);

    table.append({valuesFrom(3, sixteen(3))});
    EXPECT_EQ(roundTripAddresses(plots), (std::vector<int32_t>{1, 2, 3})) << "new rows are taken";
    EXPECT_GT(changed.count(), afterActivation);

    FrameFilter onlyTwo;
    onlyTwo.address = 2;
    plots.setFilter(onlyTwo);
    EXPECT_EQ(roundTripAddresses(plots), (std::vector<int32_t>{2})) << "a new filter builds them again";
    // With address 2 only, command(2) and its answer pass, which gives two frames in the one
    // second.
    EXPECT_EQ(ratesOf(plots), (std::vector<RateBin>{{kStart, 2, 0}}));
    table.append({valuesFrom(1, sixteen(1)), valuesFrom(2, sixteen(2))});
    // Of the two new rows, only the answer from 2 passes the filter, so the frame count goes from
    // 2 to 3.
    EXPECT_EQ(ratesOf(plots), (std::vector<RateBin>{{kStart, 3, 0}})) << "new rows pass the filter too";

    plots.setFilter({});
    EXPECT_EQ(roundTripAddresses(plots), (std::vector<int32_t>{1, 2, 3})) << "the frames filtered out come back";
    // Without a filter all seven rows count: four in the first batch, one from address 3 and two
    // in the last batch.
    EXPECT_EQ(ratesOf(plots), (std::vector<RateBin>{{kStart, 7, 0}}));

    // Every field of the filter counts: answers of one kind only, commands only.
    FrameFilter commandsOnly;
    // A filter on the command kind alone removes every answer, so no round-trip series is left.
    commandsOnly.kind = velmarnrd::Kind::TavixCommand;
    plots.setFilter(commandsOnly);
    EXPECT_TRUE(roundTripAddresses(plots).empty()) << "commands have no round trip";
    plots.setFilter({});

    EXPECT_TRUE(plots.pointValues().points().empty());
    plots.setPointChoice(PointChoice{"COM1", 2, 4});
    // The table holds two answers from address 2 on COM1, both at the start, and point 4 of
    // sixteen(2) is 4 * 2 = 8.
    EXPECT_EQ(pointsOf(plots), (Points{{0, 8}, {0, 8}})) << "a new point is plotted from what the table holds";

    // Clearing the table clears every series, the point series and the bins included.
    table.clear();
    EXPECT_TRUE(plots.roundTrips().empty()) << "a cleared table clears the plots";
    EXPECT_TRUE(plots.pointValues().points().empty());
    EXPECT_TRUE(plots.rates().empty());

    table.append({valuesFrom(4, sixteen(4))});
    // Deactivating drops what the series hold, including the row just appended.
    plots.setActive(false);
    EXPECT_TRUE(plots.roundTrips().empty()) << "inactive again: nothing is kept";
    EXPECT_TRUE(plots.rates().empty());
}

TEST(PlotSeriesTest, ABatchThatFillsTheRingLeavesWhatTheTableHolds) {
    // The session is built with 3, and the test expects its table to keep only the three latest
    // rows.
    MonitorSession session(3);
    PlotSeries plots(session.frameModel());
    plots.setActive(true);
    std::vector<traffic::Record> records;
    // Five answers from address 1 with round trips of 1 to 5 ms arrive in one batch.
    for (int i = 1; i <= 5; ++i) records.push_back(answer(1, 0, i * 1000));
    session.receive(records);
    session.flush();
    // When a batch overflows the ring, the series hold only the rows the table kept, so the
    // answers of 1 and 2 ms are gone.
    EXPECT_EQ(roundTripsOf(plots), (RoundTrips{{{"COM1", 1}, {3, 4, 5}}}));

    std::vector<traffic::Record> more{answer(1, 0, 6000)};
    session.receive(more);
    session.flush();
    // One more answer then adds a fourth point, because the series keep more points than the
    // table's three rows.
    EXPECT_EQ(roundTripsOf(plots), (RoundTrips{{{"COM1", 1}, {3, 4, 5, 6}}}))
        << "the plots keep their own points, beyond the table's ring";
}

TEST(PlotSeriesTest, RoundTripSeriesAreBounded) {
    FrameTableModel table(1000);
    PlotSeries plots(&table);
    plots.setActive(true);
    std::vector<traffic::Record> records;
    // This uses five addresses more than the limit, one answer from each, all on COM1 at the same
    // time.
    for (int32_t address = 0; address < static_cast<int32_t>(PlotSeries::kMostRoundTripSeries) + 5; ++address)
        records.push_back(answer(address));
    table.append(records);
    EXPECT_EQ(plots.roundTrips().size(), PlotSeries::kMostRoundTripSeries);
    // All the answers fall in one second, so the first bin counts every one of them, including the
    // answers whose series were not kept.
    EXPECT_EQ(plots.rates().front().frames, records.size()) << "the rates count them all";
}

}  // namespace
}  // namespace velmar::monitor
