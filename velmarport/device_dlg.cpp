#include "device_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <cstring>

#include "address_tables.h"
#include "card_types.h"
#include "device_attributes.h"
#include "device_dlg_template.h"

namespace velmar::port {

// What each card type shows: the rows it enables, the tables they offer, and the code
// the dialog works with.
struct CardLayout {
    int radio;
    int32_t workingCode;
    const AddressEntry* ports;
    const AddressEntry* memory;  // null: the row is disabled
    const AddressEntry* reset;   // null: the row is disabled
};

namespace {

constexpr std::size_t kNameChars = 49;

const std::array<CardLayout, 5> kLayouts{{
    {IDC_ARCNET, kArcnetCard, ArcnetPortAddresses, ArcnetMemoryAddresses, nullptr},
    {IDC_TQ3, kTq3Card, Tq3PortAddresses, nullptr, nullptr},
    {IDC_TQ2, kTq2OrTq9Card, Tq2PortAddresses, nullptr, Tq2ResetAddresses},
    {IDC_TQ9, kTq9DialogCard, Tq9PortAddresses, nullptr, nullptr},
    {IDC_TQ7, kTq7Card, Tq7PortAddresses, nullptr, nullptr},
}};

const CardLayout& layoutOf(int radio) {
    for (const CardLayout& layout : kLayouts)
        if (layout.radio == radio) return layout;
    return kLayouts.front();
}

// Selects the entry whose item value is `value`; none when no entry has it.
void preselect(QComboBox* combo, int32_t value) { combo->setCurrentIndex(combo->findData(value)); }

}  // namespace

CDeviceDlg::CDeviceDlg(DeviceRecord* device, int32_t modify, QWidget* parent)
    : TemplateDialog(kDeviceTemplate, "CDeviceDlg", parent), m_pDevice(device), m_bModify(modify) {}

void CDeviceDlg::FillCombo(QComboBox* combo, const AddressEntry* table) {
    combo->clear();
    for (const AddressEntry* entry = table; entry->text != nullptr; ++entry)
        combo->addItem(QString::fromLatin1(entry->text), entry->value);
    combo->setCurrentIndex(-1);
}

void CDeviceDlg::applyLayout(const CardLayout& layout) {
    const auto row = [this](int label, int combo, const AddressEntry* table) {
        GetDlgItem(label)->setEnabled(table != nullptr);
        GetDlgItem(combo)->setEnabled(table != nullptr);
        if (table != nullptr) FillCombo(item<QComboBox>(combo), table);
    };
    row(IDC_PORT_LABEL, IDC_PORT_ADDRESS, layout.ports);
    row(IDC_MEMORY_LABEL, IDC_MEMORY_ADDRESS, layout.memory);
    row(IDC_RESET_LABEL, IDC_RESET_ADDRESS, layout.reset);
}

void CDeviceDlg::choose(int radioId) {
    const CardLayout& layout = layoutOf(radioId);
    applyLayout(layout);
    m_pDevice->CardType = layout.workingCode;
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
    if (m_bModify == 0) return true;

    GetDlgItem(IDC_PORT_NAME)->setEnabled(false);
    for (const CardLayout& layout : kLayouts) GetDlgItem(layout.radio)->setEnabled(false);
    item<QPushButton>(dlg::IDOK)->setText(tr("OK"));
    setWindowTitle(tr("Modify Device"));

    const DeviceRecord& d = *m_pDevice;
    int radio = 0;
    switch (d.CardType) {
    case kArcnetCard: radio = IDC_ARCNET; break;
    case kTq3Card: radio = IDC_TQ3; break;
    case kTq7Card: radio = IDC_TQ7; break;
    case kTq2OrTq9Card:
        m_bShowsTq9 = d.ioPortCount == kTq9PortCount;
        radio = m_bShowsTq9 ? IDC_TQ9 : IDC_TQ2;
        break;
    default: return true;  // a card type the dialog does not know: nothing to show
    }
    applyLayout(layoutOf(radio));
    if (radio == IDC_ARCNET) preselect(item<QComboBox>(IDC_MEMORY_ADDRESS), d.MemoryAddress);
    if (radio == IDC_TQ2) preselect(item<QComboBox>(IDC_RESET_ADDRESS), d.ResetPortAddress);
    preselect(item<QComboBox>(IDC_PORT_ADDRESS), d.ioPortAddress);
    item<QLineEdit>(IDC_PORT_NAME)->setText(portName(d));
    item<QRadioButton>(radio)->setChecked(true);
    return true;
}

int32_t CDeviceDlg::workingCode() const { return m_bShowsTq9 ? kTq9DialogCard : m_pDevice->CardType; }

void CDeviceDlg::OnOK() {
    const QByteArray name = item<QLineEdit>(IDC_PORT_NAME)->text().toLatin1().left(kNameChars);
    if (name.isEmpty()) {
        MessageBox(tr("You must specify a port name."));
        return;
    }

    // Every list the card type reads needs a chosen entry; nothing is written before.
    const int32_t code = workingCode();
    const auto chosen = [this](int combo) { return item<QComboBox>(combo)->currentIndex() >= 0; };
    const bool known = code == kArcnetCard || code == kTq3Card || code == kTq7Card || code == kTq2OrTq9Card ||
                       code == kTq9DialogCard;
    QString missing;
    if (!known)
        missing = tr("You must select a device type.");
    else if (!chosen(IDC_PORT_ADDRESS))
        missing = tr("You must select a port address.");
    else if (code == kArcnetCard && !chosen(IDC_MEMORY_ADDRESS))
        missing = tr("You must select a memory address.");
    else if (code == kTq2OrTq9Card && !chosen(IDC_RESET_ADDRESS))
        missing = tr("You must select a reset port address.");
    if (!missing.isEmpty()) {
        MessageBox(missing);
        return;
    }

    DeviceRecord& d = *m_pDevice;
    std::memcpy(d.PortName, name.constData(), static_cast<std::size_t>(name.size()));
    d.PortName[name.size()] = '\0';
    const auto value = [this](int combo) { return item<QComboBox>(combo)->currentData().toInt(); };
    d.ioPortAddress = value(IDC_PORT_ADDRESS);
    switch (code) {
    case kArcnetCard:
        d.ioPortCount = 9;
        d.MemoryAddress = value(IDC_MEMORY_ADDRESS);
        d.MemoryCount = 2048;
        break;
    case kTq2OrTq9Card:
        d.ioPortCount = 64;
        d.ResetPortAddress = value(IDC_RESET_ADDRESS);
        d.ResetPortCount = 1;
        break;
    case kTq9DialogCard:
        d.CardType = kTq2OrTq9Card;
        d.ioPortCount = kTq9PortCount;
        d.ResetPortAddress = d.ioPortAddress + 6;
        d.ResetPortCount = 0;
        break;
    default: d.ioPortCount = 8; break;
    }
    EndDialog(dlg::IDOK);
}

}  // namespace velmar::port
