#include "frame_table_model.h"

#include <algorithm>

#include <velmar/err/status_table.h>

#include "frame_text.h"

namespace velmar::monitor {

FrameTableModel::FrameTableModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

Frame FrameTableModel::makeFrame(traffic::Record record) {
    Frame frame;
    frame.number = nextNumber_++;
    frame.deltaUs = lastTimeUs_ ? record.timeUs - *lastTimeUs_ : 0;
    if (!time_.firstUs) time_.firstUs = record.timeUs;
    lastTimeUs_ = record.timeUs;
    frame.address = tracker_.addressOf(record);
    frame.record = std::move(record);
    return frame;
}

void FrameTableModel::append(std::vector<traffic::Record> records) {
    if (records.empty()) return;
    if (records.size() >= capacity_) {
        // The batch alone fills the ring: the rows held now all go, and the batch's first ones.
        beginResetModel();
        dropped_ += frames_.size() + (records.size() - capacity_);
        frames_.clear();
        const std::size_t first = records.size() - capacity_;
        for (std::size_t i = 0; i < first; ++i) makeFrame(std::move(records[i]));
        for (std::size_t i = first; i < records.size(); ++i) frames_.push_back(makeFrame(std::move(records[i])));
        endResetModel();
        return;
    }
    const std::size_t overflow = frames_.size() + records.size() > capacity_
                                     ? frames_.size() + records.size() - capacity_
                                     : 0;
    if (overflow > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(overflow) - 1);
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(overflow));
        dropped_ += overflow;
        endRemoveRows();
    }
    const int first = static_cast<int>(frames_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(records.size()) - 1);
    for (traffic::Record& record : records) frames_.push_back(makeFrame(std::move(record)));
    endInsertRows();
}

void FrameTableModel::clear() {
    beginResetModel();
    frames_.clear();
    dropped_ = 0;
    nextNumber_ = 1;
    lastTimeUs_.reset();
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
    time_.markUs = frame(row).record.timeUs;
    timeColumnChanged();
    return true;
}

int FrameTableModel::rowOfNumber(uint64_t number) const {
    if (frames_.empty() || number < frames_.front().number || number > frames_.back().number) return -1;
    // Numbers run on by one from the oldest frame held.
    return static_cast<int>(number - frames_.front().number);
}

void FrameTableModel::timeColumnChanged() {
    if (frames_.empty()) return;
    const int column = static_cast<int>(Column::Time);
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
        if (column == Column::CommandOrStatus && f.record.status)
            return QString::fromStdString(velmarerr::statusWords(*f.record.status));
        return {};
    case kErrorRole: return isError(f.record);
    case kMarkRole: return static_cast<int>(frameMark(f.record));
    case kNumberRole: return QVariant::fromValue<qulonglong>(f.number);
    case Qt::TextAlignmentRole:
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
