/*
 * Tests frames against a FrameFilter and applies it to a FrameTableModel through a sort-filter
 * proxy, which also sorts rows by framePrecedes. Each field set in the filter must match, and
 * unset fields match anything. setFilter re-runs the filter over every row.
 */
#include "frame_filter.h"

#include "frame_order.h"
#include "frame_table_model.h"

namespace velmar::monitor {

std::string programKey(const traffic::Record& record) {
    // A record with no program is keyed by its port: port "/dev/ttyUSB0" gives "sniff
    // /dev/ttyUSB0".
    return record.program ? *record.program : "sniff " + record.port;
}

FrameTraits FrameTraits::of(const traffic::Record& record, std::optional<int32_t> address) {
    return {programKey(record), record.port, address, record.status, record.kind, record.verification};
}

bool FrameFilter::matches(const FrameTraits& t) const {
    if (program && t.program != *program) return false;
    if (port && t.port != *port) return false;
    // The optionals are compared whole, so with an address set, a frame with no address fails; the
    // same holds for status and kind.
    if (address && t.address != address) return false;
    if (errorsOnly && !isError(t.verification, t.status)) return false;
    if (status && t.status != status) return false;
    if (kind && t.kind != kind) return false;
    if (verification && t.verification != *verification) return false;
    return true;
}

bool FrameFilter::matches(const Frame& frame) const {
    return matches(FrameTraits::of(frame.record, frame.address));
}

std::optional<int32_t> readFilterAddress(const QString& text) {
    const QString number = text.trimmed();
    bool ok = false;
    int32_t value = 0;
    if (number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
        number.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        // Drops the two-character prefix, so "0x1F" leaves "1F"; the digits are read as unsigned
        // and then cast, so 0xFFFFFFFF gives -1.
        const QStringView digits = QStringView(number).mid(2);
        // A sign after the prefix is no hexadecimal number.
        if (!digits.isEmpty() && digits.front() != u'-' && digits.front() != u'+')
            value = static_cast<int32_t>(digits.toUInt(&ok, 16));
    } else {
        // A decimal number may carry a sign; empty text or text that is no whole number leaves ok
        // false, which gives none.
        value = number.toInt(&ok, 10);
    }
    return ok ? std::optional(value) : std::nullopt;
}

const char* const kFilterAddressPattern = R"(\s*(-?[0-9]*|0[xX][0-9A-Fa-f]{0,8}|&[Hh][0-9A-Fa-f]{0,8})\s*)";

FrameFilterProxy::FrameFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

void FrameFilterProxy::setFilter(FrameFilter filter) {
    filter_ = std::move(filter);
    invalidateFilter();
}

bool FrameFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // An empty filter, or a child row, passes without the frame being looked up.
    if (filter_.empty() || sourceParent.isValid()) return true;
    const auto* frames = qobject_cast<const FrameTableModel*>(sourceModel());
    // Rows the model cannot supply pass rather than being read out of range.
    if (frames == nullptr || sourceRow < 0 || static_cast<std::size_t>(sourceRow) >= frames->size()) return true;
    return filter_.matches(frames->frame(sourceRow));
}

bool FrameFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* frames = qobject_cast<const FrameTableModel*>(sourceModel());
    // Columns outside the table's own set fall back to the base class comparison.
    if (frames == nullptr || left.column() < 0 || left.column() >= kColumnCount)
        return QSortFilterProxyModel::lessThan(left, right);
    const Frame& a = frames->frame(left.row());
    const Frame& b = frames->frame(right.row());
    const auto column = static_cast<Column>(left.column());
    // Ties go by the table's own row, which is in time order even while the numbers of
    // frames after a late one are being set.
    if (!framePrecedes(a, b, column) && !framePrecedes(b, a, column)) return left.row() < right.row();
    return framePrecedes(a, b, column);
}

}  // namespace velmar::monitor
