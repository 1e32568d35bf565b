// The Tavix main window, driven offscreen with the real driver and the simulated brain.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "command_utility_fixture.h"
#include "help_form.h"
#include "main_form.h"
#include "number_text.h"
#include "recording_driver.h"
#include "when_modal_opens.h"

namespace velmar::tavix {
namespace {

using test::whenModalOpens;

class TavixMainFormTest : public test::CommandUtilityTest {
protected:
    LinkState link{kTavixCommand};
};

TEST_F(TavixMainFormTest, StartsWithItsControlsAndPortDefaults) {
    MainForm form(link);
    EXPECT_EQ(form.objectName(), "MainForm");
    EXPECT_EQ(form.windowTitle(), "Velmarware User's Utility");
    EXPECT_EQ(form.mnuHelp->title(), "&Help");
    EXPECT_EQ(form.mnuHelpTopics->text(), "Help &Topics");
    EXPECT_EQ(form.mnuAbout->text(), "&About");
    EXPECT_EQ(form.ParamFrame->title(), "Parameters");
    EXPECT_EQ(form.ModFrame->title(), "Modifiers");
    EXPECT_EQ(form.PosFrame->title(), "Positions");
    EXPECT_EQ(form.InfoFrame->title(), "Info Array");
    EXPECT_EQ(form.ErrorFrame->title(), "Error Information");
    EXPECT_EQ(form.ErrorLbl->text(), "None");
    EXPECT_FALSE(form.btnSend->isEnabled());
    const QStringList buttons{form.btnSend->text(), form.btnClear->text(), form.btnConfigPort->text(),
                              form.btnHelp->text(), form.btnExit->text()};
    EXPECT_EQ(buttons, (QStringList{"&Send", "&Clear", "Configure Port", "&Help", "E&xit"}));
    ASSERT_EQ(form.editPos.size(), 16u);
    ASSERT_EQ(form.editInfo.size(), 16u);
    ASSERT_EQ(form.editMod.size(), 2u);
    EXPECT_EQ(form.editPos[3]->objectName(), "editPos(3)");
    EXPECT_EQ(form.findChild<QLineEdit*>("editInfo(15)"), form.editInfo[15]);
    EXPECT_EQ(texts(form.editInfo), QStringList(16, "0"));
    EXPECT_EQ(link.sngTimeOut, 1.0f);
    EXPECT_EQ(link.nRetries, 1);
    EXPECT_EQ(link.nFormat, 11);
    EXPECT_EQ(link.nVerify, 4);
    EXPECT_EQ(link.hPort, 0);
    EXPECT_EQ(link.nStatus, 0);

    // Typing limits: 3, 2, 6 characters, none for the modifiers.
    const struct {
        QLineEdit* box;
        const char* typed;
        const char* kept;
    } limits[] = {{form.editAddress, "12345", "123"}, {form.editPos[0], "123", "12"},
                  {form.editInfo[0], "12345678", "123456"}, {form.editMod[0], "123456789012", "123456789012"}};
    for (const auto& l : limits) {
        l.box->clear();
        QTest::keyClicks(l.box, l.typed);
        EXPECT_EQ(l.box->text(), l.kept);
    }
    form.show();
    EXPECT_LE(form.frameGeometry().width(), 1024);
    EXPECT_LE(form.frameGeometry().height(), 768);
}

TEST_F(TavixMainFormTest, SendsTheFieldsAndShowsTheAnswer) {
    startBrain();
    MainForm form(link);
    openCom1(form);

    // All boxes at "0": the brain echoes zeros.
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
    EXPECT_EQ(texts(form.editInfo), QStringList(16, " 0"));

    const struct {
        const char* text;
        int32_t value;
    } fields[] = {{"2.5", 2},  {"3.5", 4}, {"-2.5", -2},  {"1 2", 12},  {"7x", 7},
                  {"x", 0},    {" 5", 5},  {"&HF", 15},   {".5", 0},    {"1D1", 10},
                  {"-0", 0},   {"9", 9},   {"1.5", 2},    {"0.51", 1},  {"-7", -7}, {"-2147483648", INT32_MIN}};
    for (int i = 0; i < 16; ++i) {
        form.editPos[i]->setText(fields[i].text);
        form.editInfo[i]->setText(fields[i].text);
    }
    form.editAddress->setText("3");
    form.editMod[1]->setText("99999");
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
    EXPECT_EQ(link.nAddress, 3);
    EXPECT_EQ(link.Modifiers[1], 99999);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(fields[i].text);
        EXPECT_EQ(link.Positions[i], fields[i].value);
        EXPECT_EQ(link.InfoArray[i], fields[i].value);
        EXPECT_EQ(form.editInfo[i]->text(), showNumber(fields[i].value));
    }
    // Written whole, beyond the typing limit, and shown whole even in the smallest window;
    // and read back as the same value.
    EXPECT_EQ(form.editInfo[15]->text(), "-2147483648");
    form.show();
    form.resize(1, 1);  // as small as the layout lets it be
    QApplication::processEvents();
    QLineEdit* box = form.editInfo[15];
    const auto cursorAt = [box](qsizetype position) {
        box->setCursorPosition(static_cast<int>(position));
        box->repaint();  // which scrolls the text to the cursor when it does not fit
        return box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    };
    const int start = cursorAt(0).left();
    // Unless the text scrolls, the cursor behind it stands the text's width from its start.
    EXPECT_GE(cursorAt(box->text().size()).left() - start, box->fontMetrics().horizontalAdvance(box->text()) - 1);
    form.btnSend->click();
    EXPECT_EQ(link.InfoArray[6], 5);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TavixMainFormTest, BrainErrorShowsTheTavixTextAndTheArrays) {
    startBrain({"--brain-error", "-3"});
    MainForm form(link);
    openCom1(form);
    form.editInfo[2]->setText("5.4");
    form.btnSend->click();
    EXPECT_EQ(link.nStatus, -3);
    EXPECT_EQ(form.ErrorLbl->text(), "-3   Error from Tavix brain");
    EXPECT_EQ(form.editInfo[2]->text(), " 5");
    EXPECT_EQ(form.editInfo[3]->text(), " 0");
}

TEST_F(TavixMainFormTest, FieldThatDoesNotFitStopsTheSendThere) {
    const struct {
        const char* field;
        int row;  // -1: the address
        bool info;
        const char* text;
    } cases[] = {
        {"Info Array ( 3 )", 3, true, "1E10"},
        {"Positions ( 0 )", 0, false, "1E999"},
        {"Address", -1, false, "99999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        RecordingDriver driver;
        messages.shown.clear();
        LinkState fresh(kTavixCommand);
        fresh.InfoArray.assign(16, -7);
        fresh.Positions.assign(16, -7);
        MainForm form(fresh);
        openCom1(form);
        driver.reset(0);
        for (int i = 0; i < 16; ++i) {
            form.editPos[i]->setText(QString::number(i + 100));
            form.editInfo[i]->setText(QString::number(i + 200));
        }
        QLineEdit* bad = c.row < 0 ? form.editAddress : c.info ? form.editInfo[c.row] : form.editPos[c.row];
        bad->setText(c.text);
        form.btnSend->click();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(messages.shown[0].text.contains(c.field)) << messages.shown[0].text.toStdString();
        EXPECT_TRUE(messages.shown[0].text.contains(c.text));
        EXPECT_EQ(driver.calls(), "");
        EXPECT_EQ(form.ErrorLbl->text(), "None");
        if (c.row == 3) {
            // Read before it: positions 0 to 3 and info values 0 to 2.
            EXPECT_EQ(fresh.Positions[3], 103);
            EXPECT_EQ(fresh.InfoArray[2], 202);
            EXPECT_EQ(fresh.InfoArray[3], -7);
            EXPECT_EQ(fresh.Positions[4], -7);
        }
    }
}

TEST_F(TavixMainFormTest, ClearAfterASendKeepsThePort) {
    startBrain();
    MainForm form(link);
    openCom1(form);
    const int32_t port = link.hPort;
    form.editCommand->setText("2");
    form.editMod[0]->setText("4");
    form.editPos[5]->setText("1");
    form.btnSend->click();
    form.btnClear->click();
    for (QLineEdit* box : form.findChildren<QLineEdit*>(QString(), Qt::FindChildrenRecursively)) {
        if (box->parentWidget() == &form.portConfig() || form.portConfig().isAncestorOf(box)) continue;
        EXPECT_EQ(box->text(), "0") << box->objectName().toStdString();
    }
    EXPECT_EQ(form.ErrorLbl->text(), "None");
    EXPECT_TRUE(form.btnSend->isEnabled());
    EXPECT_EQ(link.hPort, port);
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
}

TEST_F(TavixMainFormTest, ExitLeavesThePortOpenAndClosingTheWindowClosesIt) {
    const struct {
        const char* what;
        bool open;
        bool exit;
        const char* calls;  // %1: the handle
    } cases[] = {
        {"exit without a port", false, true, ""},
        {"exit with a port", true, true, ""},
        {"close without a port", false, false, "close 0\n"},
        {"close with a port", true, false, "close %1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDriver driver;
        LinkState fresh(kTavixCommand);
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
        EXPECT_EQ(driver.calls(), QString::fromLatin1(c.calls).arg(fresh.hPort));
        EXPECT_EQ(ended, c.exit ? 1 : 0);
    }
}

TEST_F(TavixMainFormTest, HelpFromButtonAndMenuWithAFolderEndingInASeparator) {
    test::TempFolder folder;
    std::ofstream(folder.file("tavixuser_help.txt")) << "How to send a Tavix command.\n";
    MainForm form(link);
    form.programFolder = QString::fromStdString(folder.path().string()) + "/";
    int shown = 0;
    const auto check = [&shown](QWidget* modal) {
        auto* help = qobject_cast<HelpForm*>(modal);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->windowTitle(), "Tavixuser Help");
        EXPECT_EQ(help->HelpText->toPlainText(), "How to send a Tavix command.\n");
        ++shown;
        help->cmdHelpClose->click();
    };
    whenModalOpens(check);
    form.btnHelp->click();
    EXPECT_EQ(link.HelpPath, QString::fromStdString(folder.path().string()) + "//tavixuser_help.txt");
    whenModalOpens(check);
    form.mnuHelpTopics->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TavixMainFormTest, AboutBox) {
    MainForm form(link);
    form.mnuAbout->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Tavix User Utility, September 1998.");
    EXPECT_EQ(messages.shown[0].title, "Help");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
}

// The Help menu and the Help button share Alt+H; the help file says what the key does.
TEST_F(TavixMainFormTest, AltHMovesToTheHelpButtonThenOpensTheHelpMenu) {
    MainForm form(link);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.editAddress->setFocus();
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE(press);
        QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
        QApplication::processEvents();
        if (press % 2 == 0) {
            EXPECT_EQ(QApplication::focusWidget(), form.btnHelp);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        } else {
            ASSERT_EQ(QApplication::activePopupWidget(), form.mnuHelp);
            form.mnuHelp->close();
        }
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no help window came
}

}  // namespace
}  // namespace velmar::tavix
