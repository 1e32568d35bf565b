/*
 * Keeps the frames in a deque in time order, numbered from the last clear so that number =
 * dropped_ + row + 1 for every row held. append sorts a batch by time, removes the oldest rows it
 * will push out, then groups the records into runs bound for one row and hands each run to
 * insertFrames, which renumbers the rows after it and fixes the one delta that changed. makeFrame
 * runs for each record in arrival order, ones dropped at once included, so the address tracker and
 * the first time see them all. rowOfNumber depends on that numbering to find a row without
 * searching.
 */
#include "frame_table_model.h"

#include <algorithm>

#include <velmar/err/status_table.h>

#include "frame_text.h"

namespace velmar::monitor {

FrameTableModel::FrameTableModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

Frame FrameTableModel::makeFrame(traffic::Record record) {
    Frame frame;
    // Time since the first frame counts from the earliest one held, also one that came late.
    if (!time_.firstUs || record.timeUs < *time_.firstUs) time_.firstUs = record.timeUs;
    frame.address = tracker_.addressOf(record);
    frame.record = std::move(record);
    return frame;
}

std::size_t FrameTableModel::placeOf(int64_t timeUs) const {
    std::size_t row = frames_.size();
    // With the 200,000 µs window and the last frame at 1,000,000: a record at 850,000 is placed
    // among the frames, one at 700,000 goes at the end.
    if (row > 0 && timeUs < frames_.back().record.timeUs - kReorderWindowUs) return row;
    while (row > 0 && frames_[row - 1].record.timeUs > timeUs) --row;
    return row;
}

void FrameTableModel::placeFrame(std::size_t row) {
    Frame& frame = frames_[row];
    // Numbers count every frame since the clear, dropped ones too; the delta is held at 0 for a
    // frame put at the end with an earlier time.
    frame.number = dropped_ + row + 1;
    frame.deltaUs = row == 0 ? 0 : std::max<int64_t>(0, frame.record.timeUs - frames_[row - 1].record.timeUs);
}

void FrameTableModel::insertFrames(std::size_t row, std::vector<Frame>& frames) {
    if (frames.empty()) return;
    const int first = static_cast<int>(row);
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(frames.size()) - 1);
    frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(row), std::make_move_iterator(frames.begin()),
                   std::make_move_iterator(frames.end()));
    const std::size_t end = row + frames.size();
    const uint64_t firstMoved = dropped_ + row + 1;  // the number of the first frame that moves on
    // Emptied so that the caller can fill it with the next run.
    frames.clear();
    // Every row from the insertion on is numbered before views sort the new rows in: the
    // frames after moved down a row each (their numbers, and the delta of the first).
    for (std::size_t r = row; r < frames_.size(); ++r) placeFrame(r);
    // A mark stays on its frame.
    if (time_.markNumber && *time_.markNumber >= firstMoved) *time_.markNumber += end - row;
    endInsertRows();
    // Only the frame right after the inserted ones has a new predecessor, so only its delta
    // changes.
    if (end < frames_.size()) {
        const int delta = static_cast<int>(Column::Delta);
        emit dataChanged(index(static_cast<int>(end), delta), index(static_cast<int>(end), delta), {Qt::DisplayRole});
    }
}

void FrameTableModel::append(std::vector<traffic::Record> records) {
    if (records.empty()) return;
    // A stable sort keeps the arrival order of records with equal times.
    std::stable_sort(records.begin(), records.end(),
                     [](const traffic::Record& a, const traffic::Record& b) { return a.timeUs < b.timeUs; });
    if (records.size() >= capacity_) {
        // The batch alone fills the ring: the rows held now all go, and the batch's first ones.
        beginResetModel();
        // Example: capacity 5, 3 held, a batch of 8: 3 + 3 = 6 are dropped, and records 3 to 7
        // become rows 0 to 4.
        dropped_ += frames_.size() + (records.size() - capacity_);
        frames_.clear();
        const std::size_t first = records.size() - capacity_;
        // Records dropped without a row still go through makeFrame, so the tracker and the first
        // time see them.
        for (std::size_t i = 0; i < first; ++i) makeFrame(std::move(records[i]));
        for (std::size_t i = first; i < records.size(); ++i) {
            frames_.push_back(makeFrame(std::move(records[i])));
            placeFrame(frames_.size() - 1);
        }
        endResetModel();
        return;
    }
    const std::size_t overflow = frames_.size() + records.size() > capacity_
                                     ? frames_.size() + records.size() - capacity_
                                     : 0;
    if (overflow > 0) {
        // Removing the oldest rows raises dropped_ by exactly the rows the rest shift up, so the
        // frames kept keep their numbers.
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(overflow) - 1);
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(overflow));
        dropped_ += overflow;
        endRemoveRows();
    }
    // Frames that go at one place are inserted at once: all of them, when none came late.
    std::vector<Frame> run;
    std::size_t runRow = 0;
    for (traffic::Record& record : records) {
        // placeOf looks only at rows already inserted, so records in time order all get the end
        // row and form one run.
        std::size_t row = placeOf(record.timeUs);
        if (!run.empty() && row != runRow) {
            insertFrames(runRow, run);
            // The flushed run shifted the rows, so the place is found again. Example: held times
            // 10, 20, 30 and a batch 25, 26, 40: 25 and 26 form a run at row 2; 40 flushes it and
            // is then placed at row 5.
            row = placeOf(record.timeUs);
        }
        if (run.empty()) runRow = row;
        run.push_back(makeFrame(std::move(record)));
    }
    // The last run is still waiting.
    insertFrames(runRow, run);
}

void FrameTableModel::clear() {
    // The tracker, the first time and the mark go with the frames, so numbering restarts at 1.
    beginResetModel();
    frames_.clear();
    dropped_ = 0;
    tracker_.clear();
    time_.firstUs.reset();
    time_.markUs.reset();
    time_.markNumber.reset();
    endResetModel();
}

void FrameTableModel::setTimeZone(TimeZoneChoice zone) {
    time_.zone = zone;
    timeColumnChanged();
}

void FrameTableModel::setTimeOrigin(TimeOrigin origin) {
    time_.origin = origin;
    timeColumnChanged();
}

bool FrameTableModel::markFrame(uint64_t number) {
    const int row = rowOfNumber(number);
    if (row < 0) return false;
    time_.markNumber = number;
    // The time is stored beside the number, and stays when the frame later leaves the ring.
    time_.markUs = frame(row).record.timeUs;
    timeColumnChanged();
    return true;
}

int FrameTableModel::rowOfNumber(uint64_t number) const {
    // Numbers outside the held range, dropped frames among them, give -1.
    if (frames_.empty() || number < frames_.front().number || number > frames_.back().number) return -1;
    // Numbers run on by one from the oldest frame held.
    return static_cast<int>(number - frames_.front().number);
}

void FrameTableModel::timeColumnChanged() {
    if (frames_.empty()) return;
    const int column = static_cast<int>(Column::Time);
    // Any row's time text can change with the zone, the origin or the mark.
    emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
}

int FrameTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(frames_.size());
}

int FrameTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant FrameTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
    const Frame& f = frame(index.row());
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(cellText(f, column, time_));
    case Qt::ToolTipRole:
        // Only a status has a tooltip: its words from the status table.
        if (column == Column::CommandOrStatus && f.record.status)
            return QString::fromStdString(velmarerr::statusWords(*f.record.status));
        return {};
    case kErrorRole: return isError(f.record);
    case kMarkRole: return static_cast<int>(frameMark(f.record));
    case kNumberRole: return QVariant::fromValue<qulonglong>(f.number);
    case Qt::TextAlignmentRole:
        // Numeric columns align right.
        switch (column) {
        case Column::Delta:
        case Column::Pid:
        case Column::Address:
        case Column::RoundTrip:
        case Column::Attempt: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default: return {};
        }
    default: return {};
    }
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    return QString::fromUtf8(columnTitle(static_cast<Column>(section)));
}

}  // namespace velmar::monitor
