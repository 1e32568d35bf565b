// From a view's row to its frame and back, through whatever proxies (filters, sorting) sit
// between the view and the FrameTableModel: a frame is known by its number, never by a row.
#pragma once

#include <QModelIndex>

#include <cstdint>
#include <optional>

class QAbstractItemModel;

namespace velmar::monitor {

// The number of the frame a view's index shows.
std::optional<uint64_t> frameNumberAt(const QModelIndex& index);
// The index in `view` (the model a view shows) of `source`, an index of a model beneath it;
// invalid when a proxy between them hides it.
QModelIndex viewIndexOf(const QAbstractItemModel* view, const QModelIndex& source);

}  // namespace velmar::monitor
