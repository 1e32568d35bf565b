/*
 * Runs the main device dialog. OnInitDialog fetches the controls by number, wires the buttons,
 * view double clicks and view switch, and fills both views through ReloadDevices, which builds
 * list row i and tree root i from device i of DeviceTable. Add, modify and delete check with the
 * table, call its store operation and then rebuild both views through ReloadAfterChange. That call
 * leaves nothing selected and Modify and Inspect disabled. An attribute edit rewrites only its own
 * tree line.
 */
#include "port_config_dlg.h"

#include <QEvent>
#include <QMouseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <string>

#include "about_dlg.h"
#include "device_dlg.h"
#include "device_view_dlg.h"
#include "value_dlg.h"
#include <velmar/devices/device_attributes.h>
#include "record_text.h"
#include "port_config_template.h"
#include "resources.h"

namespace velmar::port {

CPortConfigDlg::CPortConfigDlg(PortStore& store, Registry& registry, QWidget* parent)
    : TemplateDialog(kPortConfigTemplate, "CPortConfigDlg", parent),
      table_(store, registry),
      m_hIcon(LoadIcon(IDR_MAINFRAME)) {}

// Must run after the controls exist. Every pointer here is looked up by number, and a control of
// another type would give null.
void CPortConfigDlg::DoDataExchange() {
    m_btnModify = item<QPushButton>(IDC_MODIFY_DEVICE);
    m_btnInspect = item<QPushButton>(IDC_INSPECT);
    m_btnAdd = item<QPushButton>(IDC_ADD_DEVICE);
    m_radioSimple = item<QRadioButton>(IDC_SIMPLE);
    m_radioAdvance = item<QRadioButton>(IDC_ADVANCE);
    m_listDevices = item<QListWidget>(IDC_DEVICE_LIST);
    m_treeDevices = item<QTreeWidget>(IDC_DEVICE_TREE);
}

// DoDataExchange must come first, because the connects and filters below use the pointers it
// fills.
bool CPortConfigDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();
    DoDataExchange();
    connect(m_btnAdd, &QPushButton::clicked, this, [this] { OnAddDevice(); });
    connect(m_btnModify, &QPushButton::clicked, this, [this] { OnModifyDevice(); });
    connect(item<QPushButton>(IDC_DELETE_DEVICE), &QPushButton::clicked, this, [this] { OnDeleteDevice(); });
    connect(m_btnInspect, &QPushButton::clicked, this, [this] { OnInspect(); });
    connect(item<QPushButton>(IDC_REFRESH), &QPushButton::clicked, this, [this] { OnRefresh(); });
    // A double click anywhere in a view counts, on a line or not.
    m_listDevices->viewport()->installEventFilter(this);
    m_treeDevices->viewport()->installEventFilter(this);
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

    // The list is shown and the tree hidden to match m_nViewMode 1. Nothing is selected yet, so
    // Modify and Inspect start disabled.
    m_treeDevices->setVisible(false);
    m_radioSimple->setChecked(true);
    m_nViewMode = 1;
    EnableDeviceButtons(false);
    return true;
}

// Rebuilds both views from DeviceTable::Reload. Device i becomes list row i and tree root
// m_hDeviceItems[i], numbered from 0 ("Device No: 0" for the first). Handles are nulled first so
// none outlives its tree item. A read failure still shows the devices read before it and then
// warns; only a successful read can warn that the store holds more than kMaxDevices.
void CPortConfigDlg::ReloadDevices() {
    // Emptying and filling the views is no selection by the user.
    const QSignalBlocker listBlocker(m_listDevices);
    const QSignalBlocker treeBlocker(m_treeDevices);
    m_treeDevices->clear();
    m_listDevices->clear();
    for (QTreeWidgetItem*& handle : m_hDeviceItems) handle = nullptr;

    const DeviceTable::Reading reading = table_.Reload();
    for (int32_t i = 0; i < m_nDeviceCount; ++i) {
        m_hDeviceItems[i] = new QTreeWidgetItem(m_treeDevices, {QStringLiteral("Device No: %1").arg(i)});
        AddDeviceAttributes(i);
        m_listDevices->addItem(portName(m_Devices[i]));
    }
    if (reading.status != VELMARCOM_OK)
        MessageBox(tr("The device list could not be read from the port store "
                      "(status %1). The list shows the devices read before the failure.\n\n%2")
                       .arg(reading.status)
                       .arg(QString::fromLocal8Bit(table_.LastError())),
                   QString(), MessageIcon::Warning);
    else if (reading.storeHoldsMore)
        MessageBox(tr("The port store holds more than %1 devices. Only the first %1 are shown.").arg(kMaxDevices),
                   QString(), MessageIcon::Warning);
}

// atTop 1 puts the child first under the parent; any other value appends it.
QTreeWidgetItem* CPortConfigDlg::InsertTreeItem(QTreeWidgetItem* parent, const QString& text,
                                                int atTop) {
    auto* child = new QTreeWidgetItem(QStringList{text});
    if (atTop == 1)
        parent->insertChild(0, child);
    else
        parent->addChild(child);
    return child;
}

// Child order under a device: the card's tree line first (inserted at the top), then port name,
// attributes 1 and 2, then the card's attributes in their order, with 0 entries skipped. Without a
// known card, only the first three lines appear.
void CPortConfigDlg::AddDeviceAttributes(int index) {
    const DeviceRecord& device = m_Devices[index];
    QTreeWidgetItem* root = m_hDeviceItems[index];
    InsertTreeItem(root, shown(portNameLine(device)), 0);
    InsertTreeItem(root, shown(attributeLine(attribute(1), device)), 0);
    InsertTreeItem(root, shown(attributeLine(attribute(2), device)), 0);
    if (const CardType* card = cardOf(device)) {
        InsertTreeItem(root, QString::fromLatin1(card->treeLine), 1);
        for (int number : card->treeAttributes)
            if (number != 0) InsertTreeItem(root, shown(attributeLine(attribute(number), device)), 0);
    }
}

// The about item is matched after masking the low four bits; every other command goes to the base,
// which handles minimize and close.
void CPortConfigDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    TemplateDialog::OnSysCommand(command);
}

void CPortConfigDlg::EnableDeviceButtons(bool enable) {
    m_btnModify->setEnabled(enable);
    m_btnInspect->setEnabled(enable);
}

void CPortConfigDlg::ReportStoreFailure(const QString& what, int16_t status) {
    MessageBox(tr("%1 (port store status %2).\n\n%3").arg(what).arg(status).arg(QString::fromLocal8Bit(table_.LastError())), QString(),
               MessageIcon::Warning);
}

void CPortConfigDlg::OnAddDevice() {
    if (table_.IsFull()) {
        MessageBox(tr("The device list is full: it holds at most %1 devices. Delete a device first.")
                       .arg(kMaxDevices));
        return;
    }
    // A new device starts from a clear entry, not from what the entry held before.
    DeviceRecord& entry = m_Devices[m_nDeviceCount];
    entry = DeviceRecord{};
    // CDeviceDlg edits the slot just past the last device in place. On Cancel or a duplicate,
    // nothing here changes m_nDeviceCount, so the edited slot stays outside the listed devices.
    CDeviceDlg dialog(&entry, 0);
    if (dialog.DoModal() != dlg::IDOK) return;
    if (!table_.IsDeviceUnique(m_nDeviceCount)) {
        MessageBox(tr("Duplicate Address or Name found!  Device not added."));
        return;
    }
    const int16_t status = table_.AddDevice(m_nDeviceCount);
    // The views are rebuilt even when the store call failed, so they show what the store holds;
    // the failure is reported after that.
    ReloadAfterChange();
    if (status != VELMARCOM_OK) ReportStoreFailure(tr("The device could not be added"), status);
}

void CPortConfigDlg::OnModifyDevice() {
    const int sel = selectedListRow();
    if (sel < 0 || sel >= m_nDeviceCount) return;
    // CDeviceDlg writes into m_Devices[sel] directly, so kept restores the entry when the new
    // values are a duplicate or the store refuses them.
    const DeviceRecord kept = m_Devices[sel];
    CDeviceDlg dialog(&m_Devices[sel], 1);
    if (dialog.DoModal() != dlg::IDOK) return;
    if (!table_.IsDeviceUnique(sel)) {
        m_Devices[sel] = kept;
        MessageBox(tr("Duplicate Address or Name found!  Device not modified."));
        return;
    }
    // One change: the device leaves its index and enters as the last, or stays as it was.
    const int16_t status = table_.ReplaceDevice(sel);
    if (status != VELMARCOM_OK) m_Devices[sel] = kept;
    ReloadAfterChange();
    if (status != VELMARCOM_OK)
        ReportStoreFailure(tr("The device could not be modified; the port store keeps it as it was"), status);
}

// A left double click on either view's viewport runs that view's command. The event still goes on
// to the base filter, so the views see it too.
bool CPortConfigDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_listDevices->viewport()) OnDblclkDeviceList();
        if (watched == m_treeDevices->viewport()) OnDblclkDeviceTree();
    }
    return TemplateDialog::eventFilter(watched, event);
}

int CPortConfigDlg::selectedListRow() const {
    const QList<QListWidgetItem*> selected = m_listDevices->selectedItems();
    return selected.isEmpty() ? -1 : m_listDevices->row(selected.first());
}

QTreeWidgetItem* CPortConfigDlg::selectedTreeItem() const {
    const QList<QTreeWidgetItem*> selected = m_treeDevices->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// --- delete and the controller check ---

void CPortConfigDlg::OnDeleteDevice() {
    int32_t index = -1;
    // In the tree view only a device's root item matches a handle, so a selected attribute line
    // leaves index -1 and is refused below.
    if (m_nViewMode == 0) {
        const QTreeWidgetItem* selected = selectedTreeItem();
        for (int32_t i = 0; i < m_nDeviceCount && selected != nullptr; ++i)
            if (m_hDeviceItems[i] == selected) index = i;
    } else {
        index = selectedListRow();
    }
    if (index < 0 || index >= m_nDeviceCount) {
        MessageBox(tr("Not a valid item to delete.  Can only delete Devices."));
        return;
    }
    // A device whose port is not free is not deleted, and the store is not called.
    if (!table_.IsPortFree(portNameBytes(m_Devices[index]))) {
        MessageBox(tr("Controller(s) set up by VelmarCom is using this port.  Delete Failed"));
        return;
    }
    const int16_t status = table_.DeleteDevice(index);
    ReloadAfterChange();
    if (status != VELMARCOM_OK) ReportStoreFailure(tr("The device could not be deleted"), status);
}

// --- inspect ---

void CPortConfigDlg::OnInspect() {
    const int row = selectedListRow();
    if (row < 0 || row >= m_nDeviceCount) {
        MessageBox(tr("You Must Select a Device"));
        return;
    }
    CInspectDlg dialog(m_Devices[row]);
    dialog.DoModal();
}

void CPortConfigDlg::OnDblclkDeviceList() { OnInspect(); }

// --- attribute editing ---

void CPortConfigDlg::OnDblclkDeviceTree() { EditAttribute(); }

// Returns the index of the item's parent among the device roots, so only attribute lines match;
// roots and null give -1. Slots past m_nDeviceCount hold null after ReloadDevices, so scanning all
// kMaxDevices finds no stale match.
int32_t CPortConfigDlg::FindDeviceIndex(const QTreeWidgetItem* item) const {
    const QTreeWidgetItem* parent = item != nullptr ? item->parent() : nullptr;
    if (parent == nullptr) return -1;
    for (int32_t i = 0; i < kMaxDevices; ++i)
        if (m_hDeviceItems[i] == parent) return i;
    return -1;
}

// Finds the attribute by its label in the line text and asks for a new value, starting from the
// current one. The value is checked for uniqueness and stored through the table; only then is this
// one tree line rewritten, while the list and the other lines are not rebuilt.
void CPortConfigDlg::EditAttribute() {
    QTreeWidgetItem* item = selectedTreeItem();
    if (item != nullptr && item->childCount() > 0) {
        MessageBox(tr("Not an attribute!"));
        return;
    }
    if (item == nullptr) {
        MessageBox(tr("Could not get Item!"));
        return;
    }
    const QString text = item->text(0).left(99);  // what a 100-byte buffer holds
    const int32_t index = FindDeviceIndex(item);

    const DeviceAttribute* found = nullptr;
    for (const DeviceAttribute& candidate : kDeviceAttributes)
        if (text.contains(QString::fromLatin1(candidate.label))) found = &candidate;  // a later label wins
    if (found == nullptr || index < 0) {
        MessageBox(tr("Cannot modify this attribute!"));
        return;
    }
    // field is a member pointer into DeviceRecord, so current comes from the device entry, not
    // from the shown text.
    const int32_t current = m_Devices[index].*found->field;
    CValueDlg dialog(QString::fromLatin1(found->caption), &current);
    if (dialog.DoModal() != dlg::IDOK) return;
    const int32_t value = dialog.m_nNewValue;

    if (!table_.IsAddressUnique(value, *found)) {
        MessageBox(QString::fromLatin1(found->duplicateMessage));
        return;
    }
    // The store first: the table and the tree show the value only once it is stored.
    const int16_t status = table_.SetAttribute(index, *found, value);
    if (status != VELMARCOM_OK) {
        ReportStoreFailure(tr("The value could not be stored; it is not modified"), status);
        return;
    }
    item->setText(0, shown(attributeLine(*found, value)));
}

void CPortConfigDlg::OnRefresh() { ReloadAfterChange(); }

void CPortConfigDlg::ReloadAfterChange() {
    ReloadDevices();
    // Signals were blocked while the views were refilled, so no selection change arrives to
    // disable the buttons; this call does it.
    EnableDeviceButtons(false);
}

// Switching views disables Modify and Inspect until a new list selection; m_nViewMode then tells
// OnDeleteDevice which view's selection to read.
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

// A selection enables them; taking the selection away (Ctrl+click) disables them again.
void CPortConfigDlg::OnSelchangeDeviceList() { EnableDeviceButtons(selectedListRow() >= 0); }

void CPortConfigDlg::OnSelchangedDeviceTree() {}

}  // namespace velmar::port
