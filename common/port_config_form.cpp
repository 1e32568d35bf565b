/*
 * Builds and runs the port settings dialog over a LinkState and a PortConfigVariant, both held by
 * reference, so both must outlive the form. The constructor lays out three frames and two buttons.
 * Form_Load, reached once through ensureLoaded, fills every list from the variant, and selecting a
 * port type shows the TQ3 frame or the RS232 frame. showModal refreshes the port tooltips at each
 * showing and then runs the dialog. OK reads the time-out and retry count, closes the current
 * port, writes the settings into the LinkState and opens the chosen port; only a status of 0 hides
 * the form and calls enableSend.
 */
#include "port_config_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "combo_list.h"
#include "driver_api.h"
#include "message_box.h"
#include "number_text.h"
#include "port_tooltips.h"
#include "typing_limit.h"
#include "velmarerr.h"

namespace velmar {
namespace {

// Stored as the status before any open call, so a port type that is neither TQ3 nor RS232 keeps
// this status and OK reports it as an open failure.
constexpr int16_t kNoOpen = VELMARERR_NO_PORT_OPENED;

QFont boldFont(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    return font;
}

// The grid made here becomes the frame's layout, and addRow takes it back with a static_cast, so
// every frame passed to addRow must come from here.
QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& caption) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(name);
    frame->setFont(boldFont(frame));
    new QGridLayout(frame);
    return frame;
}

// A row of a frame: a bold label with its control to the right.
QLabel* addRow(QGroupBox* frame, const QString& text, QWidget* control, const QString& labelName = {}) {
    auto* grid = static_cast<QGridLayout*>(frame->layout());
    auto* label = new QLabel(text, frame);
    label->setFont(boldFont(label));
    if (!labelName.isEmpty()) label->setObjectName(labelName);
    label->setBuddy(control);
    // Children inherit the frame's bold font, so the control is set back to a plain font here;
    // only the label stays bold.
    QFont plain = control->font();
    plain.setBold(false);
    control->setFont(plain);
    // Each row goes below the rows already in the grid, so rows appear in the order of the calls.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
    return label;
}

QLineEdit* makeBox(QWidget* parent, const QString& name, const QString& text, int limit) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    setTypingLimit(box, limit);
    return box;
}

}  // namespace

// CustomizeWindowHint with only WindowTitleHint keeps the title bar but drops its close, minimise
// and maximise buttons.
PortConfigForm::PortConfigForm(LinkState& link, const PortConfigVariant& variant,
                               std::function<void()> enableSend, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      link_(link),
      variant_(variant),
      enableSend_(std::move(enableSend)) {
    setObjectName(QStringLiteral("PortConfigForm"));
    setWindowTitle(QString::fromLatin1(variant.caption));

    PortTypeFrame = makeFrame(this, QStringLiteral("PortTypeFrame"), tr("Communication Port"));
    PortType = makeDropDownList(PortTypeFrame, QStringLiteral("PortType"));
    addRow(PortTypeFrame, tr("Port Type:"), PortType);
    // AsciiBinary, DVF and lblDVF stay null in a variant without format choice, and every later
    // use checks hasFormatChoice first.
    if (variant.hasFormatChoice) {
        AsciiBinary = makeDropDownList(PortTypeFrame, QStringLiteral("AsciiBinary"));
        addRow(PortTypeFrame, tr("Ascii / Binary:"), AsciiBinary);
        DVF = makeDropDownList(PortTypeFrame, QStringLiteral("DVF"));
        lblDVF = addRow(PortTypeFrame, tr("Data Verification:"), DVF, QStringLiteral("lblDVF"));
    }
    // These texts are what OK reads if the user changes nothing: a retry count of 1 and a time-out
    // of 1.0 seconds.
    editRetry = makeBox(PortTypeFrame, QStringLiteral("editRetry"), QStringLiteral("1"), 1);
    addRow(PortTypeFrame, tr("Retry Count:"), editRetry);
    editTimeOut = makeBox(PortTypeFrame, QStringLiteral("editTimeOut"), QStringLiteral("1.0"), 4);
    addRow(PortTypeFrame, QString::fromLatin1(variant.timeOutLabel), editTimeOut);

    TQ3Frame = makeFrame(this, QStringLiteral("TQ3Frame"), tr("TQ3 Parameters"));
    Tq3IoPort = makeDropDownList(TQ3Frame, QStringLiteral("Tq3IoPort"));
    addRow(TQ3Frame, tr("I/O Port Address:"), Tq3IoPort);
    Tq3Baud = makeDropDownList(TQ3Frame, QStringLiteral("Tq3Baud"));
    addRow(TQ3Frame, tr("Baud Rate:"), Tq3Baud);
    // Both parameter frames start hidden; PortType_Click shows one of them once a port type is
    // selected.
    TQ3Frame->hide();

    Rs232Frame = makeFrame(this, QStringLiteral("Rs232Frame"), tr("RS232 Parameters"));
    WinApiPort = makeDropDownList(Rs232Frame, QStringLiteral("WinApiPort"));
    addRow(Rs232Frame, tr("Port Number:"), WinApiPort);
    WinApiBaud = makeDropDownList(Rs232Frame, QStringLiteral("WinApiBaud"));
    addRow(Rs232Frame, tr("Baud Rate:"), WinApiBaud);
    Rs232Frame->hide();

    btnPortOk = new QPushButton(tr("&OK"), this);
    btnPortOk->setObjectName(QStringLiteral("btnPortOk"));
    btnPortOk->setDefault(true);
    btnPortCancel = new QPushButton(tr("&Cancel"), this);
    btnPortCancel->setObjectName(QStringLiteral("btnPortCancel"));

    auto* frames = new QVBoxLayout;
    frames->addWidget(PortTypeFrame);
    frames->addWidget(TQ3Frame);
    frames->addWidget(Rs232Frame);
    frames->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnPortOk);
    buttons->addWidget(btnPortCancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(buttons);
    // The fixed-size constraint resizes the dialog to its contents whenever a frame is shown or
    // hidden, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A selection made by the program counts as a click, as one by the user does.
    connect(PortType, &QComboBox::currentIndexChanged, this, [this] { PortType_Click(); });
    connect(btnPortOk, &QPushButton::clicked, this, [this] { btnPortOk_Click(); });
    connect(btnPortCancel, &QPushButton::clicked, this, [this] { btnPortCancel_Click(); });
}

// loaded_ is set before Form_Load, so the lists are filled and selected only once; later showings
// keep whatever the user chose last.
void PortConfigForm::ensureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    Form_Load();
}

void PortConfigForm::showModal() {
    ensureLoaded();
    // This runs after ensureLoaded because the tooltips attach to entries the lists already hold.
    showPortDevices(WinApiPort, Tq3IoPort);  // as the variables and the ports file say now
    exec();
}

void PortConfigForm::fill(QComboBox* list, const ListSpec& wanted) {
    // Clearing drops the current index to -1, which PortType_Click ignores. Adding the first
    // entry, or setting selectedAtLoad, then emits currentIndexChanged, so filling PortType also
    // shows its frame: selection 0 picks TQ3 Port and shows TQ3Frame.
    list->clear();
    for (const ListEntry& entry : wanted.entries) ComboAddItem(list, QString::fromLatin1(entry.text), entry.value);
    list->setCurrentIndex(wanted.selectedAtLoad);
}

void PortConfigForm::Form_Load() {
    fill(PortType, variant_.portType);
    if (variant_.hasFormatChoice) {
        fill(AsciiBinary, variant_.asciiBinary);
        fill(DVF, variant_.dvf);
    }
    fill(Tq3IoPort, variant_.ioPort);
    fill(Tq3Baud, variant_.tq3Baud);
    fill(WinApiBaud, variant_.winApiBaud);
    fill(WinApiPort, variant_.winApiPort);
}

void PortConfigForm::PortType_Click() {
    // Nothing is selected while a list is cleared, so nPortType and the frames keep their state.
    if (PortType->currentIndex() < 0) return;
    nPortType = ComboItemData(PortType);
    // Any other value leaves both frames as they are.
    if (nPortType == kTq3PortType) {
        TQ3Frame->show();
        Rs232Frame->hide();
    } else if (nPortType == kRs232PortType) {
        TQ3Frame->hide();
        Rs232Frame->show();
    }
}

void PortConfigForm::btnPortOk_Click() {
    const QString errorTitle = QString::fromLatin1(variant_.openErrorTitle);
    // A time-out beyond a float's range is refused before anything changes.
    const std::optional<float> timeOut = toSingle(readNumber(editTimeOut->text()));
    if (!timeOut) {
        showMessage(this,
                    tr("The time-out \"%1\" is too large. Enter the time-out in seconds, for example 1.0.")
                        .arg(editTimeOut->text()),
                    errorTitle);
        return;
    }

    // The old port is closed only after the time-out has passed its check; from here on, a failed
    // open does not reopen the old port.
    driver::PortClose(link_.hPort);
    // The port type is read again from the list at OK, whatever PortType_Click last stored.
    nPortType = ComboItemData(PortType);
    link_.sngTimeOut = *timeOut;
    // A retry count that does not fit in 32 bits becomes 0, and text with no number also reads as
    // 0. For example, "x" gives 0 and "2.5" rounds to 2.
    link_.nRetries = toInt32(readNumber(editRetry->text())).value_or(0);
    // Without format choice, nFormat and nVerify keep the values the LinkState already holds and
    // go to the open call unchanged.
    if (variant_.hasFormatChoice) {
        link_.nFormat = ComboItemData(AsciiBinary);
        link_.nVerify = ComboItemData(DVF);
    }
    link_.nStatus = kNoOpen;
    if (nPortType == kTq3PortType) {
        link_.nIoPort = ComboItemData(Tq3IoPort);
        link_.nBaud = ComboItemData(Tq3Baud);
        link_.nStatus = driver::PortOpenTQ3(&link_.hPort, link_.nIoPort, link_.nBaud, link_.sngTimeOut,
                                            link_.nRetries, link_.nFormat, link_.nVerify);
    } else if (nPortType == kRs232PortType) {
        link_.nComPort = ComboItemData(WinApiPort);
        link_.nBaud = ComboItemData(WinApiBaud);
        link_.nStatus = driver::PortOpenWinApi(&link_.hPort, link_.nComPort, link_.nBaud, link_.sngTimeOut,
                                               link_.nRetries, link_.nFormat, link_.nVerify);
    }

    // On failure the form stays open so the settings can be changed. showNumber puts a blank
    // before a non-negative status, so status 5 appends " 5" to the error text.
    if (link_.nStatus != 0) {
        showMessage(this, QString::fromLatin1(variant_.openErrorText) + showNumber(link_.nStatus), errorTitle);
        return;
    }
    // Only a successful open hides the form and calls enableSend_, which is skipped when empty.
    hide();
    if (enableSend_) enableSend_();
}

void PortConfigForm::btnPortCancel_Click() { hide(); }

void PortConfigForm::reject() { btnPortCancel_Click(); }

void PortConfigForm::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace velmar
