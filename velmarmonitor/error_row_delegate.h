// Draws the rows of frames that tell of a failure in red, as a capture tool marks them.
#pragma once

#include <QStyledItemDelegate>

namespace velmar::monitor {

class ErrorRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace velmar::monitor
