// The device dialog on a record: its layouts by card type, what OK stores, its refusals,
// and modify mode.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstring>

#include <velmar/devices/address_tables.h>
#include "device_dlg.h"
#include "device_dlg_template.h"
#include "store_fixture.h"

namespace velmar::port {
namespace {

using test::DeviceSpec;
using test::makeDevice;

// A record whose every byte is set, so that a field written by mistake shows.
DeviceRecord presetRecord() {
    // Every byte is 0x5C except CardType, which is 0 so the record names no card type the dialog
    // knows.
    DeviceRecord record;
    std::memset(&record, 0x5C, sizeof record);
    record.CardType = 0;
    return record;
}

// Returns false when no item has that text, leaving the combo box with no current item.
bool select(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    combo->setCurrentIndex(index);
    return index >= 0;
}

class DeviceDlgTest : public testing::Test {
protected:
    velmar::test::RecordingMessages messages;
};

// Each table ends with an entry whose text is null and whose value is 0. The counts here are the
// entries before it.
TEST(AddressTablesTest, TablesEndWithANullEntryAndHoldTheirAddresses) {
    const struct {
        const AddressEntry* table;
        int count;
    } tables[] = {{ArcnetPortAddresses, 8}, {ArcnetMemoryAddresses, 9}, {Tq3PortAddresses, 8},
                  {Tq2PortAddresses, 4},    {Tq2ResetAddresses, 4},     {Tq9PortAddresses, 10},
                  {Tq7PortAddresses, 56}};
    for (const auto& t : tables) {
        int n = 0;
        for (const AddressEntry* e = t.table; e->text != nullptr; ++e, ++n) {
            // Each text begins with its value in upper-case hexadecimal.
            const QString text = QString::fromLatin1(e->text).section(' ', 0, 0);
            EXPECT_EQ(text.toInt(nullptr, 16), e->value) << e->text;
            EXPECT_EQ(text, text.toUpper());
        }
        EXPECT_EQ(n, t.count);
        EXPECT_EQ(t.table[n].value, 0);
    }
    EXPECT_STREQ(Tq7PortAddresses[0].text, "240");
    EXPECT_STREQ(Tq7PortAddresses[55].text, "3F8");
    // TQ7 addresses step by 8 from 0x240; entry 55 is 0x240 + 8 × 55 = 0x3F8.
    for (int i = 0; i < 56; ++i) EXPECT_EQ(Tq7PortAddresses[i].value, 0x240 + 8 * i);
    // The text keeps its leading zero, as in "0E0".
    EXPECT_STREQ(Tq2ResetAddresses[0].text, "0E0");
}

TEST_F(DeviceDlgTest, AddModeShowsTheTemplate) {
    DeviceRecord record = presetRecord();
    CDeviceDlg dlg(&record, 0);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.windowTitle(), "Add Device");
    EXPECT_EQ(dlg.item<QPushButton>(1)->text(), "Add");
    // Add mode shows an empty name and no checked type, and every address row stays disabled and
    // empty until a type is picked.
    EXPECT_TRUE(dlg.item<QLineEdit>(IDC_PORT_NAME)->text().isEmpty());
    for (int radio : {IDC_ARCNET, IDC_TQ3, IDC_TQ2, IDC_TQ9, IDC_TQ7}) {
        EXPECT_FALSE(dlg.item<QRadioButton>(radio)->isChecked());
        EXPECT_TRUE(dlg.GetDlgItem(radio)->isEnabled());
    }
    for (int control : {IDC_PORT_LABEL, IDC_PORT_ADDRESS, IDC_MEMORY_LABEL, IDC_MEMORY_ADDRESS, IDC_RESET_LABEL,
                        IDC_RESET_ADDRESS})
        EXPECT_FALSE(dlg.GetDlgItem(control)->isEnabled()) << control;
    EXPECT_EQ(dlg.item<QComboBox>(IDC_PORT_ADDRESS)->count(), 0);
}

TEST_F(DeviceDlgTest, EachTypeShowsItsRowsAndWorksWithItsCode) {
    const struct {
        int radio;
        int32_t code;
        int ports;
        bool memory;
        bool reset;
        const char* firstPort;
    } cases[] = {
        {IDC_ARCNET, 6, 8, true, false, "260"}, {IDC_TQ3, 7, 8, false, false, "3F8 COM1"},
        {IDC_TQ2, 12, 4, false, true, "100"},   {IDC_TQ9, 18, 10, false, false, "220"},
        {IDC_TQ7, 11, 56, false, false, "240"},
    };
    DeviceRecord record = presetRecord();
    CDeviceDlg dlg(&record, 0);
    ASSERT_TRUE(dlg.Create());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        dlg.item<QRadioButton>(c.radio)->click();
        EXPECT_EQ(record.CardType, c.code);
        auto* ports = dlg.item<QComboBox>(IDC_PORT_ADDRESS);
        EXPECT_TRUE(ports->isEnabled());
        EXPECT_TRUE(dlg.GetDlgItem(IDC_PORT_LABEL)->isEnabled());
        EXPECT_EQ(ports->count(), c.ports);
        EXPECT_EQ(ports->itemText(0), c.firstPort);
        EXPECT_EQ(ports->currentIndex(), -1);
        EXPECT_EQ(dlg.GetDlgItem(IDC_MEMORY_ADDRESS)->isEnabled(), c.memory);
        EXPECT_EQ(dlg.GetDlgItem(IDC_MEMORY_LABEL)->isEnabled(), c.memory);
        EXPECT_EQ(dlg.GetDlgItem(IDC_RESET_ADDRESS)->isEnabled(), c.reset);
        EXPECT_EQ(dlg.GetDlgItem(IDC_RESET_LABEL)->isEnabled(), c.reset);
        // One group: the others are cleared.
        int checked = 0;
        for (int radio : {IDC_ARCNET, IDC_TQ3, IDC_TQ2, IDC_TQ9, IDC_TQ7})
            checked += dlg.item<QRadioButton>(radio)->isChecked() ? 1 : 0;
        EXPECT_EQ(checked, 1);
    }
    // Arcnet, then TQ3: the memory row keeps its entries, disabled.
    dlg.item<QRadioButton>(IDC_ARCNET)->click();
    dlg.item<QRadioButton>(IDC_TQ3)->click();
    EXPECT_EQ(dlg.item<QComboBox>(IDC_MEMORY_ADDRESS)->count(), 9);
    EXPECT_FALSE(dlg.GetDlgItem(IDC_MEMORY_ADDRESS)->isEnabled());
}

struct OkCase {
    const char* name;
    int radio;
    const char* port;
    const char* memory;
    const char* reset;
    // A -1 in stored marks a field that OK must leave untouched.
    DeviceSpec stored;  // the fields OK writes; the others keep the preset bytes
};

TEST_F(DeviceDlgTest, OkStoresWhatTheCardTypeNeeds) {
    const OkCase cases[] = {
        {"TQ9", IDC_TQ9, "2A0", nullptr, nullptr, {12, "TQ9", 0x2A0, 6, -1, -1, 0x2A6, 0}},
        {"ARCNET", IDC_ARCNET, "300", "D4000", nullptr, {6, "ARCNET", 0x300, 9, 0xD4000, 2048, -1, -1}},
        {"TQ3 at 348", IDC_TQ3, "348 COM3 Velmar", nullptr, nullptr, {7, "TQ3 at 348", 0x348, 8, -1, -1, -1, -1}},
        {"TQ3 at 3F8", IDC_TQ3, "3F8 COM1", nullptr, nullptr, {7, "TQ3 at 3F8", 0x3F8, 8, -1, -1, -1, -1}},
        {"TQ2", IDC_TQ2, "280", nullptr, "0E0", {12, "TQ2", 0x280, 64, -1, -1, 0xE0, 1}},
        {"TQ7", IDC_TQ7, "3F8", nullptr, nullptr, {11, "TQ7", 0x3F8, 8, -1, -1, -1, -1}},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord record = presetRecord();
        const DeviceRecord before = record;
        CDeviceDlg dlg(&record, 0);
        ASSERT_TRUE(dlg.Create());
        dlg.item<QLineEdit>(IDC_PORT_NAME)->setText(c.name);
        dlg.item<QRadioButton>(c.radio)->click();
        ASSERT_TRUE(select(dlg.item<QComboBox>(IDC_PORT_ADDRESS), c.port));
        if (c.memory) ASSERT_TRUE(select(dlg.item<QComboBox>(IDC_MEMORY_ADDRESS), c.memory));
        if (c.reset) ASSERT_TRUE(select(dlg.item<QComboBox>(IDC_RESET_ADDRESS), c.reset));
        dlg.item<QPushButton>(1)->click();
        EXPECT_EQ(dlg.result(), dlg::IDOK);
        EXPECT_TRUE(messages.shown.empty());

        const DeviceSpec& s = c.stored;
        EXPECT_EQ(record.CardType, s.cardType);
        EXPECT_STREQ(record.PortName, c.name);
        EXPECT_EQ(record.ioPortAddress, s.port);
        EXPECT_EQ(record.ioPortCount, s.portCount);
        EXPECT_EQ(record.MemoryAddress, s.memory == -1 ? before.MemoryAddress : s.memory);
        EXPECT_EQ(record.MemoryCount, s.memoryCount == -1 ? before.MemoryCount : s.memoryCount);
        EXPECT_EQ(record.ResetPortAddress, s.reset == -1 ? before.ResetPortAddress : s.reset);
        EXPECT_EQ(record.ResetPortCount, s.resetCount == -1 ? before.ResetPortCount : s.resetCount);
        // Bytes behind the name's NUL are left as they were.
        const std::size_t end = std::strlen(c.name) + 1;
        EXPECT_EQ(std::memcmp(record.PortName + end, before.PortName + end, sizeof record.PortName - end), 0);
        // Reserved20 keeps the preset bytes, so OK writes no further than the fields it sets.
        EXPECT_EQ(std::memcmp(record.Reserved20, before.Reserved20, sizeof record.Reserved20), 0);
    }
}

TEST_F(DeviceDlgTest, NameRules) {
    const struct {
        QString typed;
        const char* stored;
    } cases[] = {
        {QString(60, 'N'), "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
        {"   ", "   "},
    };
    for (const auto& c : cases) {
        DeviceRecord record = presetRecord();
        CDeviceDlg dlg(&record, 0);
        ASSERT_TRUE(dlg.Create());
        dlg.item<QLineEdit>(IDC_PORT_NAME)->setText(c.typed);
        dlg.item<QRadioButton>(IDC_TQ3)->click();
        select(dlg.item<QComboBox>(IDC_PORT_ADDRESS), "340 COM4 Velmar");
        dlg.item<QPushButton>(1)->click();
        EXPECT_EQ(dlg.result(), dlg::IDOK);
        EXPECT_STREQ(record.PortName, c.stored);
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DeviceDlgTest, OkIsRefusedWithoutANameOrAChoiceAndChangesNothing) {
    const struct {
        const char* name;
        int radio;  // 0: none
        const char* port;
        const char* memory;
        const char* reset;
        const char* message;
    } cases[] = {
        {"", IDC_TQ3, "3F8 COM1", nullptr, nullptr, "You must specify a port name."},
        {"P", 0, nullptr, nullptr, nullptr, "You must select a device type."},
        {"P", IDC_TQ3, nullptr, nullptr, nullptr, "You must select a port address."},
        {"P", IDC_ARCNET, "300", nullptr, nullptr, "You must select a memory address."},
        {"P", IDC_TQ2, "280", nullptr, nullptr, "You must select a reset port address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        messages.shown.clear();
        DeviceRecord record = presetRecord();
        CDeviceDlg dlg(&record, 0);
        ASSERT_TRUE(dlg.Create());
        dlg.show();
        dlg.item<QLineEdit>(IDC_PORT_NAME)->setText(c.name);
        if (c.radio != 0) dlg.item<QRadioButton>(c.radio)->click();
        // The snapshot is taken after the radio click because the click itself writes CardType;
        // only OK must leave the record untouched.
        const DeviceRecord before = record;
        if (c.port) select(dlg.item<QComboBox>(IDC_PORT_ADDRESS), c.port);
        if (c.memory) select(dlg.item<QComboBox>(IDC_MEMORY_ADDRESS), c.memory);
        if (c.reset) select(dlg.item<QComboBox>(IDC_RESET_ADDRESS), c.reset);
        dlg.item<QPushButton>(1)->click();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
        // A refusal keeps the dialog open for another try.
        EXPECT_TRUE(dlg.isVisible());
    }
}

TEST_F(DeviceDlgTest, ModifyModeShowsTheDevice) {
    const struct {
        const char* what;
        DeviceSpec device;
        int radio;  // 0: none checked
        const char* port;
        const char* memory;
        const char* reset;
    } cases[] = {
        {"ARCNET", {6, "A", 0x2E0, 9, 0xD0000, 2048}, IDC_ARCNET, "2E0", "D0000", ""},
        {"TQ3", {7, "COM3", 0x348, 8}, IDC_TQ3, "348 COM3 Velmar", "", ""},
        {"TQ2 with reset E0", {12, "T2", 0x100, 64, 0, 0, 0xE0, 1}, IDC_TQ2, "100", "", "0E0"},
        {"TQ9", {12, "T9", 0x2A0, 6, 0, 0, 0x2A6, 0}, IDC_TQ9, "2A0", "", ""},
        {"TQ7", {11, "T7", 0x3F0, 8}, IDC_TQ7, "3F0", "", ""},
        {"address in no table", {7, "odd", 0x123, 8}, IDC_TQ3, "", "", ""},
        {"unknown card type", {99, "X", 0x300, 8}, 0, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRecord record = makeDevice(c.device);
        CDeviceDlg dlg(&record, 1);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.windowTitle(), "Modify Device");
        EXPECT_EQ(dlg.item<QPushButton>(1)->text(), "OK");
        EXPECT_FALSE(dlg.GetDlgItem(IDC_PORT_NAME)->isEnabled());
        EXPECT_EQ(dlg.item<QLineEdit>(IDC_PORT_NAME)->text(), c.radio == 0 ? "" : c.device.name);
        for (int radio : {IDC_ARCNET, IDC_TQ3, IDC_TQ2, IDC_TQ9, IDC_TQ7}) {
            EXPECT_FALSE(dlg.GetDlgItem(radio)->isEnabled());
            EXPECT_EQ(dlg.item<QRadioButton>(radio)->isChecked(), radio == c.radio);
        }
        EXPECT_EQ(dlg.item<QComboBox>(IDC_PORT_ADDRESS)->currentText(), c.port);
        EXPECT_EQ(dlg.item<QComboBox>(IDC_MEMORY_ADDRESS)->currentText(), c.memory);
        EXPECT_EQ(dlg.item<QComboBox>(IDC_RESET_ADDRESS)->currentText(), c.reset);
        EXPECT_EQ(record.CardType, c.device.cardType);
    }
}

TEST_F(DeviceDlgTest, EnterOnAFocusedButtonPressesThatButton) {
    DeviceRecord record = presetRecord();
    const DeviceRecord before = record;
    CDeviceDlg dlg(&record, 0);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    dlg.item<QLineEdit>(IDC_PORT_NAME)->setText("P");
    auto* cancel = dlg.item<QPushButton>(dlg::IDCANCEL);
    cancel->setFocus();
    // Return on the focused Cancel button ends the dialog with IDCANCEL rather than pressing Add,
    // and the record keeps every byte.
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), dlg::IDCANCEL);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DeviceDlgTest, ModifyWithoutChangeKeepsTheDevice) {
    const DeviceSpec devices[] = {{12, "T9", 0x2A0, 6, 0, 0, 0x2A6, 0}, {12, "T2", 0x180, 64, 0, 0, 0x3E0, 1},
                                  {6, "A", 0x2E0, 9, 0xD0000, 2048}, {11, "T7", 0x3F0, 8}};
    for (const DeviceSpec& device : devices) {
        SCOPED_TRACE(device.name);
        DeviceRecord record = makeDevice(device);
        const DeviceRecord before = record;
        CDeviceDlg dlg(&record, 1);
        ASSERT_TRUE(dlg.Create());
        dlg.item<QPushButton>(1)->click();
        EXPECT_EQ(dlg.result(), dlg::IDOK);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    }
    // A card type the dialog does not know can only be cancelled.
    DeviceRecord unknown = makeDevice({99, "X", 0x300, 8});
    CDeviceDlg dlg(&unknown, 1);
    ASSERT_TRUE(dlg.Create());
    // The unknown type shows no name, so OK hits the empty-name refusal and the dialog cannot be
    // accepted.
    dlg.item<QPushButton>(1)->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "You must specify a port name.");
}

}  // namespace
}  // namespace velmar::port
