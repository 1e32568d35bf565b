// Delete Device with the controller check, Inspect, and attribute editing in the tree,
// over a real store and a registry in a temporary folder.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "device_view_dlg.h"
#include "device_view_template.h"
#include "port_config_dlg.h"
#include "port_config_template.h"
#include "store_fixture.h"
#include "value_dlg.h"
#include "value_template.h"
#include "when_modal_opens.h"

namespace velmar::port {
namespace {

namespace fs = std::filesystem;
using test::DeviceSpec;
using test::FailingStore;
using test::storedNames;
using velmar::test::whenModalOpens;

// The fixture keeps a registry as folders under the test's temporary folder. A key is a directory
// and a value is a file, and VELMAR_REGISTRY points the program at it for the fixture's lifetime.
class CommandsTest : public test::StoreFixture {
protected:
    void registerController(const std::string& key, const std::string& portName) {
        fs::create_directories(controllers / key);
        // Binary mode writes the value bytes exactly, so the "COM3\n" case keeps its single line
        // feed on every platform.
        std::ofstream(controllers / key / "Port Name", std::ios::binary) << portName;
    }
    // Child rows of a device item follow the tree's order: 0 card type, 1 port name, 2 port
    // address, 3 port count, then memory or reset lines by card type.
    QTreeWidgetItem* line(CPortConfigDlg& dlg, int device, int row) { return dlg.m_hDeviceItems[device]->child(row); }
    void selectInTree(CPortConfigDlg& dlg, QTreeWidgetItem* item) {
        // The advanced view is chosen first so that the commands act on the tree rather than the
        // list.
        dlg.m_radioAdvance->click();
        dlg.m_treeDevices->setCurrentItem(item);
    }

    // Members are initialised in declaration order after the base fixture, so folder exists before
    // registry, and registry before controllers and registryEnv that are built from it.
    fs::path registry = folder.path() / "registry";
    fs::path controllers = registry / "SOFTWARE" / "Velmar" / "Controllers";
    velmar::test::ScopedEnv registryEnv{"VELMAR_REGISTRY", registry.string()};
};

// --- delete ---

TEST_F(CommandsTest, DeleteNeedsADeviceSelected) {
    addDevice({7, "A", 0x340, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Three refusals with the same text: nothing selected in the simple view, nothing selected in
    // the advanced view, and an attribute line rather than a device item.
    dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();  // simple view, nothing selected
    dlg.m_radioAdvance->click();
    dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();  // advanced view, nothing selected
    dlg.m_treeDevices->setCurrentItem(line(dlg, 0, 1));   // the port name line
    dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();
    ASSERT_EQ(messages.shown.size(), 3u);
    for (const Message& m : messages.shown)
        EXPECT_EQ(m.text, "Not a valid item to delete.  Can only delete Devices.");
    EXPECT_EQ(storedNames(), std::vector<std::string>{"A"});
}

TEST_F(CommandsTest, DeleteInEitherViewRenumbersTheDevicesBehind) {
    // Each address is 0x300 plus the name's first character, giving 0x341, 0x342 and 0x343, so no
    // two clash.
    for (const char* name : {"A", "B", "C"}) addDevice({7, name, 0x300 + name[0], 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.m_listDevices->setCurrentRow(1);
    dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(dlg.m_listDevices->item(1)->text(), "C");
    // Deleting index 1 renumbers the tree, so C's item now reads "Device No: 1".
    EXPECT_EQ(dlg.m_treeDevices->topLevelItem(1)->text(0), "Device No: 1");
    EXPECT_EQ(line(dlg, 1, 1)->text(0), "Port Name: C");
    EXPECT_FALSE(dlg.m_btnModify->isEnabled());
    EXPECT_FALSE(dlg.m_btnInspect->isEnabled());

    // A delete through the tree's top-level device item; afterwards the dialog is back in view
    // mode 0.
    selectInTree(dlg, dlg.m_hDeviceItems[0]);
    dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();
    EXPECT_EQ(storedNames(), std::vector<std::string>{"C"});
    EXPECT_EQ(dlg.m_nViewMode, 0);
    EXPECT_TRUE(messages.shown.empty());
    // The controllers key was made, empty.
    EXPECT_TRUE(fs::is_directory(controllers));
}

TEST_F(CommandsTest, ControllersOnTheSamePortStopTheDelete) {
    // A port name as long as a controller's value buffer takes (255 characters and its NUL).
    const std::string longName = "COM3" + std::string(251, 'x');
    const struct {
        const char* what;
        std::string port;  // the device's
        std::vector<std::pair<std::string, std::string>> controllers;  // key, port name
        bool refused;
    } cases[] = {
        {"one controller", "COM3", {{"ctl1", "COM3"}}, true},
        {"two controllers", "COM3", {{"ctl1", "COM3"}, {"ctl2", "COM3"}}, true},
        {"a line end after the name", "COM3", {{"ctl1", "COM3\n"}}, true},
        {"other letter case", "COM3", {{"ctl1", "com3"}}, false},
        {"a trailing blank", "COM3", {{"ctl1", "COM3 "}}, false},
        {"another port", "COM3", {{"ctl1", "COM4"}}, false},
        {"the long name", longName, {{"ctl1", longName}}, true},
        // The same as the port's name in all the buffer holds, and 45 bytes more.
        {"a value of 300 bytes", longName, {{"ctl1", longName + std::string(45, 'y')}}, false},
        {"no controllers key", "COM3", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshStore();
        // The registry folder is removed each time so that controllers from one case are gone in
        // the next. In the last case no Controllers key exists at all.
        fs::remove_all(registry);
        messages.shown.clear();
        addDevice({7, c.port.c_str(), 0x3E8, 8});
        for (const auto& [key, port] : c.controllers) registerController(key, port);
        CPortConfigDlg dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.m_listDevices->setCurrentRow(0);
        dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();
        if (c.refused) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, "Controller(s) set up by VelmarCom is using this port.  Delete Failed");
            EXPECT_EQ(storedNames(), std::vector<std::string>{c.port});
            EXPECT_EQ(dlg.m_listDevices->count(), 1);
        } else {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_TRUE(storedNames().empty());
        }
    }
}

TEST_F(CommandsTest, ControllerKeysOutsideTheTreeAreNotFollowed) {
    addDevice({7, "COM3", 0x3E8, 8});
    const fs::path outside = folder.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "Port Name") << "COM3";
    fs::create_directories(controllers);
    // A key that is a symbolic link to a folder outside Controllers, and a key with no Port Name
    // value, are both counted as zero controllers.
    fs::create_directory_symlink(outside, controllers / "linked");
    fs::create_directories(controllers / "no port name");
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The count is asked of a DeviceTable built directly on the store and localMachine(), without
    // the dialog.
    EXPECT_EQ(DeviceTable(velmarComStore(), localMachine()).CountControllersOnPort("COM3"), 0);
    dlg.m_listDevices->setCurrentRow(0);
    dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();
    EXPECT_TRUE(storedNames().empty());
}

TEST_F(CommandsTest, FailedDeleteIsTold) {
    addDevice({7, "A", 0x340, 8});
    FailingStore store;
    // Only the first delete fails; the store keeps A.
    store.failDeletes = 1;
    CPortConfigDlg dlg(store);
    ASSERT_TRUE(dlg.Create());
    dlg.m_listDevices->setCurrentRow(0);
    dlg.item<QPushButton>(IDC_DELETE_DEVICE)->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("could not be deleted"));
    EXPECT_EQ(storedNames(), std::vector<std::string>{"A"});
}

// --- inspect ---

struct InspectCase {
    DeviceSpec device;
    const char* cardType;
    const char* port;
    const char* memory;
    const char* reset;
    bool memoryEnabled;
    bool resetEnabled;
};

// TQ2 and TQ9 share card code 12. T9's port count 6 shows "TQ9" and T2's 64 shows "TQ2". Only TQ2
// enables the reset row, although TQ9 still shows its reset address 306. Only ARCNET enables the
// memory row. TQ3 and ARCNET show no reset text even when the record holds one. An unknown code 99
// shows no text but enables both rows.
TEST_F(CommandsTest, InspectShowsTheAddressesByCardType) {
    const InspectCase cases[] = {
        {{6, "ARC", 0x2E0, 9, 0xD0000, 2048, 0x123, 1}, "ARCNET", "2E0", "D0000", "", true, false},
        {{7, "T3", 0x348, 8, 0xD0000, 0, 0x123}, "TQ3", "348", "", "", false, false},
        {{12, "T9", 0x300, 6, 0, 0, 0x306, 0}, "TQ9", "300", "", "306", false, false},
        {{12, "T2", 0x280, 64, 0, 0, 0xE0, 1}, "TQ2", "280", "", "E0", false, true},
        {{11, "T7", 0x3F8, 8}, "TQ7", "3F8", "", "", false, false},
        {{99, "Other", 0x300, 8, 0xD0000, 0, 0x306}, "", "", "", "", true, true},
    };
    for (const InspectCase& c : cases) {
        SCOPED_TRACE(c.device.name);
        CInspectDlg dlg(test::makeDevice(c.device));
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.windowTitle(), "Inspect: " + QString::fromLatin1(c.device.name));
        EXPECT_EQ(dlg.m_editCardType->text(), c.cardType);
        EXPECT_EQ(dlg.m_editPortAddress->text(), c.port);
        EXPECT_EQ(dlg.m_editMemoryAddress->text(), c.memory);
        EXPECT_EQ(dlg.m_editResetAddress->text(), c.reset);
        EXPECT_EQ(dlg.m_editMemoryAddress->isEnabled(), c.memoryEnabled);
        EXPECT_EQ(dlg.m_staticMemoryAddress->isEnabled(), c.memoryEnabled);
        EXPECT_EQ(dlg.m_editResetAddress->isEnabled(), c.resetEnabled);
        EXPECT_EQ(dlg.m_staticResetAddress->isEnabled(), c.resetEnabled);
        EXPECT_TRUE(dlg.m_staticPortAddress->isEnabled());
        EXPECT_TRUE(dlg.m_editCardType->isReadOnly());
    }
}

TEST_F(CommandsTest, InspectNeedsASelectionAndChangesNothing) {
    addDevice({7, "A", 0x340, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The dialog is shown so that the synthetic mouse events reach a visible list viewport.
    dlg.show();
    dlg.OnInspect();
    // A double click on the list's empty part, with no line selected; a right double
    // click is no double click.
    QTest::mouseDClick(dlg.m_listDevices->viewport(), Qt::LeftButton, {}, QPoint(20, 150));
    QTest::mouseDClick(dlg.m_listDevices->viewport(), Qt::RightButton, {}, QPoint(20, 150));
    // Two messages: one from the direct OnInspect call and one from the left double click.
    ASSERT_EQ(messages.shown.size(), 2u);
    for (const Message& m : messages.shown) EXPECT_EQ(m.text, "You Must Select a Device");

    const DeviceRecord before = dlg.m_Devices[0];
    QString caption;
    // The hook records the Inspect dialog's caption and closes it with OK, after which the device
    // must be byte-for-byte unchanged.
    whenModalOpens([&caption](QWidget* modal) {
        caption = modal->windowTitle();
        qobject_cast<dlg::TemplateDialog*>(modal)->item<QPushButton>(dlg::IDOK)->click();
    });
    dlg.m_listDevices->setCurrentRow(0);
    dlg.m_btnInspect->click();
    EXPECT_EQ(caption, "Inspect: A");
    EXPECT_EQ(std::memcmp(&dlg.m_Devices[0], &before, sizeof before), 0);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"A"});
}

// --- attribute editing ---

// Types `text` into the next value dialog (in hexadecimal when asked) and presses OK.
void enterValue(const QString& text, bool hex = false) {
    whenModalOpens([text, hex](QWidget* modal) {
        auto* dlg = qobject_cast<CValueDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        // Hexadecimal is chosen before the text is entered.
        if (hex) dlg->item<QRadioButton>(IDC_HEX)->click();
        dlg->item<QLineEdit>(IDC_NEW_VALUE)->setText(text);
        dlg->item<QPushButton>(dlg::IDOK)->click();
    });
}

TEST_F(CommandsTest, EditingRefusesWhatIsNoAttribute) {
    addDevice({6, "ARC", 0x2E0, 9, 0xD0000, 2048});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.m_radioAdvance->click();
    dlg.EditAttribute();  // nothing selected
    selectInTree(dlg, dlg.m_hDeviceItems[0]);
    dlg.EditAttribute();
    selectInTree(dlg, line(dlg, 0, 0));  // "Card Type: Arcnet"
    dlg.EditAttribute();
    selectInTree(dlg, line(dlg, 0, 1));  // "Port Name: ARC"
    dlg.EditAttribute();
    ASSERT_EQ(messages.shown.size(), 4u);
    // The four refusals differ by what is selected: nothing; a device item; then the card-type and
    // port-name lines, which are attributes that cannot be edited.
    EXPECT_EQ(messages.shown[0].text, "Could not get Item!");
    EXPECT_EQ(messages.shown[1].text, "Not an attribute!");
    EXPECT_EQ(messages.shown[2].text, "Cannot modify this attribute!");
    EXPECT_EQ(messages.shown[3].text, "Cannot modify this attribute!");
}

TEST_F(CommandsTest, EditingWritesTheStoreTheTableAndTheLine) {
    addDevice({6, "ARC", 0x2E0, 9, 0xD0000, 2048});
    addDevice({12, "T2", 0x280, 64, 0, 0, 0xE0, 1});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const struct {
        int device;
        int row;
        QString typed;
        bool hex;
        const char* line;
        const char* message;  // a refusal, or null
    } cases[] = {
        {0, 2, "768", false, "Port Address: 0x300", nullptr},
        {0, 2, "3f8", true, "Port Address: 0x3F8", nullptr},
        {0, 2, "0x2F8", true, "Port Address: 0x2F8", nullptr},
        {0, 2, "2F8", true, "Port Address: 0x2F8", "Duplicate address found!  Value not modified!"},
        {0, 2, "640", false, "Port Address: 0x2F8", "Duplicate address found!  Value not modified!"},
        {0, 3, "0", false, "Port Count: 0", nullptr},
        {0, 4, "", true, "Memory Address: 0x0", nullptr},
        {1, 4, "224", false, "Reset Address: 0xE0", "Duplicate address found.  Value not modified!"},
        {1, 4, "-1", false, "Reset Address: 0xFFFFFFFF", nullptr},
        {1, 5, "1234567891", false, "Reset Count: 123456789", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " -> " + c.line);
        messages.shown.clear();
        selectInTree(dlg, line(dlg, c.device, c.row));
        enterValue(c.typed, c.hex);
        dlg.EditAttribute();
        EXPECT_EQ(line(dlg, c.device, c.row)->text(0), c.line);
        // The selection stays on the edited line after the tree is updated.
        EXPECT_TRUE(dlg.m_treeDevices->currentItem() == line(dlg, c.device, c.row));
        if (c.message) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, c.message);
        } else {
            EXPECT_TRUE(messages.shown.empty());
        }
    }
    // The store holds what the lines show.
    DeviceRecord arc, t2;
    ASSERT_EQ(velmarComGetDevice(0, &arc), VELMARCOM_OK);
    ASSERT_EQ(velmarComGetDevice(1, &t2), VELMARCOM_OK);
    EXPECT_EQ(arc.ioPortAddress, 0x2F8);
    EXPECT_EQ(arc.ioPortCount, 0);
    EXPECT_EQ(arc.MemoryAddress, 0);
    EXPECT_EQ(t2.ResetPortAddress, -1);
    EXPECT_EQ(t2.ResetPortCount, 123456789);
    EXPECT_EQ(dlg.m_Devices[0].ioPortAddress, 0x2F8);
}

TEST_F(CommandsTest, DoubleClickInTheTreeEditsAndAFailedSetChangesNothing) {
    addDevice({7, "T3", 0x340, 8});
    FailingStore store;
    CPortConfigDlg dlg(store);
    ASSERT_TRUE(dlg.Create());
    // Showing the dialog and expanding the device item give the port-count line an on-screen
    // rectangle for the double click.
    dlg.show();
    dlg.m_radioAdvance->click();
    dlg.m_hDeviceItems[0]->setExpanded(true);
    QTreeWidgetItem* count = line(dlg, 0, 3);
    dlg.m_treeDevices->setCurrentItem(count);

    // The first set fails, and both the line and the dialog's entry keep the old count of 8.
    store.failSets = 1;
    enterValue("5");
    const QRect where = dlg.m_treeDevices->visualItemRect(count);
    QTest::mouseDClick(dlg.m_treeDevices->viewport(), Qt::LeftButton, {}, where.center());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("could not be stored"));
    EXPECT_EQ(count->text(0), "Port Count: 8");
    EXPECT_EQ(dlg.m_Devices[0].ioPortCount, 8);

    enterValue("5");
    QTest::mouseDClick(dlg.m_treeDevices->viewport(), Qt::LeftButton, {}, where.center());
    EXPECT_EQ(count->text(0), "Port Count: 5");
    // Both double clicks reached the store as a set of field ioPortCount on device 0, including
    // the failed one.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"set 0 ioPortCount", "set 0 ioPortCount"}));
}

}  // namespace
}  // namespace velmar::port
