// The find bar under the frame table: what to look for (text in any column, or bytes typed in
// hexadecimal) and the buttons that look for it after or before the selected frame.
#pragma once

#include <QToolBar>

#include <optional>

#include "frame_find.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace velmar::monitor {

class FindBar : public QToolBar {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    // Shows the bar with its text selected, ready for typing.
    void open();
    // What the bar asks for; none, with the reason shown in the bar, when it cannot be read.
    std::optional<FindQuery> query();
    // Says in the bar what a search found ("" for nothing to say).
    void setResult(const QString& text);

    QComboBox* findInCombo = nullptr;
    QLineEdit* findEdit = nullptr;
    QToolButton* findNextButton = nullptr;
    QToolButton* findPreviousButton = nullptr;
    QToolButton* findCloseButton = nullptr;
    QLabel* findResultLabel = nullptr;

signals:
    // Look for the query after the selected frame, or before it.
    void findRequested(bool backward);
};

}  // namespace velmar::monitor
