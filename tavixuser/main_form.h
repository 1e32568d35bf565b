// The main window of tavixuser: one Tavix command (address, command, two modifiers,
// sixteen positions and sixteen info values) sent to a brain, and its answer.
#pragma once

#include <vector>

#include "command_window.h"

class QAction;
class QMenu;

namespace velmar::tavix {

class MainForm : public CommandWindow {
    Q_OBJECT

public:
    explicit MainForm(LinkState& link, QWidget* parent = nullptr);

    void Form_Load();
    void btnSend_Click();
    void btnExit_Click();
    void mnuAbout_Click();

    QGroupBox* ModFrame;
    QGroupBox* PosFrame;
    QGroupBox* InfoFrame;
    std::vector<QLineEdit*> editMod;
    std::vector<QLineEdit*> editPos;
    std::vector<QLineEdit*> editInfo;
    QMenu* mnuHelp;
    QAction* mnuHelpTopics;
    QAction* mnuAbout;
};

}  // namespace velmar::tavix
