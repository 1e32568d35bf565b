/*
 * Builds the find toolbar and turns its controls into findRequested signals; the owner then reads
 * what to look for through query() and reports the outcome through setResult(). The combo's item
 * data holds the FindQuery::In value that query() reads back, and the edit's placeholder follows
 * the combo's choice. Escape in the edit and the Close button both only hide the bar.
 */
#include "find_bar.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace velmar::monitor {

FindBar::FindBar(QWidget* parent) : QToolBar(tr("Find"), parent) {
    setObjectName(QStringLiteral("findBar"));
    setMovable(false);

    auto* label = new QLabel(tr("Find:"), this);
    label->setObjectName(QStringLiteral("findLabel"));
    findInCombo = new QComboBox(this);
    findInCombo->setObjectName(QStringLiteral("findInCombo"));
    // Each item carries its FindQuery::In as int data, so query() reads the mode from currentData
    // rather than from the item's position.
    findInCombo->addItem(tr("Text in any column"), static_cast<int>(FindQuery::In::Text));
    findInCombo->addItem(tr("Bytes in hexadecimal"), static_cast<int>(FindQuery::In::Bytes));
    findEdit = new QLineEdit(this);
    findEdit->setObjectName(QStringLiteral("findEdit"));
    findEdit->setClearButtonEnabled(true);
    // Caps the edit at about forty average characters, so the expanding spacer takes the rest of
    // the bar.
    findEdit->setMaximumWidth(fontMetrics().averageCharWidth() * 40);
    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        return b;
    };
    findNextButton = button("findNextButton", tr("Next"));
    findPreviousButton = button("findPreviousButton", tr("Previous"));
    findCloseButton = button("findCloseButton", tr("Close"));
    findResultLabel = new QLabel(this);
    findResultLabel->setObjectName(QStringLiteral("findResultLabel"));

    addWidget(label);
    addWidget(findInCombo);
    addWidget(findEdit);
    addWidget(findNextButton);
    addWidget(findPreviousButton);
    addWidget(findResultLabel);
    // The expanding spacer pushes the Close button to the far end of the bar.
    auto* spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("findSpacer"));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    addWidget(findCloseButton);

    const auto placeholder = [this] {
        // Index 0 is taken to be the Text item, as it is added first above; reordering the items
        // would swap the two hints.
        findEdit->setPlaceholderText(findInCombo->currentIndex() == 0 ? tr("status -5") : tr("01 0A FF"));
    };
    placeholder();
    connect(findInCombo, &QComboBox::currentIndexChanged, this, placeholder);
    // Enter and Next both search forward (backward is false), while Previous passes true.
    connect(findEdit, &QLineEdit::returnPressed, this, [this] { emit findRequested(false); });
    connect(findNextButton, &QToolButton::clicked, this, [this] { emit findRequested(false); });
    connect(findPreviousButton, &QToolButton::clicked, this, [this] { emit findRequested(true); });
    connect(findCloseButton, &QToolButton::clicked, this, &QWidget::hide);
    auto* close = new QAction(tr("Close the Find Bar"), findEdit);
    close->setObjectName(QStringLiteral("actionCloseFind"));
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    // WidgetShortcut limits Escape to the times the edit has focus.
    close->setShortcutContext(Qt::WidgetShortcut);
    findEdit->QWidget::addAction(close);
    connect(close, &QAction::triggered, this, &QWidget::hide);
}

void FindBar::open() {
    show();
    findEdit->setFocus();
    findEdit->selectAll();
}

std::optional<FindQuery> FindBar::query() {
    FindQuery query;
    query.in = static_cast<FindQuery::In>(findInCombo->currentData().toInt());
    const std::string text = findEdit->text().toStdString();
    if (query.in == FindQuery::In::Text) {
        // Empty text in Text mode gives none with no message, whereas Bytes mode reports why
        // hexPattern rejected the text, and that includes empty text.
        if (text.empty()) return std::nullopt;
        query.text = text;
        return query;
    }
    auto bytes = hexPattern(text);
    if (!bytes) {
        setResult(tr("Type bytes as pairs of hexadecimal digits, such as 01 0A FF"));
        return std::nullopt;
    }
    query.bytes = std::move(*bytes);
    return query;
}

void FindBar::setResult(const QString& text) { findResultLabel->setText(text); }

}  // namespace velmar::monitor
