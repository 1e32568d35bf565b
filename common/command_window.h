// What the main windows of both command utilities share: the frame of parameters with
// the address and command, rows of labelled boxes, the status line, the buttons with
// Clear, Configure Port and Help, the reading of fields, and the port settings form.
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <vector>

#include "link_state.h"
#include "port_config_form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmar {

class CommandWindow : public QMainWindow {
    Q_OBJECT

public:
    struct Texts {
        const char* caption;        // of the window
        const char* helpFile;       // in the program's folder, or the installed data folder
        const char* helpCaption;    // of the help viewer
        const char* configPortText;  // of btnConfigPort
    };

    CommandWindow(LinkState& link, const PortConfigVariant& ports, const Texts& texts, QWidget* parent = nullptr);

    void btnClear_Click();
    void btnConfigPort_Click();
    void Help();
    // Closes the port (whatever hPort holds) as the window goes.
    void Form_Unload();

    PortConfigForm& portConfig() { return portConfig_; }
    // Ends the program (Exit); tests put a recorder here.
    std::function<void()> endProgram;
    // The program's folder, where the help file is (else in the installed data folder
    // relative to it); the help path is built from it.
    QString programFolder;

    QGroupBox* ParamFrame;
    QGroupBox* Frame2;
    QLineEdit* editAddress;
    QLineEdit* editCommand;
    QGroupBox* ErrorFrame;
    QLabel* ErrorLbl;
    QPushButton* btnSend;
    QPushButton* btnClear;
    QPushButton* btnConfigPort;
    QPushButton* btnHelp;
    QPushButton* btnExit;

protected:
    // A frame of `count` rows, each a label "( i )" and a box named "<name>(i)". The
    // boxes of a row the window writes the brain's answers into show any value whole.
    enum class RowUse { Typed, Answers };
    std::vector<QLineEdit*> makeRows(QGroupBox* frame, const QString& name, int count, int typingLimit,
                                     RowUse use = RowUse::Typed);
    QGroupBox* makeFrame(const QString& name, const QString& caption);

    // Lays out: on the left `leftFrame` under Frame2, then the buttons in `buttonOrder`;
    // on the right `rightA` and `rightB` side by side with ErrorFrame below them.
    void arrange(QGroupBox* leftFrame, const std::vector<QPushButton*>& buttonOrder, QGroupBox* rightA,
                 QGroupBox* rightB);

    // Reads `box` into `target`. A value that does not fit in 32 bits stops with a
    // message naming `field`; false then, and `target` keeps its value.
    bool readField(QLineEdit* box, const QString& field, int32_t& target);
    // "Info Array ( 3 )": a row box's name as the user sees it.
    static QString rowField(const QGroupBox* frame, int index);

    void showStatus(const QString& statusText);
    void showValues(const std::vector<QLineEdit*>& boxes, const std::vector<int32_t>& values);

    void closeEvent(QCloseEvent* event) override;

    LinkState& link_;

private:
    QString helpFile_;
    QString helpCaption_;
    std::vector<QLineEdit*> boxes_;  // every box Clear resets
    PortConfigForm portConfig_;
};

}  // namespace velmar
