// The main dialog (template 102): the list and tree views of the port store's devices
// and the buttons of the commands. The device table and the rules of the commands are
// DeviceTable's; the dialog asks it and shows what it says.
#pragma once

#include <QIcon>

#include <string>

#include <velmar/devices/card_types.h>
#include <velmar/devices/device_table.h>
#include <velmar/devices/port_store.h>
#include <velmar/devices/registry.h>
#include "template_dialog.h"
#include "velmarcom.h"

class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmar::port {

class CPortConfigDlg : public dlg::TemplateDialog {
    Q_OBJECT

    DeviceTable table_;  // first: the members below refer to it

public:
    explicit CPortConfigDlg(PortStore& store = velmarComStore(), Registry& registry = localMachine(),
                            QWidget* parent = nullptr);

    // The device table: entry i is the device with store index i.
    DeviceRecord (&m_Devices)[kMaxDevices] = table_.m_Devices;
    int32_t& m_nDeviceCount = table_.m_nDeviceCount;
    QTreeWidgetItem* m_hDeviceItems[kMaxDevices]{};

    int32_t m_nViewMode = 1;  // 1 simple (list), 0 advanced (tree)

    QPushButton* m_btnModify = nullptr;
    QPushButton* m_btnInspect = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QRadioButton* m_radioSimple = nullptr;
    QRadioButton* m_radioAdvance = nullptr;
    QListWidget* m_listDevices = nullptr;
    QTreeWidget* m_treeDevices = nullptr;

    QIcon m_hIcon;

    void ReloadDevices();
    QTreeWidgetItem* InsertTreeItem(QTreeWidgetItem* parent, const QString& text, int atTop);
    void AddDeviceAttributes(int index);

    void OnSysCommand(int command) override;

    void OnAddDevice();
    void OnModifyDevice();

    void OnDeleteDevice();

    void OnInspect();
    void OnDblclkDeviceList();

    void OnDblclkDeviceTree();
    void EditAttribute();
    int32_t FindDeviceIndex(const QTreeWidgetItem* item) const;

    void OnRefresh();
    void OnSimple();
    void OnAdvance();
    void OnSelchangeDeviceList();
    void OnSelchangedDeviceTree();

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DoDataExchange();
    void EnableDeviceButtons(bool enable);
    // After the store changed: both views read again, nothing selected.
    void ReloadAfterChange();
    // Tells of a store call that failed, with the store's own words.
    void ReportStoreFailure(const QString& what, int16_t status);

    int selectedListRow() const;
    QTreeWidgetItem* selectedTreeItem() const;

};

}  // namespace velmar::port
