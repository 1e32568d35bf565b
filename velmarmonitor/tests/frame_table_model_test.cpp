// The table of frames: a ring that never holds more than its capacity, fed in batches with one
// row insertion each.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

#include "frame_table_model.h"
#include "frame_text.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using namespace test;

// `count` commands to address 1, a millisecond apart, from `firstUs` on.
std::vector<traffic::Record> commands(std::size_t count, int64_t firstUs = kStartUs) {
    std::vector<traffic::Record> records;
    // Each record is 1 000 µs after the one before, so the records of one call are already in time
    // order.
    for (std::size_t i = 0; i < count; ++i) records.push_back(command(1, firstUs + static_cast<int64_t>(i) * 1000));
    return records;
}

TEST(FrameTableModelTest, HoldsAtMostItsCapacityDroppingTheOldestFirst) {
    const struct {
        const char* name;
        std::size_t capacity;
        std::vector<std::size_t> batches;
        std::size_t size;
        uint64_t dropped;
    } cases[] = {
        {"under the capacity", 10, {3, 4}, 7, 0},
        {"exactly full", 10, {6, 4}, 10, 0},
        {"one over", 10, {6, 5}, 10, 1},
        {"many small batches", 10, {3, 3, 3, 3, 3, 3}, 10, 8},
        {"a batch the size of the ring", 10, {4, 10}, 10, 4},
        {"a batch larger than the ring", 10, {4, 25}, 10, 19},
        {"a ring of one", 1, {2, 1, 3}, 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTableModel model(c.capacity);
        std::size_t total = 0;
        for (const std::size_t n : c.batches) {
            model.append(commands(n));
            total += n;
            ASSERT_LE(model.size(), c.capacity);
            // rowCount must match size after every batch, not only at the end, so the view never
            // sees rows the ring no longer holds.
            EXPECT_EQ(model.rowCount(), static_cast<int>(model.size()));
        }
        EXPECT_EQ(model.size(), c.size);
        // Dropped counts every frame appended beyond the capacity: six batches of three make 18,
        // of which 10 stay and 8 are dropped, and the ring of one keeps 1 of 6.
        EXPECT_EQ(model.droppedCount(), c.dropped);
        // The rows are the newest frames, in order.
        EXPECT_EQ(model.frame(model.rowCount() - 1).number, total);
        // Numbers keep counting across drops, so with 18 frames in a ring of 10 the rows hold
        // numbers 9 to 18.
        EXPECT_EQ(model.frame(0).number, total - c.size + 1);
    }
}

TEST(FrameTableModelTest, OneInsertionPerBatchAndOneRemovalForTheOverflow) {
    FrameTableModel model(100);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // QSignalSpy records each signal's arguments; for rowsInserted and rowsRemoved, argument 1 is
    // the first row and argument 2 the last.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.append(commands(60));
    model.append(commands(70, kStartUs + 60'000));
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 30);  // after the 30 kept of the first batch
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 99);
    // The 130 frames overflow the 100 by 30, and those leave as one range, rows 0 to 29, rather
    // than one signal per frame.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 29);
}

TEST(FrameTableModelTest, TheTimeColumnCountsFromTheFirstOrTheMarkedFrame) {
    FrameTableModel model(3);
    model.append(commands(4));  // frame 1 goes; the first frame's time stays the origin
    model.setTimeZone(TimeZoneChoice::Utc);
    const auto time = [&](int row) {
        return model.data(model.index(row, static_cast<int>(Column::Time))).toString().toStdString();
    };
    // With no origin chosen, the cell is the absolute UTC time to the microsecond, ending in Z.
    EXPECT_EQ(time(0), "2025-12-06T05:46:40.001000Z");
    model.setTimeOrigin(TimeOrigin::FirstFrame);
    // Row 0 holds frame 2, 1 ms after frame 1, so the origin is still the dropped frame's time.
    EXPECT_EQ(time(0), "+0.001000");
    EXPECT_FALSE(model.markFrame(1)) << "no longer held";
    ASSERT_TRUE(model.markFrame(3));
    model.setTimeOrigin(TimeOrigin::MarkedFrame);
    // Marked frame 3 is now the origin, so frame 2 in row 0, 1 ms before it, shows a minus sign.
    EXPECT_EQ(time(0), "-0.001000");
    EXPECT_EQ(time(1), "+0.000000");
    // rowOfNumber maps a frame number to its row: number 4 sits at row 2 because number 1 was
    // dropped.
    EXPECT_EQ(model.rowOfNumber(4), 2);
    model.clear();
    model.append(commands(1, kStartUs + 5'000'000));
    EXPECT_FALSE(model.markedFrame().has_value());
    // The clear also drops the mark, so the marked-frame origin has nothing to count from and the
    // cell shows absolute time.
    EXPECT_EQ(time(0), "2025-12-06T05:46:45.000000Z") << "no mark after a clear";
}

TEST(FrameTableModelTest, FailuresAreMarkedApartFromTimeOutsAndRetries) {
    // Attempt 2 marks a retry.
    const auto retry = [](traffic::Record r) {
        r.attempt = 2;
        return r;
    };
    const struct {
        const char* name;
        traffic::Record record;
        // Failure outranks a retry's Warning, so a retry's bad check is still a Failure, while a
        // time-out is only a Warning, retried or not.
        FrameMark mark;
    } cases[] = {
        {"a command", command(5), FrameMark::None},
        {"an answer", answer(5), FrameMark::None},
        {"a time-out", timeOut(), FrameMark::Warning},
        {"a bad check", badAnswer(5), FrameMark::Failure},
        {"a brain error", answer(5, -5), FrameMark::Failure},
        {"a retried command", retry(command(5)), FrameMark::Warning},
        {"the answer to a retry", retry(answer(5)), FrameMark::Warning},
        {"a retry's bad check", retry(badAnswer(5)), FrameMark::Failure},
        {"a retry's time-out", retry(timeOut()), FrameMark::Warning},
    };
    FrameTableModel model;
    // Each record goes in as its own batch, and the check reads row i as case i; that holds as
    // long as frames of equal time keep their arrival order and all nine are held.
    for (const auto& c : cases) model.append({c.record});
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.data(model.index(row, 0), FrameTableModel::kMarkRole).toInt(),
                  static_cast<int>(cases[row].mark))
            << cases[row].name;
}

TEST(FrameTableModelTest, DeltasAddressesAndCells) {
    FrameTableModel model;
    model.append({command(5, kStartUs), timeOut(kStartUs + 300'000)});
    // The second batch starts 250 µs after the time-out, so its first delta is measured against
    // the last frame of the previous batch.
    model.append({command(5, kStartUs + 300'250), answer(5, -6, 1234, kStartUs + 301'484)});
    ASSERT_EQ(model.rowCount(), 4);
    const auto cell = [&](int row, Column column) {
        return model.data(model.index(row, static_cast<int>(column))).toString().toStdString();
    };
    // The delta runs across batches.
    EXPECT_EQ(cell(0, Column::Delta), "0.000000");
    EXPECT_EQ(cell(1, Column::Delta), "0.300000");
    EXPECT_EQ(cell(2, Column::Delta), "0.000250");
    // The answer comes 1 234 µs after its command, the same number as its round trip of 1234.
    EXPECT_EQ(cell(3, Column::Delta), "0.001234");
    // A time-out shows the address of the command it answers.
    EXPECT_EQ(cell(1, Column::Address), "5");
    EXPECT_EQ(cell(1, Column::Verification), "\u2013");
    // The time-out carries a status of its own, shown as -27, and no check, shown as an en dash.
    EXPECT_EQ(cell(1, Column::CommandOrStatus), "status -27");
    EXPECT_EQ(cell(0, Column::CommandOrStatus), "command 2");
    EXPECT_EQ(cell(3, Column::RoundTrip), "1234");
    EXPECT_EQ(cell(0, Column::RoundTrip), "");
    EXPECT_EQ(cell(3, Column::Bytes), "01 74 05 00");
    EXPECT_EQ(cell(3, Column::Direction), "rx");
    EXPECT_EQ(cell(3, Column::Program), "tavixuser");
    // kErrorRole covers both time-outs and brain errors, unlike kMarkRole, which ranks a time-out
    // only as a Warning.
    EXPECT_TRUE(model.data(model.index(1, 0), FrameTableModel::kErrorRole).toBool());
    EXPECT_FALSE(model.data(model.index(0, 0), FrameTableModel::kErrorRole).toBool());
    EXPECT_TRUE(model.data(model.index(3, 0), FrameTableModel::kErrorRole).toBool());  // a brain error
}

// Records arrive late and out of order; the rows are in time order, late records placed where
// their time puts them, and no delta is negative.
TEST(FrameTableModelTest, LateRecordsArePlacedByTheirTime) {
    const struct {
        const char* name;
        std::vector<std::vector<int64_t>> batches;  // the records' times, in ms
        std::vector<int64_t> rows;                  // the rows' times, in ms
        std::vector<int64_t> deltas;                // in ms
        // Counts rowsInserted signals, one per run of adjacent new rows rather than one per batch.
        int insertions;
    } cases[] = {
        {"in order", {{0, 1, 2}, {3, 4}}, {0, 1, 2, 3, 4}, {0, 1, 1, 1, 1}, 2},
        {"a batch out of order", {{2, 0, 1}}, {0, 1, 2}, {0, 1, 1}, 1},
        {"one late record", {{0, 10, 20}, {15}}, {0, 10, 15, 20}, {0, 10, 5, 5}, 2},
        {"late records in two places, and one in time",
         {{0, 10, 20, 30}, {40, 25, 5}},
         {0, 5, 10, 20, 25, 30, 40},
         {0, 5, 5, 10, 5, 5, 10},
         4},
        {"late by the whole window", {{0, 300}, {100}}, {0, 100, 300}, {0, 100, 200}, 2},
        {"later than the window: a clock set back", {{0, 1000}, {500}}, {0, 1000, 500}, {0, 1000, 0}, 2},
        {"after a clock set back, frames are ordered again",
         {{1000}, {0}, {2, 1}},
         {1000, 0, 1, 2},
         {0, 0, 1, 1},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTableModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        for (const auto& batch : c.batches) {
            std::vector<traffic::Record> records;
            // Every record is a command to address 1, so only the times decide the order.
            for (const int64_t ms : batch) records.push_back(command(1, kStartUs + ms * 1000));
            model.append(std::move(records));
        }
        std::vector<int64_t> rows, deltas;
        for (int row = 0; row < model.rowCount(); ++row) {
            rows.push_back((model.frame(row).record.timeUs - kStartUs) / 1000);
            deltas.push_back(model.frame(row).deltaUs / 1000);
            // Numbers follow row order, so a record placed among older rows renumbers every frame
            // after it.
            EXPECT_EQ(model.frame(row).number, static_cast<uint64_t>(row) + 1);
        }
        EXPECT_EQ(rows, c.rows);
        // A record later than the window stays at the end, and its delta is shown as 0, never
        // negative: in the clock-set-back case, 500 after 1 000 gives 0.
        EXPECT_EQ(deltas, c.deltas);
        // In the fourth case the second batch makes three runs (40 at the end, 25 between 20 and
        // 30, 5 between 0 and 10), which with the first batch makes four. In the last case, 1 and
        // 2 go after 0 as one run, which makes three.
        EXPECT_EQ(inserted.count(), c.insertions);
    }
}

// A status's tip is velmarerr's text for it, for a status of no list too.
TEST(FrameTableModelTest, StatusTipIsTheStatusTablesText) {
    const struct {
        int status;
        const char* tip;
    } cases[] = {
        {0, "Success"},
        {-6, "Brain error: no I/O module at this position"},
        {-27, "Time-out: no answer from the brain"},
        {-9, "Unknown status code -9"},
        {1234, "Unknown status code 1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        FrameTableModel model;
        model.append({answer(5, c.status)});
        const QModelIndex cell = model.index(0, static_cast<int>(Column::CommandOrStatus));
        EXPECT_EQ(model.data(cell, Qt::ToolTipRole).toString().toStdString(), c.tip);
    }
}

TEST(FrameTableModelTest, ClearStartsAfresh) {
    FrameTableModel model(3);
    model.append(commands(5));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    // The clear also resets the dropped count, so a ring of three overfilled by two starts again
    // from zero.
    EXPECT_EQ(model.droppedCount(), 0u);
    model.append(commands(1, kStartUs + 5'000'000));
    // Numbering restarts at 1, and the first frame after the clear has delta 0 even though its
    // time is 5 s after the earlier frames.
    EXPECT_EQ(model.frame(0).number, 1u);
    EXPECT_EQ(model.frame(0).deltaUs, 0);
}

TEST(FrameTextTest, SpansAndBytes) {
    const struct {
        int64_t us;
        const char* text;
    } spans[] = {{0, "0.000000"}, {1, "0.000001"}, {1'500'000, "1.500000"}, {-1'000'001, "-1.000001"}};
    // seconds writes six decimals and puts the sign before the whole value, so -1 000 001 µs is
    // -1.000001.
    for (const auto& s : spans) EXPECT_EQ(seconds(s.us), s.text) << s.us;

    EXPECT_EQ(spacedHex({}), "");
    EXPECT_EQ(spacedHex({0x00, 0xAB, 0x0F}), "00 AB 0F");
    // Past the limit of 2 the bytes end in an ellipsis; at exactly the limit none is added.
    EXPECT_EQ(spacedHex({1, 2, 3, 4}, 2), "01 02 \u2026");
    EXPECT_EQ(spacedHex({1, 2}, 2), "01 02");
}

}  // namespace
}  // namespace velmar::monitor
