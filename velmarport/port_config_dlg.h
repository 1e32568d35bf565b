// The main dialog (template 102): the device table, the list and tree views of the
// port store's devices, and the buttons of the commands.
#pragma once

#include <QIcon>

#include <string>

#include "card_types.h"
#include "port_store.h"
#include "registry.h"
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

public:
    explicit CPortConfigDlg(PortStore& store = velmarComStore(), Registry& registry = localMachine(),
                            QWidget* parent = nullptr);

    // The device table: entry i is the device with store index i.
    DeviceRecord m_Devices[kMaxDevices]{};
    QTreeWidgetItem* m_hDeviceItems[kMaxDevices]{};
    int32_t m_nDeviceCount = 0;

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
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    void OnAddDevice();
    void OnModifyDevice();
    int32_t IsDeviceUnique(int32_t index) const;

    void OnDeleteDevice();
    bool IsPortFree(const std::string& portName);
    int32_t CountControllersOnPort(const std::string& portName);

    void OnInspect();
    void OnDblclkDeviceList();

    void OnDblclkDeviceTree();
    void EditAttribute();
    int32_t FindDeviceIndex(const QTreeWidgetItem* item) const;
    int32_t IsAddressUnique(int32_t value, int attribute) const;

    void OnRefresh();
    void OnSimple();
    void OnAdvance();
    void OnSelchangeDeviceList();
    void OnSelchangedDeviceTree();

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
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

    PortStore& store_;
    Registry& registry_;
};

}  // namespace velmar::port
