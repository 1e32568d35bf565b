// The device dialog (template 129): a device's port name, card type and addresses, each
// address chosen from its card type's list. It edits the caller's record in place; it
// adds a device, or modifies one.
#pragma once

#include "template_dialog.h"
#include "velmarcom.h"

class QComboBox;
class QLineEdit;

namespace velmar::port {

struct AddressEntry;
struct CardType;

class CDeviceDlg : public dlg::TemplateDialog {
    Q_OBJECT

public:
    CDeviceDlg(DeviceRecord* device, int32_t modify, QWidget* parent = nullptr);

    static void FillCombo(QComboBox* combo, const AddressEntry* table);

    void OnArcnet();
    void OnTq3();
    void OnTq2();
    void OnTq9();
    void OnTq7();

    DeviceRecord* m_pDevice;
    int32_t m_bModify;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void applyLayout(const CardType& card);
    void choose(int radioId);
    int32_t workingCode() const;

    const CardType* m_pShownCard = nullptr;  // the stored card type that modify mode shows
};

}  // namespace velmar::port
