// Every message box of the programs goes through here, so that tests can see what was
// shown instead of a modal box that blocks.
#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace velmar {

enum class MessageIcon { None, Information, Warning, Critical };

struct Message {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::None;
};

// Where message boxes go. The default presenter shows a modal box with an OK button.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual void present(QWidget* parent, const Message& message) = 0;
};

// Shows one message box with an OK button and waits until it is closed. An empty
// title shows the program's own name.
void showMessage(QWidget* parent, const QString& text, const QString& title = QString(),
                 MessageIcon icon = MessageIcon::None);

// Puts `presenter` in place of the current one (null restores the default) and returns
// the one it replaced. The caller keeps ownership.
MessagePresenter* setMessagePresenter(MessagePresenter* presenter);

// The box the default presenter shows for `message`.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const Message& message);

}  // namespace velmar
