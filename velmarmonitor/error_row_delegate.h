// Draws the rows of frames that tell of a failure in red, and time-outs and retries in amber, as
// a capture tool marks them.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace velmar::monitor {

// The colours of the marks, for the rows and for a legend.
QColor failureColour();
QColor warningColour();

class ErrorRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace velmar::monitor
