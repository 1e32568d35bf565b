/*
 * Fills the read-only inspect dialog from its own copy of a device record. layoutFor turns the
 * record's card type into the card name and a Show mode for the memory and reset boxes.
 * showAddress turns each Show mode into the box's text and enabled state. DoDataExchange binds the
 * member pointers to the template's controls, so OnInitDialog calls it after the base setup and
 * before touching any box.
 */
#include "device_view_dlg.h"

#include <QLabel>
#include <QLineEdit>

#include "c_number_text.h"
#include <velmar/devices/card_types.h>
#include <velmar/devices/device_attributes.h>
#include "record_text.h"
#include "device_view_template.h"

namespace velmar::port {
namespace {

// How a box shows an address of the device.
enum class Show { Value, Disabled, DisabledValue, Empty };

// The boxes by card type: the card type's name, then the memory and reset address boxes.
struct InspectLayout {
    // The card type's name, or empty text for an unknown card type.
    const char* cardText;
    // Show mode for the memory-address box and its label.
    Show memory;
    // Show mode for the reset-address box and its label.
    Show reset;
};

// An unknown card type gives Empty for both boxes, which OnInitDialog also reads as "unknown".
InspectLayout layoutFor(const DeviceRecord& d) {
    const CardType* card = cardOf(d);
    if (card == nullptr) return {"", Show::Empty, Show::Empty};
    // A reset list means the value is shown and enabled; a reset that follows the port means it is
    // shown disabled; otherwise the box is disabled and blank.
    const Show reset = card->reset != nullptr ? Show::Value : card->resetFollowsPort ? Show::DisabledValue : Show::Disabled;
    return {card->name, card->memory != nullptr ? Show::Value : Show::Disabled, reset};
}

void showAddress(QLineEdit* box, QLabel* label, Show how, int32_t value) {
    // Value shows the text enabled; DisabledValue shows it disabled; Disabled is blank and
    // disabled; Empty is blank but enabled.
    const bool withValue = how == Show::Value || how == Show::DisabledValue;
    box->setText(withValue ? formatHex(value) : QString());
    const bool enabled = how == Show::Value || how == Show::Empty;
    box->setEnabled(enabled);
    label->setEnabled(enabled);
}

}  // namespace

CInspectDlg::CInspectDlg(DeviceRecord device, QWidget* parent)
    : TemplateDialog(kInspectTemplate, "CInspectDlg", parent), m_Device(device) {}

void CInspectDlg::DoDataExchange() {
    m_editCardType = item<QLineEdit>(IDC_INSPECT_CARD_TYPE);
    m_staticPortAddress = item<QLabel>(IDC_INSPECT_PORT_LABEL);
    m_staticResetAddress = item<QLabel>(IDC_INSPECT_RESET_LABEL);
    m_staticMemoryAddress = item<QLabel>(IDC_INSPECT_MEMORY_LABEL);
    m_editPortAddress = item<QLineEdit>(IDC_INSPECT_PORT_ADDRESS);
    m_editResetAddress = item<QLineEdit>(IDC_INSPECT_RESET_ADDRESS);
    m_editMemoryAddress = item<QLineEdit>(IDC_INSPECT_MEMORY_ADDRESS);
}

bool CInspectDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();
    // Binds the member pointers after the base setup has created the controls.
    DoDataExchange();
    setWindowTitle(QStringLiteral("Inspect: ") + portName(m_Device));
    const InspectLayout layout = layoutFor(m_Device);
    // Memory is Empty only for an unknown card, in which case the port address is left blank too.
    const bool known = layout.memory != Show::Empty;
    m_editCardType->setText(QString::fromLatin1(layout.cardText));
    m_editPortAddress->setText(known ? formatHex(m_Device.ioPortAddress) : QString());
    showAddress(m_editMemoryAddress, m_staticMemoryAddress, layout.memory, m_Device.MemoryAddress);
    showAddress(m_editResetAddress, m_staticResetAddress, layout.reset, m_Device.ResetPortAddress);
    return true;
}

}  // namespace velmar::port
