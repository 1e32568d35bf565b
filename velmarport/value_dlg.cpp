/*
 * CValueDlg shows a caller's int32 value, copied when the dialog is built, and reads a new value
 * typed in decimal or hexadecimal. OnInitDialog finds the template's controls, wires the two radio
 * buttons and starts in decimal. OnHex and OnDecimal rewrite both boxes in the newly chosen base.
 * OnOK scans the first nine characters of the new box in the current base into m_nNewValue.
 * m_bHex, 1 for hex and 0 for decimal, is the state that all of these share.
 */
#include "value_dlg.h"

#include <QLineEdit>
#include <QRadioButton>

#include "c_number_text.h"
#include "value_template.h"

namespace velmar::port {
namespace {

constexpr qsizetype kReadChars = 9;  // the new value is read from its box's first 9 characters

}  // namespace

CValueDlg::CValueDlg(QString caption, const int32_t* value, QWidget* parent)
    : TemplateDialog(kValueTemplate, "CValueDlg", parent), m_strCaption(std::move(caption)), m_nValue(*value) {}

bool CValueDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();
    m_editNewValue = item<QLineEdit>(IDC_NEW_VALUE);
    m_editCurrentValue = item<QLineEdit>(IDC_CURRENT_VALUE);
    m_radioHex = item<QRadioButton>(IDC_HEX);
    m_radioDecimal = item<QRadioButton>(IDC_DECIMAL);
    connect(m_radioHex, &QRadioButton::clicked, this, [this] { OnHex(); });
    connect(m_radioDecimal, &QRadioButton::clicked, this, [this] { OnDecimal(); });

    m_editCurrentValue->setText(formatDecimal(m_nValue));
    setWindowTitle(m_strCaption);
    m_radioDecimal->setChecked(true);
    m_bHex = 0;
    return true;
}

void CValueDlg::OnHex() {
    // The guard matters when the base is already hex: without it the typed text would be scanned
    // again as decimal, and "ff" would become 0.
    if (m_bHex == 1) return;
    m_bHex = 1;
    m_editCurrentValue->setText(formatHex(m_nValue));
    // Only a box with text is converted, so an empty box stays empty instead of showing 0.
    if (!m_editNewValue->text().isEmpty()) m_editNewValue->setText(formatHex(scanDecimal(newValueText())));
}

void CValueDlg::OnDecimal() {
    if (m_bHex == 0) return;
    m_bHex = 0;
    m_editCurrentValue->setText(formatDecimal(m_nValue));
    if (!m_editNewValue->text().isEmpty()) m_editNewValue->setText(formatDecimal(scanHex(newValueText())));
}

QString CValueDlg::newValueText() const { return m_editNewValue->text().left(kReadChars); }

void CValueDlg::OnOK() {
    const QString text = newValueText();
    // An empty box scans to 0 in either base.
    m_nNewValue = m_bHex == 1 ? scanHex(text) : scanDecimal(text);
    EndDialog(dlg::IDOK);
}

}  // namespace velmar::port
