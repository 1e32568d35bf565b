// The main dialog over a real port store: the two views, their switch, the buttons it
// enables, the reload's failures, the About box and the application's start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "port_config_app.h"
#include "port_config_dlg.h"
#include "port_config_template.h"
#include "store_fixture.h"
#include "when_modal_opens.h"

namespace velmar::port {
namespace {

using velmar::test::whenModalOpens;

using test::DeviceSpec;
using test::FailingStore;
using test::StoreFixture;

QStringList listTexts(const CPortConfigDlg& dlg) {
    QStringList texts;
    for (int i = 0; i < dlg.m_listDevices->count(); ++i) texts << dlg.m_listDevices->item(i)->text();
    return texts;
}

QStringList childTexts(const QTreeWidgetItem* root) {
    QStringList texts;
    for (int i = 0; i < root->childCount(); ++i) texts << root->child(i)->text(0);
    return texts;
}

class PortConfigDlgTest : public StoreFixture {};

// On an empty store the dialog starts in the simple view, where m_nViewMode is 1. Modify and
// Inspect stay disabled because there is no row to act on. Add is enabled, and no message box is
// raised.
TEST_F(PortConfigDlgTest, EmptyStoreStartsInTheSimpleView) {
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.m_nDeviceCount, 0);
    EXPECT_EQ(dlg.m_listDevices->count(), 0);
    EXPECT_EQ(dlg.m_treeDevices->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg.m_btnModify->isEnabled());
    EXPECT_FALSE(dlg.m_btnInspect->isEnabled());
    EXPECT_TRUE(dlg.m_btnAdd->isEnabled());
    EXPECT_FALSE(dlg.m_listDevices->isHidden());
    EXPECT_TRUE(dlg.m_treeDevices->isHidden());
    EXPECT_TRUE(dlg.m_radioSimple->isChecked());
    EXPECT_FALSE(dlg.m_radioAdvance->isChecked());
    EXPECT_EQ(dlg.m_nViewMode, 1);
    EXPECT_EQ(dlg.windowTitle(), "VelmarPort Port Configuration Utility");
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_TRUE(messages.shown.empty());
}

// Pairs a device written to the store with the detail lines the advanced view must list under that
// device's root, in order.
struct ShownDevice {
    DeviceSpec device;
    QStringList lines;
};

TEST_F(PortConfigDlgTest, DevicesShowInBothViewsInIndexOrder) {
    const std::string longName(49, 'L');
    // The expected lines show how the dialog formats each record. Memory lines appear only for the
    // first record, which is the only one with a memory address set. Type 12 shows its reset lines
    // even when the reset count is 0. The unknown type 99 gets no Card Type line. An address of -1
    // prints as unsigned hex 0xFFFFFFFF, while a count of -5 stays signed decimal.
    const ShownDevice devices[] = {
        {{6, "ARCNET1", 0x2E0, 9, 0xD0000, 2048},
         {"Card Type: Arcnet", "Port Name: ARCNET1", "Port Address: 0x2E0", "Port Count: 9",
          "Memory Address: 0xD0000", "Memory Count: 2048"}},
        {{7, "348 COM3 Velmar", 0x348, 8},
         {"Card Type: TQ 3", "Port Name: 348 COM3 Velmar", "Port Address: 0x348", "Port Count: 8"}},
        {{12, "TQ2", 0x280, 64, 0, 0, 0x2A6, 1},
         {"Card Type: TQ2 / TQ9", "Port Name: TQ2", "Port Address: 0x280", "Port Count: 64",
          "Reset Address: 0x2A6", "Reset Count: 1"}},
        {{12, "TQ9", 0x2A0, 6, 0, 0, 0x2A6, 0},
         {"Card Type: TQ2 / TQ9", "Port Name: TQ9", "Port Address: 0x2A0", "Port Count: 6",
          "Reset Address: 0x2A6", "Reset Count: 0"}},
        {{11, "TQ7", 0x3F8, 8}, {"Card Type: TQ 7", "Port Name: TQ7", "Port Address: 0x3F8", "Port Count: 8"}},
        {{99, "Unknown card", 0x300, 4}, {"Port Name: Unknown card", "Port Address: 0x300", "Port Count: 4"}},
        {{7, longName.c_str(), -1, -5},
         {"Card Type: TQ 3", QString::fromStdString("Port Name: " + longName),
          "Port Address: 0xFFFFFFFF", "Port Count: -5"}},
    };
    // Names are collected in the order they were added, which must also be the simple list's row
    // order.
    QStringList names;
    for (const ShownDevice& shown : devices) {
        addDevice(shown.device);
        names << QString::fromLatin1(shown.device.name);
    }

    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Asserting the count first makes the indexing from 0 to 6 below safe.
    ASSERT_EQ(dlg.m_nDeviceCount, 7);
    EXPECT_EQ(listTexts(dlg), names);
    ASSERT_EQ(dlg.m_treeDevices->topLevelItemCount(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const QTreeWidgetItem* root = dlg.m_treeDevices->topLevelItem(i);
        // m_hDeviceItems[i] must be the very tree root for device i. Root titles count from 0, not
        // from 1.
        EXPECT_EQ(root, dlg.m_hDeviceItems[i]);
        EXPECT_EQ(root->text(0), QStringLiteral("Device No: %1").arg(i));
        EXPECT_FALSE(root->isExpanded());
        EXPECT_EQ(childTexts(root), devices[i].lines);
        // Each loaded record's DeviceIndex equals its position in the store.
        EXPECT_EQ(dlg.m_Devices[i].DeviceIndex, i);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// The name field is filled to the end with 'A', so it has no terminating NUL. The expected 512
// characters show that reading stops at the end of the field and not at some later byte.
TEST_F(PortConfigDlgTest, NameWithoutEndIsReadToTheEndOfTheRecord) {
    DeviceRecord record = test::makeDevice({7, "", 0x340, 8});
    std::fill(std::begin(record.PortName), std::end(record.PortName), 'A');
    addRecord(record);
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(listTexts(dlg), QStringList{QString(512, 'A')});
    EXPECT_EQ(childTexts(dlg.m_hDeviceItems[0]).at(1), "Port Name: " + QString(512, 'A'));
}

TEST_F(PortConfigDlgTest, ViewSwitchAndDeviceButtons) {
    addDevice({7, "COM3", 0x340, 8});
    addDevice({7, "COM4", 0x348, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Modify and Inspect must always agree. The lambda checks that and returns their shared state,
    // so each step below tests both buttons at once.
    const auto buttonsEnabled = [&dlg] {
        EXPECT_EQ(dlg.m_btnModify->isEnabled(), dlg.m_btnInspect->isEnabled());
        return dlg.m_btnModify->isEnabled();
    };

    dlg.m_listDevices->setCurrentRow(1);
    EXPECT_TRUE(buttonsEnabled());

    // Switching to the advanced view disables both buttons, even though list row 1 was selected a
    // moment earlier.
    dlg.m_radioAdvance->click();
    EXPECT_FALSE(buttonsEnabled());
    EXPECT_EQ(dlg.m_nViewMode, 0);
    EXPECT_TRUE(dlg.m_listDevices->isHidden());
    EXPECT_FALSE(dlg.m_treeDevices->isHidden());
    EXPECT_FALSE(dlg.m_radioSimple->isChecked());

    // A selection in the tree enables nothing.
    dlg.m_treeDevices->setCurrentItem(dlg.m_hDeviceItems[0]);
    EXPECT_FALSE(buttonsEnabled());

    // Switching back does not restore the enabling from the earlier list selection. A new row has
    // to be chosen.
    dlg.m_radioSimple->click();
    EXPECT_FALSE(buttonsEnabled());
    EXPECT_EQ(dlg.m_nViewMode, 1);
    EXPECT_FALSE(dlg.m_listDevices->isHidden());
    EXPECT_TRUE(dlg.m_treeDevices->isHidden());

    dlg.m_listDevices->setCurrentRow(0);
    EXPECT_TRUE(buttonsEnabled());

    // Taking the selection away (Ctrl+click) disables both again.
    dlg.show();
    // The row's rectangle is in viewport coordinates, which is the widget the click is sent to.
    const QRect line0 = dlg.m_listDevices->visualItemRect(dlg.m_listDevices->item(0));
    QTest::mouseClick(dlg.m_listDevices->viewport(), Qt::LeftButton, Qt::ControlModifier, line0.center());
    EXPECT_TRUE(dlg.m_listDevices->selectedItems().isEmpty());
    EXPECT_FALSE(buttonsEnabled());
    dlg.m_listDevices->setCurrentRow(0);
    EXPECT_TRUE(buttonsEnabled());

    // Refresh empties the selection and disables both; the view stays.
    dlg.item<QPushButton>(IDC_REFRESH)->click();
    EXPECT_FALSE(buttonsEnabled());
    EXPECT_EQ(dlg.m_nViewMode, 1);
    EXPECT_FALSE(dlg.m_listDevices->isHidden());
}

// The dialog does not watch the store. Changes made through the velmarCom functions appear only
// once Refresh reloads it.
TEST_F(PortConfigDlgTest, RefreshShowsWhatAnotherProgramChanged) {
    addDevice({7, "COM3", 0x340, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.m_radioAdvance->click();
    addDevice({11, "COM5", 0x3E8, 8});
    // Deleting index 0 removes COM3, so COM5 moves down to index 0 and becomes the only device.
    ASSERT_EQ(velmarComDeleteDevice(0), VELMARCOM_OK);
    dlg.item<QPushButton>(IDC_REFRESH)->click();
    EXPECT_EQ(listTexts(dlg), QStringList{"COM5"});
    ASSERT_EQ(dlg.m_treeDevices->topLevelItemCount(), 1);
    EXPECT_EQ(childTexts(dlg.m_hDeviceItems[0]).at(0), "Card Type: TQ 7");
    // The reload clears the stale slot for the second device rather than leaving its old tree item
    // in place.
    EXPECT_EQ(dlg.m_hDeviceItems[1], nullptr);
    // The view mode stays advanced (0) across the reload.
    EXPECT_EQ(dlg.m_nViewMode, 0);
    EXPECT_FALSE(dlg.m_treeDevices->isHidden());
}

TEST_F(PortConfigDlgTest, UnreadableDatabaseIsReported) {
    // 4096 bytes of 'x' overwrite the database file, and the store refuses to read them. The
    // message must carry the status, the path and the Warning icon.
    std::ofstream(dbPath, std::ios::binary) << std::string(4096, 'x');
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.m_nDeviceCount, 0);
    EXPECT_EQ(dlg.m_listDevices->count(), 0);
    EXPECT_EQ(dlg.m_treeDevices->topLevelItemCount(), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("status -133")) << messages.shown[0].text.toStdString();
    EXPECT_TRUE(messages.shown[0].text.contains(QString::fromStdString(dbPath)));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
}

// FailingStore reads the real store but makes GetDevice(2) return its default failure status,
// which the message is expected to show as -135, together with the store's LastError text.
TEST_F(PortConfigDlgTest, ReadFailureStopsTheReloadWithTheDevicesReadSoFar) {
    for (const char* name : {"A", "B", "C", "D"}) addDevice({7, name, 0x340, 8});
    FailingStore store;
    store.failGetAt = 2;
    CPortConfigDlg dlg(store);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.m_nDeviceCount, 2);
    EXPECT_EQ(listTexts(dlg), (QStringList{"A", "B"}));
    EXPECT_EQ(dlg.m_treeDevices->topLevelItemCount(), 2);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("status -135"));
    EXPECT_TRUE(messages.shown[0].text.contains("the disk is full"));
    // Reading stops at the failing index: index 3 is never asked for, and the two records already
    // read stay shown.
    EXPECT_EQ(store.asked, (std::vector<int32_t>{0, 1, 2}));
}

// Each round uses freshStore to get its own empty database file. Messages are cleared after the
// adds, so only the dialog's own messages are counted.
TEST_F(PortConfigDlgTest, MoreThanTenDevicesShowTheFirstTenAndSaySoOnce) {
    for (int count : {10, 11, 12}) {
        SCOPED_TRACE(count);
        freshStore();
        for (int i = 0; i < count; ++i) addDevice({7, ("COM" + std::to_string(i + 1)).c_str(), 0x200 + 8 * i, 8});
        messages.shown.clear();
        FailingStore store;
        CPortConfigDlg dlg(store);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.m_nDeviceCount, 10);
        EXPECT_EQ(dlg.m_listDevices->count(), 10);
        EXPECT_EQ(dlg.m_listDevices->item(9)->text(), "COM10");
        // The dialog reads one index past the tenth to learn whether more devices exist. With
        // exactly 10 devices that read of index 10 fails quietly, and no message is shown.
        EXPECT_EQ(*std::max_element(store.asked.begin(), store.asked.end()), 10);
        EXPECT_EQ(messages.shown.size(), count > 10 ? 1u : 0u);
        if (count > 10) {
            EXPECT_EQ(messages.shown[0].text,
                      "The port store holds more than 10 devices. Only the first 10 are shown.");
        }
    }
}

TEST_F(PortConfigDlgTest, AboutBoxFromTheSystemMenu) {
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The About entry must be the last action of the system menu, directly after a separator.
    const QList<QAction*> actions = dlg.GetSystemMenu()->actions();
    ASSERT_GE(actions.size(), 2);
    QAction* about = actions.last();
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(about->text(), "&About VelmarPort...");
    // The object name holds the command number, 16.
    EXPECT_EQ(about->objectName(), "16");

    // Counts how often the About box opens, so the last check proves that both ways reached it.
    int opened = 0;
    const auto checkAndClose = [&opened](QWidget* modal) {
        ++opened;
        auto* box = qobject_cast<dlg::TemplateDialog*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), "CAboutDlg");
        EXPECT_EQ(box->windowTitle(), "About Zentool");
        // controlAt follows the template order: control 0 is the icon label and control 1 is the
        // version label.
        EXPECT_EQ(qobject_cast<QLabel*>(box->controlAt(1))->text(), "VelmarPort      R2.2a");
        EXPECT_FALSE(qobject_cast<QLabel*>(box->controlAt(0))->pixmap().isNull());
        box->item<QPushButton>(dlg::IDOK)->click();
    };
    whenModalOpens(checkAndClose);
    about->trigger();
    // The low four bits of a system command do not count.
    whenModalOpens(checkAndClose);
    // 0x0013 with its low four bits cleared is 0x0010, which is 16, the About command.
    dlg.OnSysCommand(0x0013);
    EXPECT_EQ(opened, 2);
}

// InitInstance runs the main dialog modally. The handler reads the first row and closes the dialog
// with OK. InitInstance then returns false, so the application ends, and the main window pointer
// is cleared.
TEST_F(PortConfigDlgTest, ApplicationEndsWhenTheMainDialogCloses) {
    addDevice({7, "COM3", 0x340, 8});
    CPortConfigApp app(velmarComStore());
    QString shown;
    whenModalOpens([&shown](QWidget* modal) {
        auto* dlg = qobject_cast<CPortConfigDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        shown = dlg->m_listDevices->item(0)->text();
        dlg->item<QPushButton>(dlg::IDOK)->click();
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(shown, "COM3");
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
}  // namespace velmar::port
