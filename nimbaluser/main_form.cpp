/*
 * Builds the Nimbal I/O window on the common command window and sends its one command. The
 * constructor adds the three boxes of rows, wires Send and Exit, and calls Form_Load last.
 * btnSend_Click reads each field in turn into the shared link state, stopping at the first that
 * cannot be read. It then calls the driver and shows the status and the sixteen received values.
 */
#include "main_form.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "driver_api.h"
#include "status_text.h"

namespace velmar::nimbal {
namespace {

const CommandWindow::Texts kTexts{"Nimbal I/O User's Utility", "nimbaluser_help.txt", "Nimbaluser Help",
                                  "Configure &Port"};

}  // namespace

MainForm::MainForm(LinkState& link, QWidget* parent) : CommandWindow(link, kNimbalPortConfig, kTexts, parent) {
    PosFrame = makeFrame(QStringLiteral("PosFrame"), tr("Positions"));
    editPos = makeRows(PosFrame, QStringLiteral("editPos"), 2, 8);
    SendFrame = makeFrame(QStringLiteral("SendFrame"), tr("Send Data"));
    editSend = makeRows(SendFrame, QStringLiteral("editSend"), 16, 15);
    ReceFrame = makeFrame(QStringLiteral("ReceFrame"), tr("ReceData"));
    editRece = makeRows(ReceFrame, QStringLiteral("editRece"), 16, 15, RowUse::Answers);
    arrange(PosFrame, {btnConfigPort, btnSend, btnClear, btnHelp, btnExit}, SendFrame, ReceFrame);

    connect(btnSend, &QPushButton::clicked, this, [this] { btnSend_Click(); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExit_Click(); });
    Form_Load();
}

void MainForm::Form_Load() {
    // No link value is set: the port settings keep what the common window starts them with.
}

void MainForm::btnSend_Click() {
    // Fields are read in this order, and a bad one ends the send before the driver is called,
    // leaving the later link values as they were.
    if (!readField(editAddress, tr("Address"), link_.nAddress)) return;
    if (!readField(editCommand, tr("Command"), link_.nCommand)) return;
    for (int i = 0; i < 2; ++i)
        if (!readField(editPos[i], rowField(PosFrame, i), link_.Positions[i])) return;
    for (int i = 0; i < 16; ++i)
        if (!readField(editSend[i], rowField(SendFrame, i), link_.SendData[i])) return;
    // Positions and SendData go out with the command, and ReceData takes the values shown in the
    // receive rows; text typed in those rows is never read.
    link_.nStatus = driver::SendNIO(link_.hPort, link_.nAddress, link_.nCommand, link_.Positions.data(),
                                    link_.SendData.data(), link_.ReceData.data());
    showStatus(StatusText(link_.nStatus));
    showValues(editRece, link_.ReceData);
}

// Closes the port, then ends the program.
void MainForm::btnExit_Click() {
    Form_Unload();
    endProgram();
}

}  // namespace velmar::nimbal
