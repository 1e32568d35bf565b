// The Tavix main window, driven offscreen with the real driver and the simulated brain:
// what it does like the Nimbal window (command_window_tests.h, with the Tavix window's
// data), and what only it does.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "command_utility_fixture.h"
#include "command_window_tests.h"
#include "main_form.h"
#include "number_text.h"

namespace velmar::tavix {
namespace {

// The Tavix window's differences from the Nimbal window, held as data for the shared typed tests.
struct TavixWindow {
    using Form = MainForm;
    static constexpr CommandShape kShape = kTavixCommand;
    static constexpr char kCaption[] = "Velmarware User's Utility";
    static inline const QStringList kMenus{"&Help", "&Help > Help &Topics", "&Help > &About"};
    static inline const QStringList kButtonsTopDown{"&Send", "&Clear", "Configure Port", "&Help", "E&xit"};
    // Must match what Form_Load sets, so a change there needs one here.
    static constexpr test::PortSettings kAtLoad{1.0f, 1, 11, 4};
    // The port settings form offers no format: the window's own stays.
    static constexpr test::MessageFormat kOnceOpen{11, 4};
    static constexpr char kBrainErrorText[] = "Error from Tavix brain";
    static constexpr char kCallsOnExit[] = "";  // the port stays open
    static constexpr char kHelpFile[] = "tavixuser_help.txt";
    static constexpr char kHelpCaption[] = "Tavixuser Help";
    // Member pointers: the shared tests reach the answer boxes and their values through
    // form.*kAnswers and link.*kAnswerValues.
    static constexpr auto kAnswers = &MainForm::editInfo;
    static constexpr auto kAnswerValues = &LinkState::InfoArray;

    // The typing limits (0 for none, 2 and 6) are checked by typing twelve digits into each box.
    static std::vector<test::BoxRows> rows(const MainForm& form) {
        return {{form.ModFrame, "ModFrame", "Modifiers", form.editMod, "editMod", 2, 0},
                {form.PosFrame, "PosFrame", "Positions", form.editPos, "editPos", 16, 2},
                {form.InfoFrame, "InfoFrame", "Info Array", form.editInfo, "editInfo", 16, 6}};
    }

    // The modifiers, then each position with the info value beside it.
    static std::vector<test::SentField> fieldsInReadOrder(MainForm& form, LinkState& link) {
        // Send reads Address and Command first, and each name is the one its error message gives
        // that box.
        std::vector<test::SentField> fields{{"Address", form.editAddress, &link.nAddress},
                                            {"Command", form.editCommand, &link.nCommand}};
        for (int i = 0; i < 2; ++i)
            fields.push_back({QStringLiteral("Modifiers ( %1 )").arg(i), form.editMod[i], &link.Modifiers[i]});
        for (int i = 0; i < 16; ++i) {
            fields.push_back({QStringLiteral("Positions ( %1 )").arg(i), form.editPos[i], &link.Positions[i]});
            fields.push_back({QStringLiteral("Info Array ( %1 )").arg(i), form.editInfo[i], &link.InfoArray[i]});
        }
        return fields;
    }

    static std::vector<QAction*> helpActions(MainForm& form) { return {form.mnuHelpTopics}; }
};

using TavixMainFormTest = test::CommandWindowTest<TavixWindow>;

TEST_F(TavixMainFormTest, SendsTheFieldsAndShowsTheAnswer) {
    startBrain();
    MainForm form(link);
    openCom1(form);

    // Each text and the value Send stores for it. Halves round to even, so 2.5 gives 2 and 3.5
    // gives 4. Spaces inside are dropped ("1 2" gives 12), reading stops at a letter ("7x" gives
    // 7), &H reads hex and D marks an exponent ("1D1" gives 10).
    const struct {
        const char* text;
        int32_t value;
    } fields[] = {{"2.5", 2},  {"3.5", 4}, {"-2.5", -2},  {"1 2", 12},  {"7x", 7},
                  {"x", 0},    {" 5", 5},  {"&HF", 15},   {".5", 0},    {"1D1", 10},
                  {"-0", 0},   {"9", 9},   {"1.5", 2},    {"0.51", 1},  {"-7", -7}, {"-2147483648", INT32_MIN}};
    // Both rows get the same texts, so each position and each info value is read the same way.
    for (int i = 0; i < 16; ++i) {
        form.editPos[i]->setText(fields[i].text);
        form.editInfo[i]->setText(fields[i].text);
    }
    form.editAddress->setText("3");
    // Modifiers have no typing limit, and 99999 reaches the link whole.
    form.editMod[1]->setText("99999");
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
    EXPECT_EQ(link.nAddress, 3);
    EXPECT_EQ(link.Modifiers[1], 99999);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(fields[i].text);
        EXPECT_EQ(link.Positions[i], fields[i].value);
        EXPECT_EQ(link.InfoArray[i], fields[i].value);
        // After a successful exchange, InfoArray still holds each value read, and its box shows it
        // in showNumber's form.
        EXPECT_EQ(form.editInfo[i]->text(), showNumber(fields[i].value));
    }
    // Written whole, beyond the typing limit, and read back as the same value.
    EXPECT_EQ(form.editInfo[15]->text(), "-2147483648");
    // A second Send reads the boxes as shown: " 5" gives 5 again, and INT32_MIN comes back
    // unchanged.
    form.btnSend->click();
    EXPECT_EQ(link.InfoArray[6], 5);
    EXPECT_EQ(link.InfoArray[15], INT32_MIN);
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
    // Key clicks go to the active window, so the test waits until the form is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.editAddress->setFocus();
    // Alt+H alternates: even presses move focus to btnHelp with no popup, and odd ones open the
    // Help menu, which is closed before the next press.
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

namespace velmar::test {
// Runs every shared test from command_window_tests.h, under the name Tavix, with this window's
// description.
INSTANTIATE_TYPED_TEST_SUITE_P(Tavix, CommandWindowTest, tavix::TavixWindow);
}  // namespace velmar::test
