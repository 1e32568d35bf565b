/*
 * Presents the filtered rows of an AddressStatistics as a Qt table. `refresh` copies the
 * statistics' table into `rows_`, and `data` reads only that copy, so views see a snapshot until
 * the next refresh. When the row keys changed, the model is reset; when they are the same, one
 * dataChanged over every cell updates the numbers and leaves the views' rows in place.
 */
#include "address_statistics_model.h"

#include <cmath>

namespace velmar::monitor {
namespace {

// Counters are shown as text.
QVariant count(uint64_t n) { return QString::number(n); }

}  // namespace

AddressStatisticsModel::AddressStatisticsModel(QObject* parent) : QAbstractTableModel(parent) {}

void AddressStatisticsModel::refresh() {
    const auto& table = statistics_.table();
    // Both sides are in key order (a std::map and a copy of it), so one pass in step tells whether
    // the rows are the same.
    bool sameAddresses = table.size() == rows_.size();
    if (sameAddresses) {
        auto it = table.begin();
        for (const auto& row : rows_) {
            if ((it++)->first != row.first) {
                sameAddresses = false;
                break;
            }
        }
    }
    // The reset must begin before `rows_` changes and end after, so views never read rows that no
    // longer exist.
    if (!sameAddresses) beginResetModel();
    rows_.assign(table.begin(), table.end());
    if (!sameAddresses) {
        endResetModel();
    } else if (!rows_.empty()) {
        // Guarded on empty: with no rows, index(-1, …) would be an invalid range.
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, ColumnCount - 1), {Qt::DisplayRole});
    }
}

int AddressStatisticsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AddressStatisticsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AddressStatisticsModel::data(const QModelIndex& index, int role) const {
    // Rows are checked against `rows_`, which changes only in `refresh`.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == Source || index.column() == Port ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                                  : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const auto& [key, c] = rows_[static_cast<std::size_t>(index.row())];
    // RTT columns stay blank when no round trip was counted; that is also exactly when
    // `roundTripMeanUs` holds a value.
    const bool timed = c.roundTrips > 0;
    switch (index.column()) {
    case Source: return QString::fromStdString(key.source);
    case Port: return QString::fromStdString(key.port);
    // An address that could not be learned has its own row, shown as "unknown".
    case Address: return key.address ? QString::number(*key.address) : QStringLiteral("unknown");
    case Requests: return count(c.requests);
    case Answers: return count(c.answers);
    case TimeOuts: return count(c.timeOuts);
    case VerificationErrors: return count(c.verificationErrors);
    case BrainErrors: return count(c.brainErrors);
    case OtherErrors: return count(c.otherErrors);
    case RttMin: return timed ? QString::number(c.roundTripMinUs) : QString();
    // The mean is rounded to whole microseconds: 1250.5 shows as 1251.
    case RttMean: return timed ? QString::number(std::llround(*c.roundTripMeanUs())) : QString();
    case RttMax: return timed ? QString::number(c.roundTripMaxUs) : QString();
    default: return {};
    }
}

QVariant AddressStatisticsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only column headers are given; rows have no labels.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    switch (section) {
    case Source: return QStringLiteral("Source");
    case Port: return QStringLiteral("Port");
    case Address: return QStringLiteral("Address");
    case Requests: return QStringLiteral("Requests");
    case Answers: return QStringLiteral("Answers");
    case TimeOuts: return QStringLiteral("Time-outs");
    case VerificationErrors: return QStringLiteral("Check errors");
    case BrainErrors: return QStringLiteral("Brain errors");
    case OtherErrors: return QStringLiteral("Other errors");
    case RttMin: return QStringLiteral("RTT min (\u00B5s)");
    case RttMean: return QStringLiteral("RTT mean (\u00B5s)");
    case RttMax: return QStringLiteral("RTT max (\u00B5s)");
    default: return {};
    }
}

}  // namespace velmar::monitor
