// Add Device and Modify Device in the main dialog, over a real store, with the device
// dialog filled in as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "device_dlg.h"
#include "device_dlg_template.h"
#include "port_config_dlg.h"
#include "store_fixture.h"
#include "when_modal_opens.h"

namespace velmar::port {
namespace {

using test::DeviceSpec;
using test::FailingStore;
using test::storedNames;
using velmar::test::whenModalOpens;

// What a user enters in the device dialog; empty texts are left alone.
struct Entry {
    const char* name = "";  // a plain pointer: GCC 12 at -O3 misreads a string in these tables
    // A card-type radio button's control number; 0 leaves every radio button alone.
    int radio = 0;
    // A null text leaves that combo box untouched. A text is matched with findText, so it must
    // equal an item's full text, such as "348 COM3 Velmar" rather than "348".
    const char* port = nullptr;
    const char* memory = nullptr;
    const char* reset = nullptr;
    bool cancel = false;
};

// Fills in the next device dialog and presses its OK (or Cancel) button.
void enterInDeviceDialog(const Entry& entry, bool* opened = nullptr) {
    // The lambda captures entry and opened by copy because it runs only when the next modal dialog
    // opens, after this function has returned to the caller that then clicks Add or Modify.
    whenModalOpens([entry, opened](QWidget* modal) {
        auto* dlg = qobject_cast<CDeviceDlg*>(modal);
        // On failure ASSERT_NE returns from the lambda alone, so no field is filled and no button
        // is pressed.
        ASSERT_NE(dlg, nullptr);
        if (opened != nullptr) *opened = true;
        // An empty name keeps whatever the dialog put in the field; in modify mode that is the
        // device's own name.
        if (*entry.name != '\0') dlg->item<QLineEdit>(IDC_PORT_NAME)->setText(QString::fromLatin1(entry.name));
        if (entry.radio != 0) dlg->item<QRadioButton>(entry.radio)->click();
        const auto pick = [dlg](int combo, const char* text) {
            if (text == nullptr) return;
            auto* box = dlg->item<QComboBox>(combo);
            // findText gives -1 when no item matches, and setCurrentIndex(-1) clears the choice,
            // so the assertion below reports the unmatched text.
            box->setCurrentIndex(box->findText(text));
            ASSERT_GE(box->currentIndex(), 0) << text;
        };
        pick(IDC_PORT_ADDRESS, entry.port);
        pick(IDC_MEMORY_ADDRESS, entry.memory);
        pick(IDC_RESET_ADDRESS, entry.reset);
        dlg->item<QPushButton>(entry.cancel ? dlg::IDCANCEL : dlg::IDOK)->click();
    });
}

class AddModifyTest : public test::StoreFixture {
protected:
    // Returns the text of each child of device's top-level item in m_hDeviceItems, one attribute
    // line each, in tree order.
    QStringList treeLines(const CPortConfigDlg& dlg, int device) {
        QStringList lines;
        const QTreeWidgetItem* root = dlg.m_hDeviceItems[device];
        for (int i = 0; i < root->childCount(); ++i) lines << root->child(i)->text(0);
        return lines;
    }
};

// Each card type fills in its own counts and extra addresses. ARCNET gets port count 9 and memory
// count 2048. TQ3 and TQ7 get 8 ports. TQ2 gets 64 ports and reset count 1. TQ9 at 0x2A0 gets 6
// ports, reset 0x2A6 (0x2A0 + 6) and reset count 0, and shows the same "TQ2 / TQ9" card-type line
// as TQ2.
TEST_F(AddModifyTest, AddsOneDeviceOfEachCardType) {
    const struct {
        Entry entry;
        QStringList lines;
    } cases[] = {
        {{"ARC", IDC_ARCNET, "2E0", "D0000"},
         {"Card Type: Arcnet", "Port Name: ARC", "Port Address: 0x2E0", "Port Count: 9", "Memory Address: 0xD0000",
          "Memory Count: 2048"}},
        {{"348 COM3 Velmar", IDC_TQ3, "348 COM3 Velmar"},
         {"Card Type: TQ 3", "Port Name: 348 COM3 Velmar", "Port Address: 0x348", "Port Count: 8"}},
        {{"TQ2", IDC_TQ2, "280", nullptr, "0E0"},
         {"Card Type: TQ2 / TQ9", "Port Name: TQ2", "Port Address: 0x280", "Port Count: 64", "Reset Address: 0xE0",
          "Reset Count: 1"}},
        {{"TQ9", IDC_TQ9, "2A0"},
         {"Card Type: TQ2 / TQ9", "Port Name: TQ9", "Port Address: 0x2A0", "Port Count: 6", "Reset Address: 0x2A6",
          "Reset Count: 0"}},
        {{"TQ7", IDC_TQ7, "3F8"}, {"Card Type: TQ 7", "Port Name: TQ7", "Port Address: 0x3F8", "Port Count: 8"}},
    };
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        // A row is selected before each add so the checks below prove that an add clears the
        // selection and disables Modify and Inspect.
        dlg.m_listDevices->setCurrentRow(0);
        enterInDeviceDialog(c.entry);
        dlg.m_btnAdd->click();
        // The new device is expected as the last entry, at m_nDeviceCount - 1.
        const int index = dlg.m_nDeviceCount - 1;
        EXPECT_EQ(treeLines(dlg, index), c.lines);
        EXPECT_EQ(dlg.m_listDevices->item(index)->text(), QString::fromLatin1(c.entry.name));
        EXPECT_FALSE(dlg.m_btnModify->isEnabled());
        EXPECT_FALSE(dlg.m_btnInspect->isEnabled());
        EXPECT_EQ(dlg.m_listDevices->currentRow(), -1);
    }
    // The store keeps the devices in the order they were added.
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"ARC", "348 COM3 Velmar", "TQ2", "TQ9", "TQ7"}));
    EXPECT_TRUE(messages.shown.empty());
}

struct DuplicateCase {
    const char* what;
    Entry entry;
    bool accepted;
};

// The duplicate check compares names case-sensitively, so "MAIN" passes beside "Main". It also
// compares a new TQ2's reset address with every stored reset field, even the one an ARCNET record
// carries unused. A new TQ3's reset field of 0 is not a clash with T2's reset of 0.
TEST_F(AddModifyTest, AddRefusesDuplicates) {
    const DuplicateCase cases[] = {
        {"same name", {"Main", IDC_TQ3, "340 COM4 Velmar"}, false},
        {"name in other case", {"MAIN", IDC_TQ3, "340 COM4 Velmar"}, true},
        {"same port address", {"Other", IDC_TQ7, "2E8"}, false},
        {"TQ2 reset equal to an ARCNET's reset field", {"New TQ2", IDC_TQ2, "100", nullptr, "3E0"}, false},
        {"TQ3 whose reset field equals another's", {"New TQ3", IDC_TQ3, "3F8 COM1"}, true},
    };
    for (const DuplicateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store for each case keeps an accepted device from one case out of the next.
        freshStore();
        messages.shown.clear();
        addDevice({7, "Main", 0x2E8, 8});
        addDevice({6, "Arc", 0x300, 9, 0xD0000, 2048, 0x3E0, 0});  // a reset field an ARCNET does not use
        addDevice({12, "T2", 0x180, 64, 0, 0, 0, 1});              // reset 0, as a new TQ3's field is
        CPortConfigDlg dlg;
        ASSERT_TRUE(dlg.Create());
        enterInDeviceDialog(c.entry);
        dlg.m_btnAdd->click();
        if (c.accepted) {
            EXPECT_TRUE(messages.shown.empty());
            // Four devices: the three preset ones and the accepted new one.
            EXPECT_EQ(storedNames().size(), 4u);
            EXPECT_EQ(dlg.m_nDeviceCount, 4);
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, "Duplicate Address or Name found!  Device not added.");
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::None);
            EXPECT_EQ(storedNames(), (std::vector<std::string>{"Main", "Arc", "T2"}));
            EXPECT_EQ(dlg.m_nDeviceCount, 3);
        }
    }
}

TEST_F(AddModifyTest, EleventhDeviceIsRefusedBeforeTheDialogOpens) {
    // Ten devices, COM0 to COM9, at 0x200, 0x208 … 0x248. Names and addresses are all distinct, so
    // only the count can stop the next add.
    for (int i = 0; i < 10; ++i) addDevice({7, ("COM" + std::to_string(i)).c_str(), 0x200 + 8 * i, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The hook checks that the refusal is shown while no modal dialog is open, i.e. before the
    // device dialog. No enterInDeviceDialog is queued, so an opened dialog would not be answered.
    messages.onShow = [](const Message&) { EXPECT_EQ(QApplication::activeModalWidget(), nullptr); };
    dlg.m_btnAdd->click();
    // The hook is cleared so that later messages in this fixture are not checked against it.
    messages.onShow = nullptr;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("at most 10 devices"));
    EXPECT_EQ(storedNames().size(), 10u);
}

TEST_F(AddModifyTest, NewDeviceStartsFromAClearEntry) {
    addDevice({6, "Arc", 0x300, 9, 0xD0000, 2048, 0x2E0, 3});
    addDevice({7, "Gone", 0x348, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The device is deleted through the store API behind the dialog's back, and OnRefresh reloads
    // the dialog's entries from the store.
    ASSERT_EQ(velmarComDeleteDevice(1), VELMARCOM_OK);
    dlg.OnRefresh();
    // Entry 1 still holds the deleted device's record; the new TQ7 must not take its bytes.
    enterInDeviceDialog({"T7", IDC_TQ7, "250"});
    dlg.m_btnAdd->click();
    DeviceRecord added;
    ASSERT_EQ(velmarComGetDevice(1, &added), VELMARCOM_OK);
    // The stale entry was the ARCNET's and held memory 0xD0000 and reset 0x2E0. Zeros here show
    // that the new record was not built on those bytes.
    EXPECT_EQ(added.MemoryAddress, 0);
    EXPECT_EQ(added.ResetPortAddress, 0);
    // 11 is the TQ7 code the device dialog writes.
    EXPECT_EQ(added.CardType, 11);
    EXPECT_STREQ(added.PortName, "T7");
    // "Gone" had 'e' at index 3. A NUL there shows that the name bytes after "T7" and its
    // terminator were cleared too.
    EXPECT_EQ(added.PortName[3], '\0');
}

// An empty Entry presses OK with nothing changed. The modify still takes T9 out of index 1 and
// appends it, so the order becomes A, C, T9 with its fields unchanged.
TEST_F(AddModifyTest, ModifyWithoutAChangeMovesTheDeviceToTheEnd) {
    addDevice({7, "A", 0x340, 8});
    addDevice({12, "T9", 0x2A0, 6, 0, 0, 0x2A6, 0});
    addDevice({7, "C", 0x348, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.m_listDevices->setCurrentRow(1);
    ASSERT_TRUE(dlg.m_btnModify->isEnabled());
    enterInDeviceDialog({});
    dlg.m_btnModify->click();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "C", "T9"}));
    DeviceRecord t9;
    ASSERT_EQ(velmarComGetDevice(2, &t9), VELMARCOM_OK);
    EXPECT_EQ(t9.CardType, 12);
    EXPECT_EQ(t9.ioPortCount, 6);
    EXPECT_EQ(t9.ResetPortAddress, 0x2A6);
    // After a modify, nothing is selected and Modify is disabled again.
    EXPECT_FALSE(dlg.m_btnModify->isEnabled());
    EXPECT_EQ(dlg.m_listDevices->currentRow(), -1);
}

// Moving B to 0x340, A's port address, is refused. The byte comparison shows that the dialog's
// entry is restored exactly, not just its address.
TEST_F(AddModifyTest, ModifyToAnotherDevicesAddressIsRefusedAndTheEntryRestored) {
    addDevice({7, "A", 0x340, 8});
    addDevice({7, "B", 0x348, 8});
    CPortConfigDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const DeviceRecord before = dlg.m_Devices[1];
    dlg.m_listDevices->setCurrentRow(1);
    enterInDeviceDialog({"", 0, "340 COM4 Velmar"});
    dlg.m_btnModify->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Duplicate Address or Name found!  Device not modified.");
    EXPECT_EQ(std::memcmp(&dlg.m_Devices[1], &before, sizeof before), 0);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B"}));

    // Cancel changes nothing either.
    enterInDeviceDialog({"", 0, "2E8 COM4", nullptr, nullptr, true});
    // Cancel in the device dialog adds no message, so the count stays at the single refusal from
    // above.
    dlg.m_btnModify->click();
    EXPECT_EQ(std::memcmp(&dlg.m_Devices[1], &before, sizeof before), 0);
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(AddModifyTest, StoreFailuresAreToldAndLoseNothing) {
    addDevice({7, "A", 0x340, 8});
    addDevice({7, "B", 0x348, 8});
    // FailingStore wraps the real store: a failX counter makes that many next calls of kind X fail
    // with a disk-full text, and calls records each replace or set it receives.
    FailingStore store;
    CPortConfigDlg dlg(store);
    ASSERT_TRUE(dlg.Create());

    // A failed add: the store holds what it held.
    store.failAdds = 1;
    enterInDeviceDialog({"C", IDC_TQ3, "3F8 COM1"});
    dlg.m_btnAdd->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("could not be added"));
    // The store's own failure text is passed through into the message.
    EXPECT_TRUE(messages.shown[0].text.contains("the disk is full"));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B"}));

    // A modify the store refuses: one change asked for, and the store and the entry keep
    // the device as it was.
    messages.shown.clear();
    store.calls.clear();
    store.failReplaces = 1;
    dlg.m_listDevices->setCurrentRow(0);
    const DeviceRecord before = dlg.m_Devices[0];
    enterInDeviceDialog({"", 0, "2E8 COM4"});
    dlg.m_btnModify->click();
    // A modify reaches the store as a single replace of index 0, not as a delete followed by an
    // add.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"replace 0"}));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("keeps it as it was"));
    EXPECT_TRUE(messages.shown[0].text.contains("the disk is full"));
    EXPECT_EQ(std::memcmp(&dlg.m_Devices[0], &before, sizeof before), 0);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B"}));
    DeviceRecord a;
    ASSERT_EQ(velmarComGetDevice(0, &a), VELMARCOM_OK);
    EXPECT_EQ(a.ioPortAddress, 0x340);

    // The same modify accepted: the device leaves its index and enters as the last.
    messages.shown.clear();
    store.calls.clear();
    dlg.m_listDevices->setCurrentRow(0);
    enterInDeviceDialog({"", 0, "2E8 COM4"});
    dlg.m_btnModify->click();
    // The accepted modify is again one replace call, and the store moves A from index 0 to the
    // end.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"replace 0"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"B", "A"}));
    ASSERT_EQ(velmarComGetDevice(1, &a), VELMARCOM_OK);
    EXPECT_EQ(a.ioPortAddress, 0x2E8);
}

}  // namespace
}  // namespace velmar::port
