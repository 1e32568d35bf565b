#include "sniff_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include <velmar/proto/bauds.h>

#include "serial_devices.h"

namespace velmar::monitor {
namespace {

// The serial devices of the machine, as `velmar ports` lists them.
QStringList serialDevices() {
    QStringList devices;
    for (const traffic::SerialDevice& device : traffic::serialDevices())
        devices.push_back(QString::fromStdString(device.path));
    return devices;
}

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
    for (const int32_t baud : velmarnrd::kBaudRates) baudCombo->addItem(QString::number(baud), baud);
    const int baudIndex = baudCombo->findData(initial.baud);
    baudCombo->setCurrentIndex(baudIndex >= 0 ? baudIndex : baudCombo->findData(SniffSettings::kDefaultBaud));

    formatCombo = new QComboBox(this);
    formatCombo->setObjectName(QStringLiteral("formatCombo"));
    formatCombo->addItem(tr("Each frame's start character says"), QVariant());
    formatCombo->addItem(tr("1: binary"), 1);
    formatCombo->addItem(tr("10: ASCII"), 10);
    formatCombo->addItem(tr("11: Tavix"), 11);
    formatCombo->setCurrentIndex(initial.format ? std::max(formatCombo->findData(*initial.format), 0) : 0);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A sniffer needs a device.
    const auto updateOk = [this] {
        buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!deviceCombo->currentText().trimmed().isEmpty());
    };
    connect(deviceCombo, &QComboBox::editTextChanged, this, updateOk);
    updateOk();

    auto* form = new QFormLayout(this);
    form->addRow(tr("&Device:"), deviceCombo);
    form->addRow(tr("&Baud rate:"), baudCombo);
    form->addRow(tr("&Message format:"), formatCombo);
    form->addRow(buttonBox);
}

SniffSettings SniffDialog::settings() const {
    SniffSettings s;
    s.device = deviceCombo->currentText().trimmed();
    s.baud = baudCombo->currentData().toInt();
    const QVariant format = formatCombo->currentData();
    if (format.isValid()) s.format = format.toInt();
    return s;
}

}  // namespace velmar::monitor
