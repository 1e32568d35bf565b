// The help viewer: the utility's help file in an editable text box, which can be
// printed. Made afresh at every use; it reads the file each time.
#pragma once

#include <QDialog>

#include "link_state.h"
#include "text_printer.h"

class QPlainTextEdit;
class QPushButton;

namespace velmar {

class HelpForm : public QDialog {
    Q_OBJECT

public:
    HelpForm(LinkState& link, const QString& caption, TextPrinter& printer = systemPrinter(),
             QWidget* parent = nullptr);

    // Loads the form and shows it modally; a file that cannot be read gives a message
    // and no window.
    static void showHelp(LinkState& link, const QString& caption, QWidget* parent,
                         TextPrinter& printer = systemPrinter());

    void Form_Load();
    void Form_Activate();
    void cmdHelpPrint_Click();
    void cmdHelpClose_Click();

    bool HelpLoaded = true;
    QPlainTextEdit* HelpText;
    QPushButton* cmdHelpPrint;
    QPushButton* cmdHelpClose;

protected:
    void showEvent(QShowEvent* event) override;

private:
    LinkState& link_;
    TextPrinter& printer_;
};

}  // namespace velmar
