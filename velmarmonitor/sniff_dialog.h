// Asks which serial device to sniff, at which baud rate, in which message format, and after how
// much silence a frame ends (empty: 3.5 characters' time at the baud rate, shown greyed).
#pragma once

#include <QDialog>

#include "sniff_settings.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace velmar::monitor {

class SniffDialog : public QDialog {
    Q_OBJECT
public:
    explicit SniffDialog(const SniffSettings& initial, QWidget* parent = nullptr);

    SniffSettings settings() const;

    QComboBox* deviceCombo = nullptr;  // editable: the serial devices present, or any path
    QComboBox* baudCombo = nullptr;
    QComboBox* formatCombo = nullptr;
    QLineEdit* gapEdit = nullptr;  // milliseconds
    QDialogButtonBox* buttonBox = nullptr;
};

}  // namespace velmar::monitor
