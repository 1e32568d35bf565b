// The Nimbal main window, driven offscreen with the real driver and the simulated brain.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "command_utility_fixture.h"
#include "main_form.h"
#include "recording_driver.h"

namespace velmar::nimbal {
namespace {

class NimbalMainFormTest : public test::CommandUtilityTest {
protected:
    LinkState link{kNimbalCommand};
};

TEST_F(NimbalMainFormTest, StartsWithItsControlsAndNoPortValues) {
    MainForm form(link);
    EXPECT_EQ(form.windowTitle(), "Nimbal I/O User's Utility");
    EXPECT_TRUE(form.menuBar()->actions().isEmpty());
    EXPECT_EQ(form.PosFrame->title(), "Positions");
    EXPECT_EQ(form.SendFrame->title(), "Send Data");
    EXPECT_EQ(form.ReceFrame->title(), "ReceData");
    EXPECT_EQ(form.btnConfigPort->text(), "Configure &Port");
    EXPECT_EQ(form.editPos.size(), 2u);
    EXPECT_EQ(form.editSend.size(), 16u);
    EXPECT_EQ(form.editRece[15]->objectName(), "editRece(15)");
    EXPECT_FALSE(form.btnSend->isEnabled());
    EXPECT_EQ(link.sngTimeOut, 0.0f);
    EXPECT_EQ(link.nRetries, 0);
    EXPECT_EQ(link.nFormat, 0);
    EXPECT_EQ(link.nVerify, 0);
    form.show();
    EXPECT_LE(form.frameGeometry().width(), 1024);
    EXPECT_LE(form.frameGeometry().height(), 768);
}

TEST_F(NimbalMainFormTest, SendsAndShowsTheReceivedValues) {
    startBrain();
    MainForm form(link);
    openCom1(form);
    EXPECT_EQ(link.nFormat, 1);
    EXPECT_EQ(link.nVerify, 5);

    // All boxes at "0": command 0 echoes the send values.
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
    EXPECT_EQ(texts(form.editRece), QStringList(16, " 0"));

    // Write points 0 and 1 (command 1), typed text in a receive box plays no part.
    form.editCommand->setText("1");
    form.editPos[0]->setText("0");
    form.editPos[1]->setText("2");
    form.editSend[0]->setText("-2147483648");
    form.editSend[1]->setText("2147483646.5");
    form.editRece[5]->setText("typed");
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
    EXPECT_EQ(link.SendData[1], 2147483646);
    EXPECT_EQ(form.editRece[0]->text(), "-2147483648");
    EXPECT_EQ(form.editRece[1]->text(), " 2147483646");
    EXPECT_EQ(form.editRece[5]->text(), " 0");
}

TEST_F(NimbalMainFormTest, BrainErrorShowsTheLibrarysTextAndTheLastValues) {
    startBrain({"--brain-error", "-3"});
    MainForm form(link);
    openCom1(form);
    link.ReceData[4] = 7;
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), "-3   Brain error: the command overran the brain's buffer");
    EXPECT_EQ(form.editRece[4]->text(), " 7");
    EXPECT_EQ(form.editRece[3]->text(), " 0");
}

TEST_F(NimbalMainFormTest, SendValueThatDoesNotFitStopsTheSend) {
    RecordingDriver driver;
    MainForm form(link);
    openCom1(form);
    driver.reset(0);
    form.editSend[0]->setText("11");
    form.editSend[1]->setText("2147483647.5");
    form.btnSend->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("Send Data ( 1 )")) << messages.shown[0].text.toStdString();
    EXPECT_EQ(driver.calls(), "");
    EXPECT_EQ(link.SendData[0], 11);
}

TEST_F(NimbalMainFormTest, ExitAndCloseBothCloseThePort) {
    const struct {
        const char* what;
        bool open;
        bool exit;
    } cases[] = {{"exit without a port", false, true}, {"exit with a port", true, true},
                 {"close without a port", false, false}, {"close with a port", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDriver driver;
        LinkState fresh(kNimbalCommand);
        MainForm form(fresh);
        int ended = 0;
        form.endProgram = [&ended] { ++ended; };
        form.show();
        if (c.open) openCom1(form);
        driver.reset(0);
        if (c.exit)
            form.btnExit->click();
        else
            form.close();
        EXPECT_EQ(driver.calls(), QStringLiteral("close %1\n").arg(fresh.hPort));
        EXPECT_EQ(fresh.hPort != 0, c.open);
        EXPECT_EQ(ended, c.exit ? 1 : 0);
    }
}

TEST_F(NimbalMainFormTest, ClearResetsTheBoxesOnly) {
    startBrain();
    MainForm form(link);
    openCom1(form);
    form.editSend[3]->setText("9");
    form.btnSend->click();
    form.btnClear->click();
    EXPECT_EQ(texts(form.editSend), QStringList(16, "0"));
    EXPECT_EQ(texts(form.editRece), QStringList(16, "0"));
    EXPECT_EQ(texts(form.editPos), QStringList(2, "0"));
    EXPECT_EQ(form.editAddress->text(), "0");
    EXPECT_EQ(form.ErrorLbl->text(), "None");
    EXPECT_TRUE(form.btnSend->isEnabled());
    EXPECT_EQ(link.SendData[3], 9);
}

}  // namespace
}  // namespace velmar::nimbal
