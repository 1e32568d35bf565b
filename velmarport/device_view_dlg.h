// CInspectDlg, the inspect dialog (template 133): a device's card type and addresses,
// read-only, on the dialog's own copy of the record.
#pragma once

#include "template_dialog.h"
#include "velmarcom.h"

class QLabel;
class QLineEdit;

namespace velmar::port {

class CInspectDlg : public dlg::TemplateDialog {
    Q_OBJECT

public:
    explicit CInspectDlg(DeviceRecord device, QWidget* parent = nullptr);

    DeviceRecord m_Device;
    QLineEdit* m_editCardType = nullptr;
    QLabel* m_staticPortAddress = nullptr;
    QLabel* m_staticResetAddress = nullptr;
    QLabel* m_staticMemoryAddress = nullptr;
    QLineEdit* m_editPortAddress = nullptr;
    QLineEdit* m_editResetAddress = nullptr;
    QLineEdit* m_editMemoryAddress = nullptr;

protected:
    bool OnInitDialog() override;

private:
    void DoDataExchange();
};

}  // namespace velmar::port
