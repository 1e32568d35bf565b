/*
 * Maps between a view's index and its frame: frameNumberAt reads the number the table model gives
 * for kNumberRole, which proxies pass through, and viewIndexOf walks down the proxy chain to the
 * model owning `source`, then maps the index up level by level.
 */
#include "frame_navigation.h"

#include <QAbstractProxyModel>

#include "frame_table_model.h"

namespace velmar::monitor {

std::optional<uint64_t> frameNumberAt(const QModelIndex& index) {
    const QVariant number = index.data(FrameTableModel::kNumberRole);
    if (!number.isValid()) return std::nullopt;
    return number.toULongLong();
}

QModelIndex viewIndexOf(const QAbstractItemModel* view, const QModelIndex& source) {
    if (!source.isValid() || view == nullptr) return {};
    if (source.model() == view) return source;
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(view);
    if (proxy == nullptr) return {};
    const QModelIndex inner = viewIndexOf(proxy->sourceModel(), source);
    return inner.isValid() ? proxy->mapFromSource(inner) : QModelIndex();
}

}  // namespace velmar::monitor
