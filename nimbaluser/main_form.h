// The main window of nimbaluser: one Nimbal I/O command (address, command, two positions
// and sixteen send values) sent to a brain, and the sixteen values that come back.
#pragma once

#include <vector>

#include "command_window.h"

namespace velmar::nimbal {

class MainForm : public CommandWindow {
    Q_OBJECT

public:
    explicit MainForm(LinkState& link, QWidget* parent = nullptr);

    void Form_Load();
    void btnSend_Click();
    void btnExit_Click();

    QGroupBox* PosFrame;
    QGroupBox* SendFrame;
    QGroupBox* ReceFrame;
    std::vector<QLineEdit*> editPos;
    std::vector<QLineEdit*> editSend;
    std::vector<QLineEdit*> editRece;
};

}  // namespace velmar::nimbal
