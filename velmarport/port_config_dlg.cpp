#include "port_config_dlg.h"

#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

#include <string>

#include "about_dlg.h"
#include "device_dlg.h"
#include "device_attributes.h"
#include "port_config_template.h"
#include "resources.h"

namespace velmar::port {

CPortConfigDlg::CPortConfigDlg(PortStore& store, QWidget* parent)
    : TemplateDialog(kPortConfigTemplate, "CPortConfigDlg", parent),
      m_hIcon(LoadIcon(IDR_MAINFRAME)),
      store_(store) {}

void CPortConfigDlg::DoDataExchange() {
    m_btnModify = item<QPushButton>(IDC_MODIFY_DEVICE);
    m_btnInspect = item<QPushButton>(IDC_INSPECT);
    m_btnAdd = item<QPushButton>(IDC_ADD_DEVICE);
    m_radioSimple = item<QRadioButton>(IDC_SIMPLE);
    m_radioAdvance = item<QRadioButton>(IDC_ADVANCE);
    m_listDevices = item<QListWidget>(IDC_DEVICE_LIST);
    m_treeDevices = item<QTreeWidget>(IDC_DEVICE_TREE);
}

bool CPortConfigDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();
    DoDataExchange();
    connect(m_btnAdd, &QPushButton::clicked, this, [this] { OnAddDevice(); });
    connect(m_btnModify, &QPushButton::clicked, this, [this] { OnModifyDevice(); });
    connect(item<QPushButton>(IDC_REFRESH), &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(m_radioSimple, &QRadioButton::clicked, this, [this] { OnSimple(); });
    connect(m_radioAdvance, &QRadioButton::clicked, this, [this] { OnAdvance(); });
    connect(m_listDevices, &QListWidget::itemSelectionChanged, this,
            [this] { OnSelchangeDeviceList(); });
    connect(m_treeDevices, &QTreeWidget::itemSelectionChanged, this,
            [this] { OnSelchangedDeviceTree(); });

    SetIcon(m_hIcon);
    CenterWindow();

    const QString aboutMenu = LoadString(IDS_ABOUTBOX);
    if (!aboutMenu.isEmpty()) {
        AppendSystemMenuSeparator();
        AppendSystemMenuItem(IDM_ABOUTBOX, aboutMenu);
    }

    ReloadDevices();

    m_treeDevices->setVisible(false);
    m_radioSimple->setChecked(true);
    m_nViewMode = 1;
    EnableDeviceButtons(false);
    return true;
}

void CPortConfigDlg::ReloadDevices() {
    // Emptying and filling the views is no selection by the user.
    const QSignalBlocker listBlocker(m_listDevices);
    const QSignalBlocker treeBlocker(m_treeDevices);
    m_treeDevices->clear();
    m_listDevices->clear();
    for (QTreeWidgetItem*& handle : m_hDeviceItems) handle = nullptr;
    m_nDeviceCount = 0;

    int16_t status = store_.GetDevice(0, &m_Devices[0]);
    for (int i = 0; status != VELMARCOM_NO_DEVICE; ++i) {
        if (status != VELMARCOM_OK) {
            MessageBox(tr("The device list could not be read from the port store "
                          "(status %1). The list shows the devices read before the failure.\n\n%2")
                           .arg(status)
                           .arg(store_.LastError()),
                       QString(), MessageIcon::Warning);
            break;
        }
        m_Devices[i].DeviceIndex = i;
        auto* root = new QTreeWidgetItem(m_treeDevices, {QStringLiteral("Device No: %1").arg(i)});
        m_hDeviceItems[i] = root;
        AddDeviceAttributes(i);
        m_listDevices->addItem(portName(m_Devices[i]));
        ++m_nDeviceCount;

        if (i + 1 == kMaxDevices) {
            // The table is full: only look whether the store holds more.
            DeviceRecord beyond{};
            if (store_.GetDevice(kMaxDevices, &beyond) == VELMARCOM_OK)
                MessageBox(tr("The port store holds more than %1 devices. Only the first %1 are "
                              "shown.")
                               .arg(kMaxDevices),
                           QString(), MessageIcon::Warning);
            break;
        }
        status = store_.GetDevice(i + 1, &m_Devices[i + 1]);
    }
}

QTreeWidgetItem* CPortConfigDlg::InsertTreeItem(QTreeWidgetItem* parent, const QString& text,
                                                int atTop) {
    auto* child = new QTreeWidgetItem(QStringList{text});
    if (atTop == 1)
        parent->insertChild(0, child);
    else
        parent->addChild(child);
    return child;
}

void CPortConfigDlg::AddDeviceAttributes(int index) {
    const DeviceRecord& device = m_Devices[index];
    QTreeWidgetItem* root = m_hDeviceItems[index];
    InsertTreeItem(root, portNameLine(device), 0);
    InsertTreeItem(root, attributeLine(attribute(1), device), 0);
    InsertTreeItem(root, attributeLine(attribute(2), device), 0);
    if (const CardTypeLines* lines = cardTypeLines(device.CardType)) {
        InsertTreeItem(root, QString::fromLatin1(lines->topLine), 1);
        for (int number : lines->extraAttributes)
            if (number != 0) InsertTreeItem(root, attributeLine(attribute(number), device), 0);
    }
}

void CPortConfigDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    TemplateDialog::OnSysCommand(command);
}

void CPortConfigDlg::paintEvent(QPaintEvent* event) {
    if (!isMinimized()) return TemplateDialog::paintEvent(event);
    // A minimised window shows the icon in the middle of its client area.
    QPainter painter(this);
    painter.eraseRect(rect());
    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    const int x = (width() - iconSize + 1) / 2;
    const int y = (height() - iconSize + 1) / 2;
    m_hIcon.paint(&painter, x, y, iconSize, iconSize);
}

void CPortConfigDlg::EnableDeviceButtons(bool enable) {
    m_btnModify->setEnabled(enable);
    m_btnInspect->setEnabled(enable);
}

void CPortConfigDlg::ReportStoreFailure(const QString& what, int16_t status) {
    MessageBox(tr("%1 (port store status %2).\n\n%3").arg(what).arg(status).arg(store_.LastError()), QString(),
               MessageIcon::Warning);
}

int32_t CPortConfigDlg::IsDeviceUnique(int32_t index) const {
    const DeviceRecord& checked = m_Devices[index];
    const std::string name = portName(checked).toStdString();
    for (int32_t i = 0; i < m_nDeviceCount; ++i) {
        if (i == index) continue;
        const DeviceRecord& other = m_Devices[i];
        if (portName(other).toStdString() == name) return 0;
        if (other.ioPortAddress == checked.ioPortAddress) return 0;
        if (checked.CardType == kTq2OrTq9Card && other.ResetPortAddress == checked.ResetPortAddress) return 0;
    }
    return 1;
}

void CPortConfigDlg::OnAddDevice() {
    if (m_nDeviceCount >= kMaxDevices) {
        MessageBox(tr("The device list is full: it holds at most %1 devices. Delete a device first.")
                       .arg(kMaxDevices));
        return;
    }
    // A new device starts from a clear entry, not from what the entry held before.
    DeviceRecord& entry = m_Devices[m_nDeviceCount];
    entry = DeviceRecord{};
    CDeviceDlg dialog(&entry, 0);
    if (dialog.DoModal() != dlg::IDOK) return;
    if (!IsDeviceUnique(m_nDeviceCount)) {
        MessageBox(tr("Duplicate Address or Name found!  Device not added."));
        return;
    }
    const int16_t status = store_.AddDevice(entry);
    ReloadDevices();
    EnableDeviceButtons(false);
    if (status != VELMARCOM_OK) ReportStoreFailure(tr("The device could not be added"), status);
}

void CPortConfigDlg::OnModifyDevice() {
    const int sel = m_listDevices->currentRow();
    if (sel < 0 || sel >= m_nDeviceCount) return;
    const DeviceRecord kept = m_Devices[sel];
    CDeviceDlg dialog(&m_Devices[sel], 1);
    if (dialog.DoModal() != dlg::IDOK) return;
    if (!IsDeviceUnique(sel)) {
        m_Devices[sel] = kept;
        MessageBox(tr("Duplicate Address or Name found!  Device not modified."));
        return;
    }

    const int16_t deleted = store_.DeleteDevice(sel);
    if (deleted != VELMARCOM_OK) {
        m_Devices[sel] = kept;
        ReportStoreFailure(tr("The device could not be modified: the port store did not let it go"), deleted);
        return;
    }
    const int16_t added = store_.AddDevice(m_Devices[sel]);
    int16_t restored = VELMARCOM_OK;
    if (added != VELMARCOM_OK) restored = store_.AddDevice(kept);  // never lose the device
    ReloadDevices();
    EnableDeviceButtons(false);
    if (added != VELMARCOM_OK && restored == VELMARCOM_OK)
        ReportStoreFailure(tr("The modified device could not be stored; the device was put back as it was"), added);
    else if (added != VELMARCOM_OK)
        ReportStoreFailure(tr("The modified device could not be stored, and putting the device back failed too"),
                           restored);
}

void CPortConfigDlg::OnRefresh() {
    ReloadDevices();
    EnableDeviceButtons(false);
}

void CPortConfigDlg::OnSimple() {
    m_listDevices->setVisible(true);
    m_treeDevices->setVisible(false);
    EnableDeviceButtons(false);
    m_nViewMode = 1;
}

void CPortConfigDlg::OnAdvance() {
    m_treeDevices->setVisible(true);
    m_listDevices->setVisible(false);
    EnableDeviceButtons(false);
    m_nViewMode = 0;
}

void CPortConfigDlg::OnSelchangeDeviceList() { EnableDeviceButtons(true); }

void CPortConfigDlg::OnSelchangedDeviceTree() {}

}  // namespace velmar::port
