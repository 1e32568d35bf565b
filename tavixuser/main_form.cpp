/*
 * The Tavix main window, built on the shared CommandWindow. The constructor adds the modifier,
 * position and info rows, the Help menu and the signal connections, then sets the link's port
 * defaults through Form_Load. Send reads every box into the shared LinkState, returning at the
 * first one readField rejects. It then calls the driver once and writes the status and the info
 * values back. Exit ends the program without closing the port.
 */
#include "main_form.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "driver_api.h"
#include "message_box.h"
#include "status_text.h"
#include "velmarnrd.h"

namespace velmar::tavix {
namespace {

// In order: the window caption, the help file's name, the help viewer's caption and the port
// settings button's text.
const CommandWindow::Texts kTexts{"Velmarware User's Utility", "tavixuser_help.txt", "Tavixuser Help",
                                  "Configure Port"};

}  // namespace

MainForm::MainForm(LinkState& link, QWidget* parent) : CommandWindow(link, kTavixPortConfig, kTexts, parent) {
    ModFrame = makeFrame(QStringLiteral("ModFrame"), tr("Modifiers"));
    editMod = makeRows(ModFrame, QStringLiteral("editMod"), 2, 0);
    PosFrame = makeFrame(QStringLiteral("PosFrame"), tr("Positions"));
    // The last number is each box's typing limit, 0 for none: modifiers take any length, positions
    // two characters and info values six.
    editPos = makeRows(PosFrame, QStringLiteral("editPos"), 16, 2);
    InfoFrame = makeFrame(QStringLiteral("InfoFrame"), tr("Info Array"));
    // RowUse::Answers marks these as the boxes the answer is written to, yet Send still reads them
    // before sending.
    editInfo = makeRows(InfoFrame, QStringLiteral("editInfo"), 16, 6, RowUse::Answers);
    // The buttons stand in this order from the top down, which the shared tests check.
    arrange(ModFrame, {btnSend, btnClear, btnConfigPort, btnHelp, btnExit}, PosFrame, InfoFrame);

    // The menu's Alt+H mnemonic is shared with the Help button, so repeated presses move between
    // the two.
    mnuHelp = menuBar()->addMenu(tr("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpTopics = mnuHelp->addAction(tr("Help &Topics"));
    mnuHelpTopics->setObjectName(QStringLiteral("mnuHelpTopics"));
    mnuAbout = mnuHelp->addAction(tr("&About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));

    connect(btnSend, &QPushButton::clicked, this, [this] { btnSend_Click(); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExit_Click(); });
    // The menu item opens the same help viewer as btnHelp.
    connect(mnuHelpTopics, &QAction::triggered, this, [this] { Help(); });
    connect(mnuAbout, &QAction::triggered, this, [this] { mnuAbout_Click(); });
    Form_Load();
}

void MainForm::Form_Load() {
    // These settings hold once COM1 is opened, because the port settings form offers no format, so
    // nFormat stays Tavix.
    link_.sngTimeOut = 1.0f;
    link_.nRetries = 1;
    link_.nFormat = VELMARNRD_FORMAT_TAVIX;
    link_.nVerify = VELMARNRD_VERIFICATION_CHECKSUM256;
}

void MainForm::btnSend_Click() {
    if (!readField(editAddress, tr("Address"), link_.nAddress)) return;
    if (!readField(editCommand, tr("Command"), link_.nCommand)) return;
    // Reads go in a fixed order: a box that does not fit shows a message naming it, leaves the
    // earlier values stored in link_, and stops before the driver is called.
    for (int i = 0; i < 2; ++i)
        if (!readField(editMod[i], rowField(ModFrame, i), link_.Modifiers[i])) return;
    for (int i = 0; i < 16; ++i) {
        if (!readField(editPos[i], rowField(PosFrame, i), link_.Positions[i])) return;
        if (!readField(editInfo[i], rowField(InfoFrame, i), link_.InfoArray[i])) return;
    }
    link_.nStatus = driver::SendTavix(link_.hPort, link_.nAddress, link_.nCommand, link_.Positions.data(),
                                      link_.Modifiers.data(), link_.InfoArray.data());
    // The label reads " 0   Success" for 0, and "-3   Error from Tavix brain" for brain error -3.
    showStatus(TavixError(link_.nStatus));
    // Shown whatever the status: after a brain error, an info box typed "5.4" shows " 5", the
    // value Send read.
    showValues(editInfo, link_.InfoArray);
}

// Ends the program at once; the port is not closed on this path.
void MainForm::btnExit_Click() { endProgram(); }

// An information box titled Help.
void MainForm::mnuAbout_Click() {
    showMessage(this, tr("Tavix User Utility, September 1998."), tr("Help"), MessageIcon::Information);
}

}  // namespace velmar::tavix
