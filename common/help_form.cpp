/*
 * Builds a modal help dialog whose text box holds the file named by LinkState::HelpPath. showHelp
 * makes the form on the stack, runs Form_Load, and calls exec only when loading succeeded; a
 * failure shows a message box instead. Form_Activate runs on every show and rejects the dialog
 * whenever HelpLoaded is false, which also covers a form shown without going through showHelp.
 * Print hands the whole text and the window title to the injected TextPrinter.
 */
#include "help_form.h"

#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "message_box.h"

namespace velmar {

HelpForm::HelpForm(LinkState& link, const QString& caption, TextPrinter& printer, QWidget* parent)
    : QDialog(parent), link_(link), printer_(printer) {
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(caption);
    // showHelp owns the form as a local, so Qt must not delete it on close.
    setAttribute(Qt::WA_DeleteOnClose, false);

    HelpText = new QPlainTextEdit(this);
    HelpText->setObjectName(QStringLiteral("HelpText"));
    // With no wrapping and a fixed-width font the file's columns stay lined up, and scrolling
    // takes the place of wrapping.
    HelpText->setLineWrapMode(QPlainTextEdit::NoWrap);
    HelpText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    HelpText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    HelpText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    cmdHelpClose = new QPushButton(tr("&Close"), this);
    cmdHelpClose->setObjectName(QStringLiteral("cmdHelpClose"));
    cmdHelpPrint = new QPushButton(tr("&Print"), this);
    cmdHelpPrint->setObjectName(QStringLiteral("cmdHelpPrint"));

    // The text fills the form but for a strip at the bottom: Close on the left, Print on
    // the right, both of one size.
    auto* layout = new QGridLayout(this);
    layout->addWidget(HelpText, 0, 0, 1, 3);
    layout->addWidget(cmdHelpClose, 1, 0);
    // The empty middle column takes all spare width, which pushes Close to the left and Print to
    // the right.
    layout->setColumnStretch(1, 1);
    layout->addWidget(cmdHelpPrint, 1, 2);
    // Both buttons get the wider of the two size hints plus 24 pixels, so they stay equal whatever
    // their translated captions.
    const int width = std::max(cmdHelpClose->sizeHint().width(), cmdHelpPrint->sizeHint().width()) + 24;
    cmdHelpClose->setFixedWidth(width);
    cmdHelpPrint->setFixedWidth(width);
    resize(640, 480);

    connect(cmdHelpPrint, &QPushButton::clicked, this, [this] { cmdHelpPrint_Click(); });
    connect(cmdHelpClose, &QPushButton::clicked, this, [this] { cmdHelpClose_Click(); });
}

void HelpForm::showHelp(LinkState& link, const QString& caption, QWidget* parent, TextPrinter& printer) {
    HelpForm form(link, caption, printer, parent);
    form.Form_Load();
    if (form.HelpLoaded) form.exec();
}

void HelpForm::Form_Load() {
    // Reset at each load, so a form loaded twice reflects only the latest attempt.
    HelpLoaded = true;
    QFile file(link_.HelpPath);
    QString failure;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = tr("The help file %1 cannot be opened: %2.").arg(link_.HelpPath, file.errorString());
    } else {
        bytes = file.readAll();
        // A file that opened can still fail while being read, and checking the error after readAll
        // catches that case.
        if (file.error() != QFileDevice::NoError)
            failure = tr("The help file %1 cannot be read: %2.").arg(link_.HelpPath, file.errorString());
    }
    if (!failure.isEmpty()) {
        HelpLoaded = false;
        showMessage(this, failure, tr("Error!"), MessageIcon::Information);
        return;
    }
    HelpText->setPlainText(QString::fromUtf8(bytes));
}

void HelpForm::Form_Activate() {
    // The zero-delay timer rejects the dialog once control returns to the event loop, after the
    // show has finished.
    if (!HelpLoaded) QTimer::singleShot(0, this, &QDialog::reject);
}

void HelpForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Form_Activate();
}

void HelpForm::cmdHelpPrint_Click() {
    QString error;
    // On failure print fills error, and the message appends it to a fixed sentence; the empty
    // title makes the box show the program's name.
    if (!printer_.print(HelpText->toPlainText(), windowTitle(), error))
        showMessage(this, tr("The help could not be printed. %1").arg(error), QString(), MessageIcon::Warning);
}

void HelpForm::cmdHelpClose_Click() { accept(); }

}  // namespace velmar
