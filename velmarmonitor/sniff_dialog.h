// Asks which serial device to sniff, at which baud rate, and in which message format.
#pragma once

#include <QDialog>

#include "sniff_settings.h"

class QComboBox;
class QDialogButtonBox;

namespace velmar::monitor {

class SniffDialog : public QDialog {
    Q_OBJECT
public:
    explicit SniffDialog(const SniffSettings& initial, QWidget* parent = nullptr);

    SniffSettings settings() const;

    QComboBox* deviceCombo = nullptr;  // editable: the serial devices present, or any path
    QComboBox* baudCombo = nullptr;
    QComboBox* formatCombo = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

}  // namespace velmar::monitor
