// The Nimbal main window, driven offscreen with the real driver and the simulated brain:
// what it does like the Tavix window (command_window_tests.h, with the Nimbal window's
// data), and what only it does.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "command_utility_fixture.h"
#include "command_window_tests.h"
#include "main_form.h"

namespace velmar::nimbal {
namespace {

struct NimbalWindow {
    using Form = MainForm;
    static constexpr CommandShape kShape = kNimbalCommand;
    static constexpr char kCaption[] = "Nimbal I/O User's Utility";
    static inline const QStringList kMenus{};
    static inline const QStringList kButtonsTopDown{"Configure &Port", "&Send", "&Clear", "&Help", "E&xit"};
    // No port value is set at load.
    static constexpr test::PortSettings kAtLoad{0.0f, 0, 0, 0};
    // Binary and CRC16, as the port settings form offers them first.
    static constexpr test::MessageFormat kOnceOpen{1, 5};
    static constexpr char kBrainErrorText[] = "Brain error: the command overran the brain's buffer";
    static constexpr char kCallsOnExit[] = "close %1\n";
    static constexpr char kHelpFile[] = "nimbaluser_help.txt";
    static constexpr char kHelpCaption[] = "Nimbaluser Help";
    static constexpr auto kAnswers = &MainForm::editRece;
    static constexpr auto kAnswerValues = &LinkState::ReceData;

    static std::vector<test::BoxRows> rows(const MainForm& form) {
        return {{form.PosFrame, "PosFrame", "Positions", form.editPos, "editPos", 2, 8},
                {form.SendFrame, "SendFrame", "Send Data", form.editSend, "editSend", 16, 15},
                {form.ReceFrame, "ReceFrame", "ReceData", form.editRece, "editRece", 16, 15}};
    }

    // The received values are not read.
    static std::vector<test::SentField> fieldsInReadOrder(MainForm& form, LinkState& link) {
        std::vector<test::SentField> fields{{"Address", form.editAddress, &link.nAddress},
                                            {"Command", form.editCommand, &link.nCommand}};
        for (int i = 0; i < 2; ++i)
            fields.push_back({QStringLiteral("Positions ( %1 )").arg(i), form.editPos[i], &link.Positions[i]});
        for (int i = 0; i < 16; ++i)
            fields.push_back({QStringLiteral("Send Data ( %1 )").arg(i), form.editSend[i], &link.SendData[i]});
        return fields;
    }

    static std::vector<QAction*> helpActions(MainForm&) { return {}; }
};

using NimbalMainFormTest = test::CommandWindowTest<NimbalWindow>;

TEST_F(NimbalMainFormTest, WritesPointsAndShowsTheReceivedValues) {
    startBrain();
    MainForm form(link);
    openCom1(form);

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

}  // namespace
}  // namespace velmar::nimbal

namespace velmar::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Nimbal, CommandWindowTest, nimbal::NimbalWindow);
}  // namespace velmar::test
