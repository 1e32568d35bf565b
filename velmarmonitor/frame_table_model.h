// The frames the monitor holds, as a table: a ring of at most `capacity` frames, the oldest
// dropped first when more arrive. Frames come in batches, one row insertion each, so that a
// busy line costs the views one update per batch. The rows are in the order of the frames'
// times: sources deliver late (the driver hands its records on a few milliseconds after the
// frame, a sniffer as it reads), so a record that arrives up to kReorderWindowUs late is placed
// among the frames where its time puts it; one later still than the last frame (a clock set
// back) goes at the end. The delta of a frame is from the frame before it, never negative.
// No widgets: Qt Core only.
#pragma once

#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "address_tracker.h"
#include "monitor_frame.h"
#include "time_format.h"

namespace velmar::monitor {

class FrameTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr std::size_t kDefaultCapacity = 100'000;
    // Whether a row's frame tells of a failure (a bool), for views that mark them.
    static constexpr int kErrorRole = Qt::UserRole + 1;
    // How a row's frame is marked: a FrameMark, as an int.
    static constexpr int kMarkRole = Qt::UserRole + 2;
    // A row's frame number (a qulonglong), which stays the frame's through any proxy.
    static constexpr int kNumberRole = Qt::UserRole + 3;
    static constexpr int64_t kReorderWindowUs = 200'000;

    explicit FrameTableModel(std::size_t capacity = kDefaultCapacity, QObject* parent = nullptr);

    // Puts the records among the frames by their time, dropping the oldest frames beyond the
    // capacity.
    void append(std::vector<traffic::Record> records);
    // Drops every frame and starts the numbers, the deltas and the dropped count again.
    void clear();

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return frames_.size(); }
    // Frames dropped from the ring since the last clear.
    uint64_t droppedCount() const { return dropped_; }
    const Frame& frame(int row) const { return frames_[static_cast<std::size_t>(row)]; }
    const std::deque<Frame>& frames() const { return frames_; }

    // How the time column shows the frames' times; the first and the marked frame's times are
    // the model's.
    const TimeFormat& timeFormat() const { return time_; }
    void setTimeZone(TimeZoneChoice zone);
    void setTimeOrigin(TimeOrigin origin);
    // Marks the frame with that number, the origin of TimeOrigin::MarkedFrame; false when the
    // model holds no such frame. A clear forgets the mark.
    bool markFrame(uint64_t number);
    std::optional<uint64_t> markedFrame() const { return time_.markNumber; }
    // The row of the frame with that number, or -1.
    int rowOfNumber(uint64_t number) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Frame makeFrame(traffic::Record record);
    void timeColumnChanged();
    // The row where a frame of this time goes.
    std::size_t placeOf(int64_t timeUs) const;
    // Inserts the frames at `row` (one insertion), and sets the deltas and numbers they change.
    void insertFrames(std::size_t row, std::vector<Frame>& frames);
    // Sets the frame's delta from the frame before it, and its number from its row.
    void placeFrame(std::size_t row);

    std::size_t capacity_;
    std::deque<Frame> frames_;
    uint64_t dropped_ = 0;
    AddressTracker tracker_;
    TimeFormat time_;
};

}  // namespace velmar::monitor
