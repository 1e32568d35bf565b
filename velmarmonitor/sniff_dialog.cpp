/*
 * Builds the sniff dialog from a starting SniffSettings and reads the choices back into one. The
 * device box lists the machine's serial devices but accepts any typed path. The baud and format
 * boxes fall back to defaults when the initial values don't fit. The gap field's placeholder
 * follows the chosen baud, and OK is enabled only while a device is named and the gap is empty or
 * valid.
 */
#include "sniff_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <velmar/proto/bauds.h>

#include "line_sniffer.h"
#include "serial_devices.h"
#include "stream_decoder.h"

namespace velmar::monitor {
namespace {

// The serial devices of the machine, as `velmar ports` lists them.
QStringList serialDevices() {
    QStringList devices;
    for (const traffic::SerialDevice& device : traffic::serialDevices())
        devices.push_back(QString::fromStdString(device.path));
    return devices;
}

// Three decimals, so 1.5 shows as "1.500", matching the validator's precision.
QString milliseconds(double ms) { return QString::number(ms, 'f', 3); }

}  // namespace

SniffDialog::SniffDialog(const SniffSettings& initial, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SniffDialog"));
    setWindowTitle(tr("Sniff a Device"));

    deviceCombo = new QComboBox(this);
    deviceCombo->setObjectName(QStringLiteral("deviceCombo"));
    deviceCombo->setEditable(true);
    deviceCombo->addItems(serialDevices());
    deviceCombo->setEditText(initial.device);
    deviceCombo->setMinimumContentsLength(24);

    baudCombo = new QComboBox(this);
    baudCombo->setObjectName(QStringLiteral("baudCombo"));
    // Each rate is stored as item data, so lookups and settings() use the number rather than the
    // text.
    for (const int32_t baud : velmarnrd::kBaudRates) baudCombo->addItem(QString::number(baud), baud);
    const int baudIndex = baudCombo->findData(initial.baud);
    // An initial rate not in the list, such as 12345, finds -1 and selects the default of 19200
    // instead.
    baudCombo->setCurrentIndex(baudIndex >= 0 ? baudIndex : baudCombo->findData(SniffSettings::kDefaultBaud));

    formatCombo = new QComboBox(this);
    formatCombo->setObjectName(QStringLiteral("formatCombo"));
    // An invalid QVariant marks the automatic choice, and settings() then leaves the format empty.
    formatCombo->addItem(tr("Each frame's start character says"), QVariant());
    formatCombo->addItem(tr("1: binary"), 1);
    formatCombo->addItem(tr("10: ASCII"), 10);
    formatCombo->addItem(tr("11: Tavix"), 11);
    // An unknown initial format gives -1 from findData, which max raises to the automatic entry at
    // 0.
    formatCombo->setCurrentIndex(initial.format ? std::max(formatCombo->findData(*initial.format), 0) : 0);

    gapEdit = new QLineEdit(this);
    gapEdit->setObjectName(QStringLiteral("gapEdit"));
    auto* gapValidator = new QDoubleValidator(0.001, traffic::StreamDecoder::kMaxGapMs, 3, gapEdit);
    gapValidator->setNotation(QDoubleValidator::StandardNotation);
    // The C locale fixes the decimal point as '.', matching the C-locale parse in settings()
    // whatever the system locale is.
    gapValidator->setLocale(QLocale::c());
    gapEdit->setValidator(gapValidator);
    if (initial.gapMs) gapEdit->setText(milliseconds(*initial.gapMs));
    gapEdit->setToolTip(tr("Silence in milliseconds that ends a frame or noise; empty: 3.5 characters' time at "
                           "the baud rate"));
    // The default follows the baud rate.
    const auto showDefaultGap = [this] {
        const int32_t baud = baudCombo->currentData().toInt();
        gapEdit->setPlaceholderText(milliseconds(LineSniffer::defaultGapMs(baud)));
    };
    connect(baudCombo, &QComboBox::currentIndexChanged, this, showDefaultGap);
    // Called once so the placeholder is right before any change.
    showDefaultGap();

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A sniffer needs a device, and a gap, when one is typed, above 0 and at most a minute.
    const auto updateOk = [this] {
        buttonBox->button(QDialogButtonBox::Ok)
            ->setEnabled(!deviceCombo->currentText().trimmed().isEmpty() &&
                         (gapEdit->text().isEmpty() || gapEdit->hasAcceptableInput()));
    };
    connect(deviceCombo, &QComboBox::editTextChanged, this, updateOk);
    connect(gapEdit, &QLineEdit::textChanged, this, updateOk);
    // Sets the button's state for the initial values before anything is edited.
    updateOk();

    auto* form = new QFormLayout(this);
    form->addRow(tr("&Device:"), deviceCombo);
    form->addRow(tr("&Baud rate:"), baudCombo);
    form->addRow(tr("&Message format:"), formatCombo);
    form->addRow(tr("&Gap that ends a frame (ms):"), gapEdit);
    form->addRow(buttonBox);
}

SniffSettings SniffDialog::settings() const {
    SniffSettings s;
    s.device = deviceCombo->currentText().trimmed();
    s.baud = baudCombo->currentData().toInt();
    const QVariant format = formatCombo->currentData();
    if (format.isValid()) s.format = format.toInt();
    // A gap is taken only when typed and acceptable; otherwise it stays empty and the sniffer's
    // default applies.
    if (!gapEdit->text().isEmpty() && gapEdit->hasAcceptableInput()) s.gapMs = QLocale::c().toDouble(gapEdit->text());
    return s;
}

}  // namespace velmar::monitor
