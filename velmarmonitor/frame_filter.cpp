#include "frame_filter.h"

#include "frame_table_model.h"

namespace velmar::monitor {

bool FrameFilter::matches(const Frame& frame) const {
    const traffic::Record& r = frame.record;
    if (program && r.program.value_or(std::string()) != *program) return false;
    if (port && r.port != *port) return false;
    if (address && frame.address != address) return false;
    if (errorsOnly && !isError(r)) return false;
    return true;
}

FrameFilterProxy::FrameFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

void FrameFilterProxy::setFilter(FrameFilter filter) {
    filter_ = std::move(filter);
    invalidateFilter();
}

bool FrameFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (filter_.empty() || sourceParent.isValid()) return true;
    const auto* frames = qobject_cast<const FrameTableModel*>(sourceModel());
    if (frames == nullptr || sourceRow < 0 || static_cast<std::size_t>(sourceRow) >= frames->size()) return true;
    return filter_.matches(frames->frame(sourceRow));
}

}  // namespace velmar::monitor
