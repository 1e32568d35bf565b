/*
 * Runs the device dialog. A radio click chooses a card type, enables the address rows that type
 * has, fills their lists from its address tables, and records its dialog code in the record. OnOK
 * checks the name and every list the card needs, and writes the record only after all checks pass.
 * In modify mode, OnInitDialog locks the name and the type, shows the stored card's layout, and
 * preselects the stored addresses. m_pShownCard then outranks the record's CardType in
 * workingCode.
 */
#include "device_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <cstring>

#include <velmar/devices/address_tables.h>
#include <velmar/devices/card_types.h>
#include <velmar/devices/device_attributes.h>
#include "record_text.h"
#include "device_dlg_template.h"

namespace velmar::port {

namespace {

// The name is cut to 49 Latin-1 bytes and OnOK writes the NUL after it, so PortName needs room for
// 50 bytes.
constexpr std::size_t kNameChars = 49;

// The dialog's choice of each card type, and the code it works with under that choice.
struct CardChoice {
    // The radio button's control id.
    int radio;
    // The code the dialog uses for that choice until OnOK stores the card's storedCode.
    int32_t dialogCode;
};

// TQ9 has its own dialog code (kTq9DialogCard) apart from TQ2's, although both cards are stored
// under kTq2OrTq9Card.
constexpr std::array<CardChoice, 5> kChoices{{
    {IDC_ARCNET, kArcnetCard},
    {IDC_TQ3, kTq3Card},
    {IDC_TQ2, kTq2OrTq9Card},
    {IDC_TQ9, kTq9DialogCard},
    {IDC_TQ7, kTq7Card},
}};

// 0 when no choice carries the card's dialog code.
int radioOf(const CardType& card) {
    for (const CardChoice& choice : kChoices)
        if (choice.dialogCode == card.dialogCode) return choice.radio;
    return 0;
}

// Relies on every dialogCode in kChoices having a card entry; an unknown radio id falls back to
// the first card in kCardTypes.
const CardType& cardOfRadio(int radio) {
    for (const CardChoice& choice : kChoices)
        if (choice.radio == radio) return *cardOfDialogCode(choice.dialogCode);
    return kCardTypes.front();
}

// Selects the entry whose item value is `value`; none when no entry has it.
void preselect(QComboBox* combo, int32_t value) { combo->setCurrentIndex(combo->findData(value)); }

}  // namespace

// A nonzero modify selects modify mode; the record is written through the pointer in OnOK, so it
// must outlive the dialog.
CDeviceDlg::CDeviceDlg(DeviceRecord* device, int32_t modify, QWidget* parent)
    : TemplateDialog(kDeviceTemplate, "CDeviceDlg", parent), m_pDevice(device), m_bModify(modify) {}

// The table ends at the first entry whose text is null; each item carries its entry's value as
// data. Index -1 leaves nothing selected, and OnOK checks for that.
void CDeviceDlg::FillCombo(QComboBox* combo, const AddressEntry* table) {
    combo->clear();
    for (const AddressEntry* entry = table; entry->text != nullptr; ++entry)
        combo->addItem(QString::fromLatin1(entry->text), entry->value);
    combo->setCurrentIndex(-1);
}

// A row is enabled only when the card has a table for it; a row without one is disabled and its
// list is not refilled.
void CDeviceDlg::applyLayout(const CardType& card) {
    const auto row = [this](int label, int combo, const AddressEntry* table) {
        GetDlgItem(label)->setEnabled(table != nullptr);
        GetDlgItem(combo)->setEnabled(table != nullptr);
        if (table != nullptr) FillCombo(item<QComboBox>(combo), table);
    };
    row(IDC_PORT_LABEL, IDC_PORT_ADDRESS, card.ports);
    row(IDC_MEMORY_LABEL, IDC_MEMORY_ADDRESS, card.memory);
    row(IDC_RESET_LABEL, IDC_RESET_ADDRESS, card.reset);
}

void CDeviceDlg::choose(int radioId) {
    const CardType& card = cardOfRadio(radioId);
    applyLayout(card);
    // Writing the dialog code at once lets workingCode find it in add mode: TQ9 puts
    // kTq9DialogCard here until OnOK replaces it with the stored code.
    m_pDevice->CardType = card.dialogCode;
}

void CDeviceDlg::OnArcnet() { choose(IDC_ARCNET); }
void CDeviceDlg::OnTq3() { choose(IDC_TQ3); }
void CDeviceDlg::OnTq2() { choose(IDC_TQ2); }
void CDeviceDlg::OnTq9() { choose(IDC_TQ9); }
void CDeviceDlg::OnTq7() { choose(IDC_TQ7); }

bool CDeviceDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();
    connect(item<QRadioButton>(IDC_ARCNET), &QRadioButton::clicked, this, [this] { OnArcnet(); });
    connect(item<QRadioButton>(IDC_TQ3), &QRadioButton::clicked, this, [this] { OnTq3(); });
    connect(item<QRadioButton>(IDC_TQ2), &QRadioButton::clicked, this, [this] { OnTq2(); });
    connect(item<QRadioButton>(IDC_TQ9), &QRadioButton::clicked, this, [this] { OnTq9(); });
    connect(item<QRadioButton>(IDC_TQ7), &QRadioButton::clicked, this, [this] { OnTq7(); });
    // Add mode stops here; the address rows stay disabled, as the template sets them, until a
    // radio is clicked.
    if (m_bModify == 0) return true;

    GetDlgItem(IDC_PORT_NAME)->setEnabled(false);
    // Neither the name nor the card type can change while modifying.
    for (const CardChoice& choice : kChoices) GetDlgItem(choice.radio)->setEnabled(false);
    // The template labels this button "Add".
    item<QPushButton>(dlg::IDOK)->setText(tr("OK"));
    setWindowTitle(tr("Modify Device"));

    const DeviceRecord& d = *m_pDevice;
    m_pShownCard = cardOf(d);
    // Returns before the name, the lists and the radio are filled.
    if (m_pShownCard == nullptr) return true;  // a card type the dialog does not know: nothing to show
    const int radio = radioOf(*m_pShownCard);
    // The layout comes before preselecting, because FillCombo clears the lists and their
    // selection.
    applyLayout(*m_pShownCard);
    // A stored value missing from the list selects nothing, so OnOK asks for that address again.
    if (m_pShownCard->memory != nullptr) preselect(item<QComboBox>(IDC_MEMORY_ADDRESS), d.MemoryAddress);
    if (m_pShownCard->reset != nullptr) preselect(item<QComboBox>(IDC_RESET_ADDRESS), d.ResetPortAddress);
    preselect(item<QComboBox>(IDC_PORT_ADDRESS), d.ioPortAddress);
    item<QLineEdit>(IDC_PORT_NAME)->setText(portName(d));
    item<QRadioButton>(radio)->setChecked(true);
    return true;
}

// In modify mode the radios are disabled, so the shown card decides; in add mode it is the code
// the last radio click wrote.
int32_t CDeviceDlg::workingCode() const {
    return m_pShownCard != nullptr ? m_pShownCard->dialogCode : m_pDevice->CardType;
}

void CDeviceDlg::OnOK() {
    // Characters outside Latin-1 are converted by toLatin1 before the name is cut to kNameChars
    // bytes.
    const QByteArray name = item<QLineEdit>(IDC_PORT_NAME)->text().toLatin1().left(kNameChars);
    if (name.isEmpty()) {
        MessageBox(tr("You must specify a port name."));
        return;
    }

    // Every list the card type reads needs a chosen entry; nothing is written before.
    const CardType* card = cardOfDialogCode(workingCode());
    const auto chosen = [this](int combo) { return item<QComboBox>(combo)->currentIndex() >= 0; };
    QString missing;
    // Checked in this order, and only the first missing item is reported.
    if (card == nullptr)
        missing = tr("You must select a device type.");
    else if (!chosen(IDC_PORT_ADDRESS))
        missing = tr("You must select a port address.");
    else if (card->memory != nullptr && !chosen(IDC_MEMORY_ADDRESS))
        missing = tr("You must select a memory address.");
    else if (card->reset != nullptr && !chosen(IDC_RESET_ADDRESS))
        missing = tr("You must select a reset port address.");
    if (!missing.isEmpty()) {
        MessageBox(missing);
        return;
    }

    DeviceRecord& d = *m_pDevice;
    // Copies the bytes and ends them with a NUL; any bytes after it keep their old contents.
    std::memcpy(d.PortName, name.constData(), static_cast<std::size_t>(name.size()));
    d.PortName[name.size()] = '\0';
    const auto value = [this](int combo) { return item<QComboBox>(combo)->currentData().toInt(); };
    // The dialog code is replaced by the card's stored code, so the TQ9 choice never stays in the
    // record.
    d.CardType = card->storedCode;
    d.ioPortAddress = value(IDC_PORT_ADDRESS);
    // Counts come from the card type, not from the user.
    d.ioPortCount = card->portCount;
    if (card->memory != nullptr) {
        d.MemoryAddress = value(IDC_MEMORY_ADDRESS);
        d.MemoryCount = card->memoryCount;
    }
    if (card->reset != nullptr) {
        d.ResetPortAddress = value(IDC_RESET_ADDRESS);
        d.ResetPortCount = card->resetCount;
    }
    // For such cards the reset address is the port address plus kTq9ResetOffset, which overrides
    // any value taken from the reset list above.
    if (card->resetFollowsPort) {
        d.ResetPortAddress = d.ioPortAddress + kTq9ResetOffset;
        d.ResetPortCount = card->resetCount;
    }
    // Reached only after every write; each early return leaves the dialog open and the record
    // unchanged.
    EndDialog(dlg::IDOK);
}

}  // namespace velmar::port
