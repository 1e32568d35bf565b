// The value dialog (template 130): one attribute's current value, and a new one typed in
// decimal or hexadecimal.
#pragma once

#include <QString>

#include "template_dialog.h"

class QLineEdit;
class QRadioButton;

namespace velmar::port {

class CValueDlg : public dlg::TemplateDialog {
    Q_OBJECT

public:
    CValueDlg(QString caption, const int32_t* value, QWidget* parent = nullptr);

    void OnHex();
    void OnDecimal();

    QString m_strCaption;
    int32_t m_nValue;
    int32_t m_bHex = 0;
    int32_t m_nNewValue = 0;
    QLineEdit* m_editNewValue = nullptr;
    QLineEdit* m_editCurrentValue = nullptr;
    QRadioButton* m_radioDecimal = nullptr;
    QRadioButton* m_radioHex = nullptr;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QString newValueText() const;  // what is read of the new-value box
};

}  // namespace velmar::port
