/*
 * Builds the frame shared by the command windows: a bold parameters group holding the address and
 * command boxes, an error frame and the buttons. Callers add their own frames with makeFrame, fill
 * them with numbered rows through makeRows, then call arrange, in that order, since arrange bolds
 * every label that exists at that moment. Every box goes into boxes_, so Clear resets them all to
 * "0". readField parses a box into a 32-bit value, showValues writes answers back, and showStatus
 * puts the link's status in the error label. Closing the window closes the port.
 */
#include "command_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <cstdint>

#include "driver_api.h"
#include "help_form.h"
#include "installed_layout.h"
#include "message_box.h"
#include "number_text.h"
#include "status_text.h"
#include "typing_limit.h"

namespace velmar {
namespace {

// Only the weight changes; the rest of the widget's current font is kept.
void setBold(QWidget* widget, bool bold) {
    QFont font = widget->font();
    font.setBold(bold);
    widget->setFont(font);
}

// The width `box` needs to show `text` whole: the text, the box's margins and cursor, and
// its frame as the style draws it.
int widthShowing(const QLineEdit* box, const QString& text) {
    // Two pixels of margin on each side plus one pixel for the cursor: 5.
    constexpr int kInnerMargins = 2 * 2 + 1;  // QLineEdit's margin on each side, and the cursor
    const QMargins margins = box->textMargins();
    QStyleOptionFrame option;
    option.initFrom(box);
    // With the style's frame width in the option, sizeFromContents adds the frame as it is
    // actually drawn.
    option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
    const QSize content(box->fontMetrics().horizontalAdvance(text) + kInnerMargins + margins.left() + margins.right(),
                        box->fontMetrics().height());
    return box->style()->sizeFromContents(QStyle::CT_LineEdit, &option, content, box).width();
}

// `minimumWidth`: at least this wide (0: as wide as the typing limit asks).
QLineEdit* makeBox(QWidget* parent, const QString& name, int typingLimit, int minimumWidth = 0) {
    auto* box = new QLineEdit(QStringLiteral("0"), parent);
    box->setObjectName(name);
    // ParamFrame is bold and Qt passes a parent's font down to its children, so each box sets the
    // plain weight itself.
    setBold(box, false);
    if (typingLimit > 0) {
        setTypingLimit(box, typingLimit);
        // Wide enough for what may be typed, and a little more.
        const int chars = std::max(typingLimit, 6) + 2;
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
    }
    // A minimumWidth of 0 leaves the width set from the typing limit; otherwise the larger of the
    // two is kept.
    box->setMinimumWidth(std::max(box->minimumWidth(), minimumWidth));
    return box;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

// The port configuration gets a callback that enables Send, so Send stays disabled until that
// callback runs. By default, endProgram ends the event loop with code 0.
CommandWindow::CommandWindow(LinkState& link, const PortConfigVariant& ports, const Texts& texts, QWidget* parent)
    : QMainWindow(parent),
      endProgram([] { QCoreApplication::exit(0); }),
      programFolder(QCoreApplication::applicationDirPath()),
      link_(link),
      helpFile_(QString::fromLatin1(texts.helpFile)),
      helpCaption_(QString::fromLatin1(texts.helpCaption)),
      portConfig_(link, ports, [this] { btnSend->setEnabled(true); }, this) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(texts.caption));

    ParamFrame = new QGroupBox(tr("Parameters"), this);
    ParamFrame->setObjectName(QStringLiteral("ParamFrame"));
    setBold(ParamFrame, true);
    setCentralWidget(ParamFrame);

    Frame2 = makeFrame(QStringLiteral("Frame2"), QString());
    auto* grid = new QGridLayout(Frame2);
    editAddress = makeBox(Frame2, QStringLiteral("editAddress"), 3);
    editCommand = makeBox(Frame2, QStringLiteral("editCommand"), 3);
    grid->addWidget(new QLabel(tr("Address"), Frame2), 0, 0);
    grid->addWidget(editAddress, 0, 1);
    grid->addWidget(new QLabel(tr("Command"), Frame2), 1, 0);
    grid->addWidget(editCommand, 1, 1);
    // boxes_ starts with these two; makeRows appends every row box it creates.
    boxes_ = {editAddress, editCommand};

    ErrorFrame = makeFrame(QStringLiteral("ErrorFrame"), tr("Error Information"));
    ErrorLbl = new QLabel(tr("None"), ErrorFrame);
    ErrorLbl->setObjectName(QStringLiteral("ErrorLbl"));
    ErrorLbl->setWordWrap(true);
    // Plain text, so status text is shown literally and never read as markup.
    ErrorLbl->setTextFormat(Qt::PlainText);
    // Leaves room for three lines of wrapped text, even when the label shows only "None".
    ErrorLbl->setMinimumHeight(ErrorLbl->fontMetrics().lineSpacing() * 3);
    ErrorLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBold(ErrorLbl, false);
    (new QVBoxLayout(ErrorFrame))->addWidget(ErrorLbl);

    btnSend = makeButton(ParamFrame, QStringLiteral("btnSend"), tr("&Send"));
    btnSend->setEnabled(false);
    btnClear = makeButton(ParamFrame, QStringLiteral("btnClear"), tr("&Clear"));
    btnConfigPort = makeButton(ParamFrame, QStringLiteral("btnConfigPort"), QString::fromLatin1(texts.configPortText));
    btnHelp = makeButton(ParamFrame, QStringLiteral("btnHelp"), tr("&Help"));
    btnExit = makeButton(ParamFrame, QStringLiteral("btnExit"), tr("E&xit"));

    connect(btnClear, &QPushButton::clicked, this, [this] { btnClear_Click(); });
    connect(btnConfigPort, &QPushButton::clicked, this, [this] { btnConfigPort_Click(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { Help(); });
}

// The frame's parent is ParamFrame, so this can only be called after the constructor has created
// it; arrange places the frame later.
QGroupBox* CommandWindow::makeFrame(const QString& name, const QString& caption) {
    auto* frame = new QGroupBox(caption, ParamFrame);
    frame->setObjectName(name);
    return frame;
}

// Rows are labelled "( i )" and their boxes are named "name(i)"; for example, name "x" with count
// 3 gives boxes x(0), x(1) and x(2).
std::vector<QLineEdit*> CommandWindow::makeRows(QGroupBox* frame, const QString& name, int count, int typingLimit,
                                                RowUse use) {
    auto* grid = new QGridLayout(frame);
    grid->setVerticalSpacing(2);
    std::vector<QLineEdit*> rows;
    // What the window writes is shown whole, whatever the window's size: any 32-bit value.
    int answerWidth = 0;
    for (int i = 0; i < count; ++i) {
        auto* label = new QLabel(QStringLiteral("( %1 )").arg(i), frame);
        QLineEdit* box = makeBox(frame, QStringLiteral("%1(%2)").arg(name).arg(i), typingLimit, answerWidth);
        // Only the first answer box is measured, against INT32_MIN as showNumber writes it. Later
        // boxes receive that width through makeBox's minimumWidth, while the first one is widened
        // here.
        if (use == RowUse::Answers && answerWidth == 0) {  // the rows' boxes are alike: measured once
            answerWidth = widthShowing(box, showNumber(INT32_MIN));
            box->setMinimumWidth(std::max(box->minimumWidth(), answerWidth));
        }
        label->setBuddy(box);
        grid->addWidget(label, i, 0, Qt::AlignRight);
        grid->addWidget(box, i, 1);
        rows.push_back(box);
        boxes_.push_back(box);
    }
    return rows;
}

// The left column holds Frame2, leftFrame and the buttons in the given order, above a stretch. The
// right side puts rightA and rightB next to each other above ErrorFrame, and its stretch factor of
// 1 gives it any extra width.
void CommandWindow::arrange(QGroupBox* leftFrame, const std::vector<QPushButton*>& buttonOrder, QGroupBox* rightA,
                            QGroupBox* rightB) {
    auto* left = new QVBoxLayout;
    left->addWidget(Frame2);
    left->addWidget(leftFrame);
    for (QPushButton* button : buttonOrder) left->addWidget(button);
    left->addStretch();

    auto* side = new QHBoxLayout;
    side->addWidget(rightA);
    side->addWidget(rightB);
    auto* right = new QVBoxLayout;
    right->addLayout(side);
    right->addWidget(ErrorFrame);

    auto* layout = new QHBoxLayout(ParamFrame);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    // Frame captions, labels and buttons are bold; the boxes keep the plain font.
    for (QLabel* label : ParamFrame->findChildren<QLabel*>())
        if (label != ErrorLbl) setBold(label, true);
}

// For example, a frame titled "Values" with index 4 gives "Values ( 4 )".
QString CommandWindow::rowField(const QGroupBox* frame, int index) {
    return QStringLiteral("%1 ( %2 )").arg(frame->title()).arg(index);
}

// On a value that does not parse or does not fit in 32 bits, the user is warned, the box is
// focused with its text selected so it can be corrected, target is left unchanged and false is
// returned.
bool CommandWindow::readField(QLineEdit* box, const QString& field, int32_t& target) {
    const std::optional<int32_t> value = toInt32(readNumber(box->text()));
    if (!value) {
        showMessage(this,
                    tr("The value of %1, \"%2\", does not fit in a 32-bit number. Nothing was sent.")
                        .arg(field, box->text()),
                    QString(), MessageIcon::Warning);
        box->setFocus();
        box->selectAll();
        return false;
    }
    target = *value;
    return true;
}

// The shown line combines the link's numeric status nStatus with the given text, through
// statusLine.
void CommandWindow::showStatus(const QString& statusText) { ErrorLbl->setText(statusLine(link_.nStatus, statusText)); }

void CommandWindow::showValues(const std::vector<QLineEdit*>& boxes, const std::vector<int32_t>& values) {
    // Only as many boxes are written as there are values, or values as there are boxes, whichever
    // is fewer; anything beyond that is left as it is.
    for (std::size_t j = 0; j < boxes.size() && j < values.size(); ++j) boxes[j]->setText(showNumber(values[j]));
}

void CommandWindow::btnClear_Click() {
    // Every box is reset, answer rows included.
    for (QLineEdit* box : boxes_) box->setText(QStringLiteral("0"));
    ErrorLbl->setText(tr("None"));
}

void CommandWindow::btnConfigPort_Click() { portConfig_.showModal(); }

void CommandWindow::Help() {
    // The help path is rebuilt from programFolder on each call, so a change to programFolder takes
    // effect on the next Help.
    link_.HelpPath = dataFilePath(programFolder, helpFile_);
    HelpForm::showHelp(link_, helpCaption_, this);
}

void CommandWindow::Form_Unload() { driver::PortClose(link_.hPort); }

// Closing always closes the port first and then accepts the event.
void CommandWindow::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

}  // namespace velmar
