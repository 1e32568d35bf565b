// The port settings form: the user chooses a TQ3 card port or an RS232 port with its
// baud rate, retry count and time-out (and, in one variant, the message format and data
// verification); OK closes the current port and opens the chosen one.
#pragma once

#include <QDialog>

#include <functional>

#include "link_state.h"
#include "port_config_variants.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmar {

class PortConfigForm : public QDialog {
    Q_OBJECT

public:
    // `enableSend` is how a successful OK enables the main window's Send button.
    PortConfigForm(LinkState& link, const PortConfigVariant& variant, std::function<void()> enableSend,
                   QWidget* parent = nullptr);

    // Shows the form modally; it is loaded at its first showing.
    void showModal();
    // Loads the form once (tests drive it without a modal loop).
    void ensureLoaded();

    void Form_Load();
    void PortType_Click();
    void btnPortOk_Click();
    void btnPortCancel_Click();

    int32_t nPortType = 0;

    QGroupBox* PortTypeFrame;
    QGroupBox* TQ3Frame;
    QGroupBox* Rs232Frame;
    QComboBox* PortType;
    QComboBox* AsciiBinary = nullptr;
    QLabel* lblDVF = nullptr;
    QComboBox* DVF = nullptr;
    QLineEdit* editRetry;
    QLineEdit* editTimeOut;
    QComboBox* Tq3IoPort;
    QComboBox* Tq3Baud;
    QComboBox* WinApiPort;
    QComboBox* WinApiBaud;
    QPushButton* btnPortOk;
    QPushButton* btnPortCancel;

protected:
    // The form is left only through its buttons: Escape is Cancel, the window cannot be
    // closed otherwise.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fill(QComboBox* list, const ListSpec& wanted);

    LinkState& link_;
    const PortConfigVariant& variant_;
    std::function<void()> enableSend_;
    bool loaded_ = false;
};

}  // namespace velmar
