// A typing limit for a text box: what the user types or pastes is held to `maximum`
// characters; text the program writes is shown whole, and the user may still shorten it.
#pragma once

#include <QLineEdit>
#include <QValidator>

namespace velmar {

class TypingLimit final : public QValidator {
public:
    TypingLimit(int maximum, QLineEdit* box) : QValidator(box), maximum_(maximum), accepted_(box->text().size()) {
        // The length of the text the box holds; an edit is checked before the box shows it.
        connect(box, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text.size(); });
    }
    State validate(QString& input, int&) const override {
        return input.size() <= maximum_ || input.size() <= accepted_ ? Acceptable : Invalid;
    }

private:
    int maximum_;
    qsizetype accepted_;
};

inline void setTypingLimit(QLineEdit* box, int maximum) { box->setValidator(new TypingLimit(maximum, box)); }

}  // namespace velmar
