/*
 * Colours the text of a table row by the mark the model gives each index under
 * FrameTableModel::kMarkRole; unmarked rows keep the style's own palette.
 */
#include "error_row_delegate.h"

#include "frame_table_model.h"

namespace velmar::monitor {

QColor failureColour() { return {0xB0, 0x00, 0x20}; }
QColor warningColour() { return {0xB3, 0x6B, 0x00}; }

void ErrorRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base class fills the option first, so only the text colour is changed after it.
    QStyledItemDelegate::initStyleOption(option, index);
    switch (static_cast<FrameMark>(index.data(FrameTableModel::kMarkRole).toInt())) {
    case FrameMark::None: break;
    case FrameMark::Warning: option->palette.setColor(QPalette::Text, warningColour()); break;
    case FrameMark::Failure: option->palette.setColor(QPalette::Text, failureColour()); break;
    }
}

}  // namespace velmar::monitor
