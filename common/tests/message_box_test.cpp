// The message boxes: what the default presenter builds, and the recorder tests use.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>

#include "message_box.h"
#include "recording_messages.h"

namespace {

using velmar::Message;
using velmar::MessageIcon;

// For each MessageIcon, makeMessageBox picks the matching QMessageBox icon. The text is shown as
// plain text, so no markup is interpreted, and Ok is the only button.
TEST(MessageBoxTest, BoxHasTextTitleIconAndOnlyOk) {
    const struct {
        MessageIcon icon;
        QMessageBox::Icon expected;
    } cases[] = {
        {MessageIcon::None, QMessageBox::NoIcon},
        {MessageIcon::Information, QMessageBox::Information},
        {MessageIcon::Warning, QMessageBox::Warning},
        {MessageIcon::Critical, QMessageBox::Critical},
    };
    for (const auto& c : cases) {
        const auto box = velmar::makeMessageBox(nullptr, Message{"You must specify a port name.",
                                                                 "Error!", c.icon});
        EXPECT_EQ(box->text(), "You must specify a port name.");
        EXPECT_EQ(box->windowTitle(), "Error!");
        EXPECT_EQ(box->icon(), c.expected);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
    }
}

// RecordingMessages takes the messages instead of showing them. With no title given, the title is
// the application name set just before, and the icon is None.
TEST(MessageBoxTest, EmptyTitleShowsTheProgramsName) {
    velmar::test::RecordingMessages messages;
    QCoreApplication::setApplicationName("velmarport");
    velmar::showMessage(nullptr, "Not an attribute!");
    velmar::showMessage(nullptr, "Tavix User Utility", "Help", MessageIcon::Information);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].title, "velmarport");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::None);
    EXPECT_EQ(messages.shown[1].title, "Help");
    EXPECT_EQ(messages.shown[1].icon, MessageIcon::Information);
}

// While an inner recorder lives it receives the messages. Once it is destroyed, the outer one
// receives them again, so recorders stack and restore.
TEST(MessageBoxTest, RecordersNestAndRestore) {
    velmar::test::RecordingMessages outer;
    {
        velmar::test::RecordingMessages inner;
        velmar::showMessage(nullptr, "inner");
        EXPECT_EQ(inner.shown.size(), 1u);
    }
    velmar::showMessage(nullptr, "outer");
    ASSERT_EQ(outer.shown.size(), 1u);
    EXPECT_EQ(outer.shown[0].text, "outer");
}

}  // namespace
