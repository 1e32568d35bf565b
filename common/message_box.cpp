/*
 * Sends every message through one global presenter pointer. By default it points at a presenter
 * that builds the box with makeMessageBox and runs it modally. setMessagePresenter swaps the
 * presenter, and null brings back the default.
 */
#include "message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace velmar {
namespace {

class ModalPresenter final : public MessagePresenter {
public:
    void present(QWidget* parent, const Message& message) override {
        makeMessageBox(parent, message)->exec();
    }
};

ModalPresenter gModalPresenter;
MessagePresenter* gPresenter = &gModalPresenter;

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Critical: return QMessageBox::Critical;
    }
    // Reached only for a value outside the listed enumerators.
    return QMessageBox::NoIcon;
}

}  // namespace

void showMessage(QWidget* parent, const QString& text, const QString& title, MessageIcon icon) {
    // The empty title is replaced here, so every presenter receives the program's name rather than
    // an empty string.
    const QString shownTitle = title.isEmpty() ? QCoreApplication::applicationName() : title;
    gPresenter->present(parent, Message{text, shownTitle, icon});
}

MessagePresenter* setMessagePresenter(MessagePresenter* presenter) {
    MessagePresenter* previous = gPresenter;
    gPresenter = presenter != nullptr ? presenter : &gModalPresenter;
    return previous;
}

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const Message& message) {
    auto box = std::make_unique<QMessageBox>(boxIcon(message.icon), message.title, message.text,
                                             QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("MessageBox"));
    // Plain text, so the content of a message is never read as rich-text markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace velmar
