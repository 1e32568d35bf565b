#include "error_row_delegate.h"

#include "frame_table_model.h"

namespace velmar::monitor {

void ErrorRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(FrameTableModel::kErrorRole).toBool())
        option->palette.setColor(QPalette::Text, QColor(0xB0, 0x00, 0x20));
}

}  // namespace velmar::monitor
