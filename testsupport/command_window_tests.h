// What the main windows of both command utilities do alike, written once as typed tests.
// Each utility's tests instantiate them with a description of its window: a struct that
// holds what differs between the windows as data, with these members:
//
//   Form                   the window's class
//   kShape                 its LinkState's arrays
//   kCaption               the window's caption
//   kMenus                 the menu bar (see menuEntries)
//   kButtonsTopDown        the buttons' texts, from the top down
//   kAtLoad                the port settings the window starts with
//   kOnceOpen              the message format and verification once COM1 is opened
//   kBrainErrorText        the status text after brain error -3
//   kCallsOnExit           the driver's calls on Exit ("%1": the port's handle)
//   kHelpFile              the help file's name, kHelpCaption the help viewer's caption
//   kAnswers               the boxes the brain's answer is written to,
//   kAnswerValues          and the LinkState values they show
//   rows(form)             the frames of rows of boxes
//   fieldsInReadOrder(form, link)  every box Send reads, in the order it reads them
//   helpActions(form)      what opens the help besides btnHelp
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "command_utility_fixture.h"
#include "help_form.h"
#include "number_text.h"
#include "qstring_printer.h"
#include "recording_driver.h"
#include "temp_folder.h"
#include "when_modal_opens.h"

namespace velmar::test {

// A frame of rows of boxes: the boxes are named "<boxName>(i)".
struct BoxRows {
    const QGroupBox* frame;
    const char* frameName;
    const char* caption;
    std::vector<QLineEdit*> boxes;
    const char* boxName;
    std::size_t count;
    int typingLimit;  // 0: none
};

// A box that Send reads: the name a message gives it, and where its value goes.
struct SentField {
    QString name;
    QLineEdit* box;
    int32_t* value;
};

struct PortSettings {
    float timeOut;
    int32_t retries;
    int32_t format;
    int32_t verify;
};

struct MessageFormat {
    int32_t format;
    int32_t verify;
};

// The menu bar as a list: each menu's title, followed by "<title> > <item>" for its items.
inline QStringList menuEntries(QMainWindow& window) {
    QStringList entries;
    for (const QAction* menuAction : window.menuBar()->actions()) {
        entries << menuAction->text();
        if (const QMenu* menu = menuAction->menu())
            for (const QAction* item : menu->actions()) entries << menuAction->text() + " > " + item->text();
    }
    return entries;
}

template <typename Window>
class CommandWindowTest : public CommandUtilityTest {
protected:
    using Form = typename Window::Form;

    static std::vector<QLineEdit*>& answers(Form& form) { return form.*Window::kAnswers; }
    std::vector<int32_t>& answerValues() { return link.*Window::kAnswerValues; }

    // Every box of the window, those of its port settings form left out.
    static std::vector<QLineEdit*> windowBoxes(Form& form) {
        std::vector<QLineEdit*> boxes;
        for (QLineEdit* box : form.template findChildren<QLineEdit*>())
            if (!form.portConfig().isAncestorOf(box)) boxes.push_back(box);
        return boxes;
    }

    LinkState link{Window::kShape};
};

TYPED_TEST_SUITE_P(CommandWindowTest);

TYPED_TEST_P(CommandWindowTest, StartsWithItsControlsAndPortSettings) {
    using Window = TypeParam;
    typename Window::Form form(this->link);
    EXPECT_EQ(form.objectName(), "MainForm");
    EXPECT_EQ(form.windowTitle(), QString::fromLatin1(Window::kCaption));
    EXPECT_EQ(menuEntries(form), Window::kMenus);
    EXPECT_EQ(form.ParamFrame->title(), "Parameters");
    EXPECT_EQ(form.ErrorFrame->title(), "Error Information");
    EXPECT_EQ(form.ErrorLbl->text(), "None");
    EXPECT_FALSE(form.btnSend->isEnabled());

    EXPECT_EQ(this->link.sngTimeOut, Window::kAtLoad.timeOut);
    EXPECT_EQ(this->link.nRetries, Window::kAtLoad.retries);
    EXPECT_EQ(this->link.nFormat, Window::kAtLoad.format);
    EXPECT_EQ(this->link.nVerify, Window::kAtLoad.verify);
    EXPECT_EQ(this->link.hPort, 0);
    EXPECT_EQ(this->link.nStatus, 0);

    // Every box starts at "0" and keeps what is typed up to its limit.
    struct Limited {
        QLineEdit* box;
        int typingLimit;
    };
    std::vector<Limited> limited{{form.editAddress, 3}, {form.editCommand, 3}};
    for (const BoxRows& row : Window::rows(form)) {
        SCOPED_TRACE(row.boxName);
        EXPECT_EQ(row.frame->title(), row.caption);
        EXPECT_EQ(row.frame->objectName(), row.frameName);
        ASSERT_EQ(row.boxes.size(), row.count);
        for (std::size_t i = 0; i < row.count; ++i) {
            const QString name = QStringLiteral("%1(%2)").arg(row.boxName).arg(i);
            EXPECT_EQ(row.boxes[i]->objectName(), name);
            EXPECT_EQ(form.template findChild<QLineEdit*>(name), row.boxes[i]);
            limited.push_back({row.boxes[i], row.typingLimit});
        }
    }
    const QString typed = QStringLiteral("123456789012");
    for (const Limited& l : limited) {
        SCOPED_TRACE(l.box->objectName().toStdString());
        EXPECT_EQ(l.box->text(), "0");
        l.box->clear();
        QTest::keyClicks(l.box, typed);
        EXPECT_EQ(l.box->text(), l.typingLimit > 0 ? typed.left(l.typingLimit) : typed);
    }

    form.show();
    std::vector<QPushButton*> buttons{form.btnSend, form.btnClear, form.btnConfigPort, form.btnHelp, form.btnExit};
    std::ranges::sort(buttons, {}, [](const QPushButton* button) { return button->y(); });
    QStringList topDown;
    for (const QPushButton* button : buttons) topDown << button->text();
    EXPECT_EQ(topDown, Window::kButtonsTopDown);
    EXPECT_LE(form.frameGeometry().width(), 1024);
    EXPECT_LE(form.frameGeometry().height(), 768);
}

TYPED_TEST_P(CommandWindowTest, SendsThroughThePortItsSettingsOpened) {
    using Window = TypeParam;
    this->startBrain();
    typename Window::Form form(this->link);
    TestFixture::openCom1(form);
    EXPECT_EQ(this->link.nFormat, Window::kOnceOpen.format);
    EXPECT_EQ(this->link.nVerify, Window::kOnceOpen.verify);

    // All boxes at "0": the brain answers with zeros.
    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
    EXPECT_EQ(TestFixture::texts(TestFixture::answers(form)), QStringList(16, " 0"));
    EXPECT_TRUE(this->messages.shown.empty());
}

// After a brain's error the answer boxes show the values the window holds: what Send read
// from them where it reads them, else what they held before.
TYPED_TEST_P(CommandWindowTest, BrainErrorShowsItsTextAndTheValuesHeld) {
    using Window = TypeParam;
    this->startBrain({"--brain-error", "-3"});
    typename Window::Form form(this->link);
    TestFixture::openCom1(form);
    std::vector<QLineEdit*>& answers = TestFixture::answers(form);
    const std::vector<SentField> fields = Window::fieldsInReadOrder(form, this->link);
    const bool answersAreRead =
        std::ranges::any_of(fields, [&answers](const SentField& field) { return field.box == answers[2]; });
    answers[2]->setText("5.4");
    this->answerValues()[4] = 7;
    form.btnSend->click();
    EXPECT_EQ(this->link.nStatus, -3);
    EXPECT_EQ(form.ErrorLbl->text(), QStringLiteral("-3   ") + Window::kBrainErrorText);
    EXPECT_EQ(answers[2]->text(), answersAreRead ? " 5" : " 0");
    EXPECT_EQ(answers[3]->text(), " 0");
    EXPECT_EQ(answers[4]->text(), answersAreRead ? " 0" : " 7");
}

// Each field in turn holds a value that does not fit in 32 bits: Send reads the fields
// before it, names it in a message, and calls the driver not at all.
TYPED_TEST_P(CommandWindowTest, FieldThatDoesNotFitStopsTheSendThere) {
    using Window = TypeParam;
    RecordingDriver driver;
    typename Window::Form form(this->link);
    TestFixture::openCom1(form);
    driver.reset(0);
    const std::vector<SentField> fields = Window::fieldsInReadOrder(form, this->link);
    const auto fitting = [](std::size_t k) { return static_cast<int32_t>(k + 100); };
    for (std::size_t k = 0; k < fields.size(); ++k) fields[k].box->setText(QString::number(fitting(k)));
    // Too large; beyond even a double; too many digits; over the top once rounded.
    const char* const unfitting[] = {"1E10", "1E999", "99999999999", "2147483647.5"};
    for (std::size_t bad = 0; bad < fields.size(); ++bad) {
        SCOPED_TRACE(fields[bad].name.toStdString());
        const QString text = QString::fromLatin1(unfitting[bad % std::size(unfitting)]);
        for (const SentField& field : fields) *field.value = -7;
        this->messages.shown.clear();
        fields[bad].box->setText(text);
        form.btnSend->click();
        ASSERT_EQ(this->messages.shown.size(), 1u);
        const QString& shown = this->messages.shown[0].text;
        EXPECT_TRUE(shown.contains(fields[bad].name)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(text)) << shown.toStdString();
        EXPECT_EQ(driver.calls(), "");
        EXPECT_EQ(form.ErrorLbl->text(), "None");
        for (std::size_t k = 0; k < fields.size(); ++k)
            EXPECT_EQ(*fields[k].value, k < bad ? fitting(k) : -7) << fields[k].name.toStdString();
        fields[bad].box->setText(QString::number(fitting(bad)));
    }
}

// Clear puts "0" in every box and "None" in the status; the port stays open and the
// values sent and answered stay as they were.
TYPED_TEST_P(CommandWindowTest, ClearAfterASendResetsTheBoxesOnly) {
    using Window = TypeParam;
    this->startBrain();
    typename Window::Form form(this->link);
    TestFixture::openCom1(form);
    const int32_t port = this->link.hPort;
    const std::vector<SentField> fields = Window::fieldsInReadOrder(form, this->link);
    for (std::size_t k = 0; k < fields.size(); ++k) fields[k].box->setText(QString::number(k + 1));
    form.editCommand->setText("2");  // the brain's points: zeros, unlike every field
    form.btnSend->click();
    ASSERT_EQ(form.ErrorLbl->text(), " 0   Success");
    const LinkState sent = this->link;

    form.btnClear->click();
    for (const QLineEdit* box : TestFixture::windowBoxes(form))
        EXPECT_EQ(box->text(), "0") << box->objectName().toStdString();
    EXPECT_EQ(form.ErrorLbl->text(), "None");
    EXPECT_TRUE(form.btnSend->isEnabled());
    EXPECT_EQ(this->link.hPort, port);
    EXPECT_EQ(this->link.nStatus, sent.nStatus);
    EXPECT_EQ(this->link.nAddress, sent.nAddress);
    EXPECT_EQ(this->link.nCommand, 2);
    EXPECT_EQ(this->link.Modifiers, sent.Modifiers);
    EXPECT_EQ(this->link.Positions, sent.Positions);
    EXPECT_EQ(this->link.InfoArray, sent.InfoArray);
    EXPECT_EQ(this->link.SendData, sent.SendData);
    EXPECT_EQ(this->link.ReceData, sent.ReceData);

    form.btnSend->click();
    EXPECT_EQ(form.ErrorLbl->text(), " 0   Success");
}

// Closing the window closes the port, whatever hPort holds; Exit ends the program with
// the driver calls its window makes.
TYPED_TEST_P(CommandWindowTest, ExitAndClosingTheWindow) {
    using Window = TypeParam;
    const struct {
        const char* what;
        bool open;
        bool exit;
    } cases[] = {{"exit without a port", false, true},
                 {"exit with a port", true, true},
                 {"close without a port", false, false},
                 {"close with a port", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDriver driver;
        LinkState fresh(Window::kShape);
        typename Window::Form form(fresh);
        int ended = 0;
        form.endProgram = [&ended] { ++ended; };
        form.show();
        if (c.open) TestFixture::openCom1(form);
        driver.reset(0);
        if (c.exit)
            form.btnExit->click();
        else
            form.close();
        const QString calls = QString::fromLatin1(c.exit ? Window::kCallsOnExit : "close %1\n");
        EXPECT_EQ(driver.calls(), calls.contains("%1") ? calls.arg(fresh.hPort) : calls);
        EXPECT_EQ(fresh.hPort != 0, c.open);
        EXPECT_EQ(ended, c.exit ? 1 : 0);
    }
}

TYPED_TEST_P(CommandWindowTest, HelpFromEachWayInWithAFolderEndingInASeparator) {
    using Window = TypeParam;
    TempFolder folder;
    std::ofstream(folder.file(Window::kHelpFile)) << "How to send a command.\n";
    typename Window::Form form(this->link);
    const QString folderPath = QString::fromStdString(folder.path().string());
    form.programFolder = folderPath + "/";
    std::size_t shown = 0;
    const auto check = [&shown](QWidget* modal) {
        auto* help = qobject_cast<HelpForm*>(modal);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->windowTitle(), QString::fromLatin1(Window::kHelpCaption));
        EXPECT_EQ(help->HelpText->toPlainText(), "How to send a command.\n");
        ++shown;
        help->cmdHelpClose->click();
    };
    whenModalOpens(check);
    form.btnHelp->click();
    EXPECT_EQ(this->link.HelpPath, folderPath + "//" + Window::kHelpFile);
    const std::vector<QAction*> actions = Window::helpActions(form);
    for (QAction* action : actions) {
        whenModalOpens(check);
        action->trigger();
    }
    EXPECT_EQ(shown, 1 + actions.size());
    EXPECT_TRUE(this->messages.shown.empty());
}

// The answer boxes show any 32-bit value whole, beyond their typing limit, even in the
// smallest window.
TYPED_TEST_P(CommandWindowTest, AnswerBoxesShowAnyValueWhole) {
    using Window = TypeParam;
    typename Window::Form form(this->link);
    const std::vector<QLineEdit*>& answers = TestFixture::answers(form);
    for (QLineEdit* box : answers) box->setText(showNumber(INT32_MIN));
    form.show();
    form.resize(1, 1);  // as small as the layout lets it be
    QApplication::processEvents();
    for (QLineEdit* box : answers) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_EQ(box->text(), "-2147483648");
        const auto cursorAt = [box](qsizetype position) {
            box->setCursorPosition(static_cast<int>(position));
            box->repaint();  // which scrolls the text to the cursor when it does not fit
            return box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        };
        const int start = cursorAt(0).left();
        // Unless the text scrolls, the cursor behind it stands the text's width from its start.
        EXPECT_GE(cursorAt(box->text().size()).left() - start,
                  box->fontMetrics().horizontalAdvance(box->text()) - 1);
    }
}

REGISTER_TYPED_TEST_SUITE_P(CommandWindowTest, StartsWithItsControlsAndPortSettings,
                            SendsThroughThePortItsSettingsOpened, BrainErrorShowsItsTextAndTheValuesHeld,
                            FieldThatDoesNotFitStopsTheSendThere, ClearAfterASendResetsTheBoxesOnly,
                            ExitAndClosingTheWindow, HelpFromEachWayInWithAFolderEndingInASeparator,
                            AnswerBoxesShowAnyValueWhole);

}  // namespace velmar::test
