// The port settings form, both variants, driving the real form over a recording driver.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "combo_list.h"
#include "port_config_form.h"
#include "recording_driver.h"
#include "recording_messages.h"
#include "temp_folder.h"
#include "when_modal_opens.h"

namespace velmar {
namespace {

// Texts of every item in list order, so a whole list can be compared at once.
QStringList entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// Each item's data as an int; an item without data gives 0 through toInt.
QList<int> itemData(const QComboBox* list) {
    QList<int> values;
    for (int i = 0; i < list->count(); ++i) values << list->itemData(i).toInt();
    return values;
}

// A form of one variant with its link state, shown without a modal loop.
struct FormUnderTest {
    // The link is built from the command shape and the form over it, and the callback counts how
    // often the form enables send. For Tavix, time-out 1.0, 1 retry, format 11 and verify 4 are
    // set before loading, which is why its opens end "1 1 11 4". show() avoids a modal loop, so a
    // click returns at once.
    explicit FormUnderTest(const PortConfigVariant& variant, const CommandShape& shape)
        : link(shape), form(link, variant, [this] { ++sendEnabled; }) {
        if (&variant == &kTavixPortConfig) {
            link.sngTimeOut = 1.0f;
            link.nRetries = 1;
            link.nFormat = 11;
            link.nVerify = 4;
        }
        form.ensureLoaded();
        form.show();
    }
    // The form takes `link` in its constructor. Members are built in declaration order, so `link`
    // and `sendEnabled` must stay declared before `form`.
    LinkState link;
    int sendEnabled = 0;
    PortConfigForm form;
};

// In these tests, reset sets the status the recording driver's opens return, calls() gives its
// calls one per line, and `messages` collects every message shown.
class PortConfigFormTest : public testing::Test {
protected:
    RecordingDriver driver;
    test::RecordingMessages messages;
};

// Item data holds the I/O addresses in decimal: 340 hex is 832 and 3F8 hex is 1016. Tavix has a
// title with a leading blank, no ASCII/Binary or verification lists, and 11 bauds with its default
// of 19200. Nimbal selects Binary (data 1) and CRC16 (data 5), and offers 9 bauds ending at 115200
// and six COM ports.
TEST_F(PortConfigFormTest, FirstShowingOfEachVariant) {
    const QStringList bauds11{"  300", "  600", " 1200", " 2400", " 4800", " 9600", "19200", "38400", "57600", "76800", "115200"};
    const QStringList ioPorts{"3F8 (COM1)", "2F8 (COM2)", "348 (COM3 Velmar)", "340 (COM4 Velmar)",
                              "248 (COM5 Velmar)", "240 (COM6 Velmar)", "3E8 (COM3)", "2E8 (COM4)"};
    {
        FormUnderTest t(kTavixPortConfig, kTavixCommand);
        PortConfigForm& f = t.form;
        EXPECT_EQ(f.windowTitle(), " Communication Port Properties");
        EXPECT_EQ(entries(f.PortType), (QStringList{"TQ3 Port", "RS232 Port"}));
        EXPECT_EQ(itemData(f.PortType), (QList<int>{7, 9}));
        EXPECT_EQ(f.PortType->currentIndex(), 0);
        EXPECT_EQ(f.nPortType, 7);
        EXPECT_EQ(f.AsciiBinary, nullptr);
        EXPECT_EQ(f.DVF, nullptr);
        EXPECT_EQ(entries(f.Tq3IoPort), ioPorts);
        EXPECT_EQ(itemData(f.Tq3IoPort), (QList<int>{1016, 760, 840, 832, 584, 576, 1000, 744}));
        EXPECT_EQ(f.Tq3IoPort->currentText(), "340 (COM4 Velmar)");
        EXPECT_EQ(entries(f.Tq3Baud), bauds11);
        EXPECT_EQ(f.Tq3Baud->currentText(), "19200");
        EXPECT_EQ(entries(f.WinApiBaud), bauds11);
        EXPECT_EQ(f.WinApiBaud->currentText(), "19200");
        EXPECT_EQ(entries(f.WinApiPort), (QStringList{"COM1", "COM2", "COM3", "COM4"}));
        EXPECT_EQ(f.WinApiPort->currentIndex(), 0);
        EXPECT_FALSE(f.TQ3Frame->isHidden());
        EXPECT_TRUE(f.Rs232Frame->isHidden());
        EXPECT_EQ(f.editRetry->text(), "1");
        EXPECT_EQ(f.editTimeOut->text(), "1.0");
        // With no close button, only the form's buttons or Escape close it.
        EXPECT_FALSE(f.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_NE(f.findChild<QLabel*>(), nullptr);
    }
    {
        FormUnderTest t(kNimbalPortConfig, kNimbalCommand);
        PortConfigForm& f = t.form;
        EXPECT_EQ(f.windowTitle(), "Communication Port Properties");
        EXPECT_EQ(entries(f.AsciiBinary), (QStringList{"ASCII ", "Binary (Fast)"}));
        EXPECT_EQ(itemData(f.AsciiBinary), (QList<int>{10, 1}));
        EXPECT_EQ(f.AsciiBinary->currentIndex(), 1);
        EXPECT_EQ(entries(f.DVF), (QStringList{"CRC16", "CheckSum 256"}));
        EXPECT_EQ(itemData(f.DVF), (QList<int>{5, 4}));
        EXPECT_EQ(f.DVF->currentIndex(), 0);
        EXPECT_EQ(f.lblDVF->text(), "Data Verification:");
        EXPECT_EQ(entries(f.WinApiBaud),
                  (QStringList{"  300", "  600", " 1200", " 2400", " 4800", " 9600", "19200", "38400", "115200"}));
        EXPECT_EQ(f.WinApiBaud->currentText(), "115200");
        EXPECT_EQ(entries(f.WinApiPort), (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}));
        EXPECT_EQ(f.Tq3Baud->currentText(), "19200");
    }
}

// Each case starts with close 0, as no port is open yet. The open then uses address 832 or COM1,
// the variant's baud, time-out 1 and 1 retry. The last two numbers are Tavix's preset 11 and 4, or
// Nimbal's 1 and 5 from the data of Binary and CRC16.
TEST_F(PortConfigFormTest, OkWithTheDefaultsOpensAndEnablesSend) {
    const struct {
        const char* variant;
        const PortConfigVariant& config;
        CommandShape shape;
        bool rs232;
        const char* open;
    } cases[] = {
        {"Tavix TQ3", kTavixPortConfig, kTavixCommand, false, "openTQ3 832 19200 1 1 11 4"},
        {"Nimbal TQ3", kNimbalPortConfig, kNimbalCommand, false, "openTQ3 832 19200 1 1 1 5"},
        {"Tavix RS232", kTavixPortConfig, kTavixCommand, true, "openWinApi 1 19200 1 1 11 4"},
        {"Nimbal RS232", kNimbalPortConfig, kNimbalCommand, true, "openWinApi 1 115200 1 1 1 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // Clears the previous case's calls and makes this case's open succeed.
        driver.reset(0);
        FormUnderTest t(c.config, c.shape);
        if (c.rs232) t.form.PortType->setCurrentIndex(1);
        EXPECT_EQ(t.form.TQ3Frame->isHidden(), c.rs232);
        EXPECT_EQ(t.form.Rs232Frame->isHidden(), !c.rs232);
        t.form.btnPortOk->click();
        // The recorded calls hold only the initial close and then this case's open line.
        EXPECT_EQ(driver.calls(), QStringLiteral("close 0\n%1\n").arg(c.open));
        EXPECT_EQ(t.link.nStatus, 0);
        EXPECT_NE(t.link.hPort, 0);
        EXPECT_EQ(t.sendEnabled, 1);
        EXPECT_TRUE(t.form.isHidden());
        EXPECT_TRUE(messages.shown.empty());
    }
}

// For Tavix the title is empty, so the message takes the application name. The status is written
// as showNumber writes it: 3 becomes " 3", hence two spaces after "#". The form stays open, send
// is not enabled, and the status is kept in the link.
TEST_F(PortConfigFormTest, FailedOpenSaysSoAndStays) {
    QCoreApplication::setApplicationName("tavixuser");
    const struct {
        const PortConfigVariant& config;
        CommandShape shape;
        int16_t status;
        const char* text;
        const char* title;
    } cases[] = {
        {kTavixPortConfig, kTavixCommand, -5, "Error Opening Port.  Error # -5", "tavixuser"},
        {kTavixPortConfig, kTavixCommand, 3, "Error Opening Port.  Error #  3", "tavixuser"},
        {kNimbalPortConfig, kNimbalCommand, -27, "Could not open port.  Error # -27", "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver.reset(c.status);
        messages.shown.clear();
        FormUnderTest t(c.config, c.shape);
        t.form.btnPortOk->click();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.text);
        EXPECT_EQ(messages.shown[0].title, c.title);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::None);
        EXPECT_EQ(t.link.nStatus, c.status);
        EXPECT_EQ(t.sendEnabled, 0);
        EXPECT_FALSE(t.form.isHidden());
        // nIoPort is 832 even though the open failed, so the port fields are stored before the
        // open.
        EXPECT_EQ(t.link.nIoPort, 832);  // the port fields hold the new values
    }
}

// Typing into the editable port-type list leaves no item selected, so its data is 0. The OK then
// makes only the close and no open, sets status -999, and reports it like any failed open.
TEST_F(PortConfigFormTest, TypedPortTypeMakesNoOpen) {
    FormUnderTest t(kTavixPortConfig, kTavixCommand);
    QTest::keyClicks(t.form.PortType->lineEdit(), "x");
    EXPECT_EQ(t.form.PortType->currentIndex(), -1);
    EXPECT_EQ(ComboItemData(t.form.PortType), 0);
    // The frame stays as it was: an unselected list changes nothing.
    EXPECT_FALSE(t.form.TQ3Frame->isHidden());
    t.form.btnPortOk->click();
    EXPECT_EQ(driver.calls(), "close 0\n");
    EXPECT_EQ(t.link.nStatus, -999);
    EXPECT_EQ(t.form.nPortType, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Error Opening Port.  Error # -999");
}

// Text that matches an entry but is typed still leaves the index at -1, so baud 0 is passed and
// the driver decides.
TEST_F(PortConfigFormTest, TypedBaudPassesZeroForTheDriverToJudge) {
    FormUnderTest t(kNimbalPortConfig, kNimbalCommand);
    t.form.Tq3Baud->lineEdit()->selectAll();
    QTest::keyClicks(t.form.Tq3Baud->lineEdit(), "19200");
    EXPECT_EQ(t.form.Tq3Baud->currentIndex(), -1);
    t.form.btnPortOk->click();
    EXPECT_EQ(driver.calls(), "close 0\nopenTQ3 832 0 1 1 1 5\n");
}

// The second OK closes the handle the first one opened before opening again, and send is enabled
// twice.
TEST_F(PortConfigFormTest, TwoOksCloseTheFirstPort) {
    FormUnderTest t(kTavixPortConfig, kTavixCommand);
    t.form.btnPortOk->click();
    const int32_t first = t.link.hPort;
    t.form.show();
    t.form.btnPortOk->click();
    // The expected calls are the first close and open, then the close of the first handle, then a
    // second identical open.
    EXPECT_EQ(driver.calls(), QStringLiteral("close 0\nopenTQ3 832 19200 1 1 11 4\nclose %1\nopenTQ3 832 19200 1 1 11 4\n")
                                  .arg(first));
    EXPECT_NE(t.link.hPort, first);
    EXPECT_EQ(t.sendEnabled, 2);
}

// Cancel makes no driver calls and leaves the link as it was. The widgets keep the user's changes,
// and ensureLoaded does not reload them, so the next showing presents them, with the RS232 frame
// shown.
TEST_F(PortConfigFormTest, CancelKeepsTheLinkAndTheChoices) {
    FormUnderTest t(kNimbalPortConfig, kNimbalCommand);
    t.form.btnPortOk->click();
    const LinkState before = t.link;
    driver.reset(0);
    t.form.show();
    t.form.PortType->setCurrentIndex(1);
    t.form.WinApiPort->setCurrentIndex(3);
    t.form.editRetry->setText("5");
    t.form.btnPortCancel->click();
    EXPECT_TRUE(t.form.isHidden());
    EXPECT_EQ(driver.calls(), "");
    EXPECT_EQ(t.link.hPort, before.hPort);
    EXPECT_EQ(t.link.nRetries, before.nRetries);
    EXPECT_EQ(t.link.nComPort, before.nComPort);
    // Escape is Cancel too.
    t.form.show();
    QTest::keyClick(&t.form, Qt::Key_Escape);
    EXPECT_TRUE(t.form.isHidden());
    // The next showing presents the changed lists; a load does not run again.
    t.form.ensureLoaded();
    EXPECT_EQ(t.form.PortType->currentIndex(), 1);
    EXPECT_EQ(t.form.WinApiPort->currentText(), "COM4");
    EXPECT_EQ(t.form.editRetry->text(), "5");
    EXPECT_FALSE(t.form.Rs232Frame->isHidden());
}

// Both texts go through readNumber, and the open takes the time-out before the retries. So "1 5"
// becomes time-out 15 with 7 retries, "x" or an empty text gives 0, and "&H10" gives 16.
TEST_F(PortConfigFormTest, RetryAndTimeOutTexts) {
    const struct {
        const char* retry;
        const char* timeOut;
        const char* open;
    } cases[] = {
        {"x", "1.0", "openTQ3 832 19200 1 0 11 4"},
        {"", "", "openTQ3 832 19200 0 0 11 4"},
        {"7", "1 5", "openTQ3 832 19200 15 7 11 4"},
        {"0", ".5", "openTQ3 832 19200 0.5 0 11 4"},
        {"3", "-2", "openTQ3 832 19200 -2 3 11 4"},
        {"9", "&H10", "openTQ3 832 19200 16 9 11 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        driver.reset(0);
        FormUnderTest t(kTavixPortConfig, kTavixCommand);
        t.form.editRetry->setText(c.retry);
        t.form.editTimeOut->setText(c.timeOut);
        t.form.btnPortOk->click();
        EXPECT_EQ(driver.calls(), QStringLiteral("close 0\n%1\n").arg(c.open));
    }
}

// A time-out too large for a float is refused before the close. There are no driver calls, the
// handle, status and time-out keep their values, and the message quotes the text.
TEST_F(PortConfigFormTest, TimeOutBeyondAFloatIsRefusedBeforeAnythingChanges) {
    FormUnderTest t(kTavixPortConfig, kTavixCommand);
    t.form.btnPortOk->click();
    const int32_t open = t.link.hPort;
    driver.reset(0);
    t.form.show();
    t.form.editTimeOut->setText("9E99");
    t.form.btnPortOk->click();
    EXPECT_EQ(driver.calls(), "");
    EXPECT_EQ(t.link.hPort, open);
    EXPECT_EQ(t.link.nStatus, 0);
    EXPECT_EQ(t.link.sngTimeOut, 1.0f);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("time-out \"9E99\"")) << messages.shown[0].text.toStdString();
    EXPECT_FALSE(t.form.isHidden());
}

// Keystrokes are cut short (12.345 stops at 12.3, 42 at 4). Text set by the program is taken
// whole, and backspace still edits it.
TEST_F(PortConfigFormTest, TypingLimitsHoldTheUserButNotTheProgram) {
    FormUnderTest t(kTavixPortConfig, kTavixCommand);
    t.form.editTimeOut->clear();
    QTest::keyClicks(t.form.editTimeOut, "12.345");
    EXPECT_EQ(t.form.editTimeOut->text(), "12.3");
    t.form.editRetry->clear();
    QTest::keyClicks(t.form.editRetry, "42");
    EXPECT_EQ(t.form.editRetry->text(), "4");
    t.form.editTimeOut->setText("0.25000");
    EXPECT_EQ(t.form.editTimeOut->text(), "0.25000");
    QTest::keyClick(t.form.editTimeOut, Qt::Key_Backspace);
    EXPECT_EQ(t.form.editTimeOut->text(), "0.2500");
}

// Each COM entry and TQ3 address tells, as its tooltip, the device it reaches and why.
TEST_F(PortConfigFormTest, EntriesTellTheDeviceTheyReach) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "velmar");
    const std::string portsFile = (folder.path() / "velmar" / "ports.conf").string();
    std::ofstream(portsFile) << "# adapters\nCOM2 = /dev/velmar-test-absent\nTQ3 340 = " << folder.path().string() << "\n";
    test::ScopedEnv config("XDG_CONFIG_HOME", folder.path().string());
    test::ScopedEnv com1("VELMAR_COM1", folder.path().string());
    test::ScopedEnv com2("VELMAR_COM2", std::nullopt);
    test::ScopedEnv com3("VELMAR_COM3", std::nullopt);
    test::ScopedEnv io340("VELMAR_IO_340", std::nullopt);
    // The tooltips' device information comes from the real driver.
    velmarNrdLibrary().setSearchFolders({VELMAR_BIN_DIR});  // the driver itself says

    LinkState link(kTavixCommand);
    PortConfigForm form(link, kTavixPortConfig, [] {});
    QString com1Tip, com2Tip, com3Tip, io340Tip;
    // The tooltips are read while the modal loop runs, and Cancel ends it, so showModal returns.
    test::whenModalOpens([&](QWidget*) {
        com1Tip = form.WinApiPort->itemData(0, Qt::ToolTipRole).toString();
        com2Tip = form.WinApiPort->itemData(1, Qt::ToolTipRole).toString();
        com3Tip = form.WinApiPort->itemData(2, Qt::ToolTipRole).toString();
        io340Tip = form.Tq3IoPort->itemData(form.Tq3IoPort->findData(0x340), Qt::ToolTipRole).toString();
        form.btnPortCancel->click();
    });
    form.showModal();
    const QString folderPath = QString::fromStdString(folder.path().string());
    EXPECT_EQ(com1Tip, "COM1: " + folderPath + ", set by the variable VELMAR_COM1; the device exists");
    EXPECT_EQ(com2Tip, "COM2: /dev/velmar-test-absent, from " + QString::fromStdString(portsFile) +
                           " line 2; no such device on this computer");
    EXPECT_TRUE(com3Tip.startsWith("COM3: /dev/ttyS2, the default")) << com3Tip.toStdString();
    EXPECT_EQ(io340Tip, "TQ3 340: " + folderPath + ", from " + QString::fromStdString(portsFile) +
                            " line 3; the device exists");
    // The entries themselves are as they were.
    EXPECT_EQ(entries(form.WinApiPort), (QStringList{"COM1", "COM2", "COM3", "COM4"}));
    EXPECT_EQ(itemData(form.WinApiPort), (QList<int>{1, 2, 3, 4}));

    // A ports file that cannot be read says so, with its line.
    std::ofstream(portsFile) << "COM9 /dev/x\n";
    // The file is read again at this showing. Its line has no "=", so COM3's tooltip reports the
    // file's fault with the line number instead of the default.
    test::whenModalOpens([&](QWidget*) {
        com3Tip = form.WinApiPort->itemData(2, Qt::ToolTipRole).toString();
        form.btnPortCancel->click();
    });
    form.showModal();
    EXPECT_EQ(com3Tip, "COM3: the ports file cannot be read: " + QString::fromStdString(portsFile) +
                           " line 1: expected NAME = DEVICE, as in COM1 = /dev/ttyUSB0");
}

}  // namespace
}  // namespace velmar
