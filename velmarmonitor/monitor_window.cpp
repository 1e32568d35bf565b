/*
 * Builds the traffic window's widgets around a MonitorSession, which owns the frame model, the
 * filter proxy, the statistics and the sources; the window keeps copies of those pointers and no
 * frame state of its own. Records flow from the sources through the session's batches. Before each
 * batch, framesAboutToBeShown lets the window add new programs, ports and statuses to the filter
 * lists and decide whether to follow; framesShown then scrolls. Filter widgets rebuild a
 * FrameFilter and hand it to the session, and the session's changed signal refreshes the status
 * bar counts. After any change of source, recording or capture, updateSourceLabel recomputes the
 * source text, which actions are enabled and the title. Opening a capture may create a second
 * window. Clearing, quitting and closing pass through mayDiscardFrames.
 */
#include "monitor_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>

#include "address_statistics_model.h"
#include "capture_file.h"
#include "csv_writer.h"
#include "error_row_delegate.h"
#include "frame_csv.h"
#include "frame_details_pane.h"
#include "find_bar.h"
#include "frame_fields.h"
#include "frame_filter.h"
#include "frame_find.h"
#include "frame_navigation.h"
#include "frame_table_model.h"
#include "frame_text.h"
#include "live_source.h"
#include "message_box.h"
#include "monitor_session.h"
#include "monitor_settings.h"
#include "plot_dock.h"
#include "program_icon.h"
#include "sniff_dialog.h"
#include "sniff_source.h"

namespace velmar::monitor {
namespace {

// A column's widest usual text, which sets its width once: columns are never fitted to their
// contents as frames arrive.
const char* columnSample(Column column) {
    switch (column) {
    case Column::Time: return "0000-00-00T00:00:00.000000+00:00";
    case Column::Delta: return "000.000000";
    case Column::Program: return "velmarmonitor";
    case Column::Pid: return "4194304";
    case Column::Port: return "/dev/ttyUSB00";
    case Column::Direction: return "Dir";
    case Column::Address: return "Address";
    case Column::CommandOrStatus: return "command 255";
    case Column::Verification: return "Check";
    case Column::RoundTrip: return "1000000";
    case Column::Attempt: return "Attempt";
    case Column::Values: return "-2147483648 0 0 0 0 0 0 0 0 0";
    case Column::Bytes: return "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    }
    // Reached only for a value outside the listed columns: an empty sample measures zero, so the
    // title alone sets that width.
    return "";
}

// The object name lets the action be looked up with findChild; an empty key sequence leaves the
// action with no shortcut.
QAction* makeAction(QObject* parent, const char* name, const QString& text,
                    const QKeySequence& shortcut = QKeySequence()) {
    auto* action = new QAction(text, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

}  // namespace

// The order of the build steps matters. The session comes first, since every step reads the models
// it hands out. Actions exist before menus and the table add them, and buildMenus creates viewMenu
// before buildStatistics adds its toggles.
MonitorWindow::MonitorWindow(std::size_t capacity, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MonitorWindow"));
    setWindowTitle(tr("VelmarMonitor"));
    setWindowIcon(programIcon("velmarmonitor"));

    // The session is a child of the window and goes with it; the model and source pointers copied
    // below stay owned by the session.
    session = new MonitorSession(capacity, this);
    session->setObjectName(QStringLiteral("session"));
    frameModel = session->frameModel();
    frameFilterProxy = session->frameFilterProxy();
    statisticsModel = session->statisticsModel();
    liveSource = session->liveSource();
    sniffSource = session->sniffSource();
    // The session has put what the sniff delivered into the table by now.
    connect(sniffSource, &SniffSource::stopped, this, [this](const QString& reason) {
        // Refreshes the label so "Sniffing" disappears and Stop Sniffing is disabled.
        updateSourceLabel();
        statusBar()->showMessage(tr("Sniffing stopped: %1").arg(reason));
    });
    // Told after the delivery of the batch that failed: the message's own event loop must not
    // deliver newer batches before it.
    connect(
        session, &MonitorSession::recordingFailed, this,
        [this](const QString& reason) {
            // The path is read before the label is refreshed, so the message can name the file.
            const QString path = QDir::toNativeSeparators(session->recordingPath());
            updateSourceLabel();
            showMessage(this, tr("Recording to %1 stopped: %2").arg(path, reason), QString(), MessageIcon::Warning);
        },
        Qt::QueuedConnection);

    buildActions();
    buildMenus();
    buildFilterBar();
    buildTable();
    buildStatistics();
    buildStatusBar();
    resize(1280, 800);
    // The label and counts are set once here, before any session signal has come.
    updateSourceLabel();
    updateStatus();

    connect(session, &MonitorSession::framesAboutToBeShown, this,
            [this](const std::vector<traffic::Record>& records) {
                // The filter lists are extended before the rows land, so a new program or port can
                // be chosen as soon as it is shown.
                noteFilterChoices(records);
                QScrollBar* scroll = frameTable->verticalScrollBar();
                // This is measured before the insert. Afterwards the maximum has grown, and a view
                // that was at the old bottom would no longer read as at the bottom. Example: value
                // 500 of maximum 500 follows; 480 of 500 stays put.
                followBatch_ = actionAutoScroll->isChecked() && scroll->value() >= scroll->maximum();
            });
    connect(session, &MonitorSession::framesShown, this, [this] {
        // Uses the choice made when the batch was announced, not the scroll position after the
        // insert.
        if (followBatch_) frameTable->scrollToBottom();
    });
    connect(session, &MonitorSession::changed, this, &MonitorWindow::updateStatus);
}

MonitorWindow::~MonitorWindow() = default;

void MonitorWindow::buildActions() {
    actionOpenCapture = makeAction(this, "actionOpenCapture", tr("&Open Capture..."), QKeySequence::Open);
    actionSaveCapture = makeAction(this, "actionSaveCapture", tr("&Save Capture As..."), QKeySequence::Save);
    actionSaveCsv = makeAction(this, "actionSaveCsv", tr("Save as &CSV..."));
    actionSniff = makeAction(this, "actionSniff", tr("S&niff a Device..."));
    actionStopSniffing = makeAction(this, "actionStopSniffing", tr("S&top Sniffing"));
    actionRecord = makeAction(this, "actionRecord", tr("&Record to..."));
    actionRecord->setToolTip(tr("Write every frame to a capture file as it comes, also while paused"));
    actionStopRecording = makeAction(this, "actionStopRecording", tr("Stop Re&cording"));
    actionAskBeforeDiscarding =
        makeAction(this, "actionAskBeforeDiscarding", tr("&Ask Before Discarding Unsaved Frames"));
    actionAskBeforeDiscarding->setCheckable(true);
    // Starts from the stored setting; opening the File menu checks it again, since another window
    // may write it.
    actionAskBeforeDiscarding->setChecked(askBeforeDiscarding());
    actionQuit = makeAction(this, "actionQuit", tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    actionPause = makeAction(this, "actionPause", tr("&Pause"), QKeySequence(Qt::CTRL | Qt::Key_E));
    actionPause->setCheckable(true);
    // While paused the session only counts; the tooltip repeats that for the user.
    actionPause->setToolTip(tr("Pause (Space in the table): frames are counted in the statistics, but not shown or kept"));
    actionClear = makeAction(this, "actionClear", tr("&Clear"), QKeySequence(Qt::CTRL | Qt::Key_L));
    actionAutoScroll = makeAction(this, "actionAutoScroll", tr("&Follow New Frames"));
    actionAutoScroll->setCheckable(true);
    // Following is on by default; it takes effect only while the view is at its bottom.
    actionAutoScroll->setChecked(true);
    actionFitColumns = makeAction(this, "actionFitColumns", tr("&Fit Columns to Contents"));

    connect(actionOpenCapture, &QAction::triggered, this, &MonitorWindow::askOpenCapture);
    connect(actionSaveCapture, &QAction::triggered, this, &MonitorWindow::askSaveCapture);
    connect(actionSaveCsv, &QAction::triggered, this, &MonitorWindow::askSaveCsv);
    connect(actionSniff, &QAction::triggered, this, &MonitorWindow::askSniff);
    connect(actionStopSniffing, &QAction::triggered, this, &MonitorWindow::stopSniffing);
    connect(actionRecord, &QAction::triggered, this, &MonitorWindow::askRecord);
    connect(actionStopRecording, &QAction::triggered, this, [this] {
        session->stopRecording();
        updateSourceLabel();
    });
    // Each toggle writes the setting at once. Re-checking it from the stored value in aboutToShow
    // writes that same value back.
    connect(actionAskBeforeDiscarding, &QAction::toggled, this, &setAskBeforeDiscarding);
    // Every window: each asks for its own unsaved frames.
    connect(actionQuit, &QAction::triggered, this, &QApplication::closeAllWindows);
    // toggled fires for menu clicks, the toolbar button, the Space key and setChecked alike.
    // setPaused changes the check only when it differs, so the signal does not loop.
    connect(actionPause, &QAction::toggled, this, &MonitorWindow::setPaused);
    connect(actionClear, &QAction::triggered, this, [this] {
        // Asks first when frames were never saved and the setting is on; declining leaves
        // everything held.
        if (mayDiscardFrames()) clearFrames();
    });
    // This fit happens only on request; otherwise the widths stay those set in buildTable.
    connect(actionFitColumns, &QAction::triggered, this, [this] { frameTable->resizeColumnsToContents(); });
}

void MonitorWindow::buildMenus() {
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    // The menus are created in menu bar order: File, Capture, View, then Go from buildGoMenu.
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(actionOpenCapture);
    file->addAction(actionSaveCapture);
    file->addAction(actionSaveCsv);
    file->addSeparator();
    file->addAction(actionSniff);
    file->addAction(actionStopSniffing);
    file->addSeparator();
    file->addAction(actionRecord);
    file->addAction(actionStopRecording);
    file->addSeparator();
    file->addAction(actionAskBeforeDiscarding);
    file->addSeparator();
    file->addAction(actionQuit);
    // Another window may have changed the setting.
    connect(file, &QMenu::aboutToShow, this,
            [this] { actionAskBeforeDiscarding->setChecked(askBeforeDiscarding()); });

    QMenu* capture = menuBar()->addMenu(tr("&Capture"));
    capture->setObjectName(QStringLiteral("captureMenu"));
    capture->addAction(actionPause);
    capture->addAction(actionClear);

    viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    viewMenu->addAction(actionAutoScroll);
    viewMenu->addAction(actionFitColumns);
    // The Time submenu goes inside View, so viewMenu must already exist here.
    buildTimeMenu();
    buildGoMenu();
}

void MonitorWindow::buildGoMenu() {
    actionFind = makeAction(this, "actionFind", tr("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F));
    actionFindNext = makeAction(this, "actionFindNext", tr("Find &Next"), QKeySequence(Qt::Key_F3));
    actionFindPrevious = makeAction(this, "actionFindPrevious", tr("Find &Previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    actionGoToFrame = makeAction(this, "actionGoToFrame", tr("&Go to Frame..."), QKeySequence(Qt::CTRL | Qt::Key_G));
    actionGoToAnswer = makeAction(this, "actionGoToAnswer", tr("Go to &Answer"));
    actionGoToCommand = makeAction(this, "actionGoToCommand", tr("Go to &Command"));
    connect(actionFind, &QAction::triggered, this, [this] { findBar->open(); });
    // F3 and Shift+F3 run the bar's current query without the bar having focus.
    connect(actionFindNext, &QAction::triggered, this, [this] { findFromBar(false); });
    connect(actionFindPrevious, &QAction::triggered, this, [this] { findFromBar(true); });
    connect(actionGoToFrame, &QAction::triggered, this, &MonitorWindow::askGoToFrame);
    connect(actionGoToAnswer, &QAction::triggered, this, &MonitorWindow::goToAnswer);
    connect(actionGoToCommand, &QAction::triggered, this, &MonitorWindow::goToCommand);

    QMenu* go = menuBar()->addMenu(tr("&Go"));
    go->setObjectName(QStringLiteral("goMenu"));
    go->addActions({actionFind, actionFindNext, actionFindPrevious});
    go->addSeparator();
    go->addActions({actionGoToFrame, actionGoToAnswer, actionGoToCommand});

    // The find bar sits in the bottom toolbar area and stays hidden until Find opens it.
    findBar = new FindBar(this);
    addToolBar(Qt::BottomToolBarArea, findBar);
    findBar->hide();
    // A request from the bar goes through the same search as Find Next and Find Previous.
    connect(findBar, &FindBar::findRequested, this, &MonitorWindow::findFromBar);
}

void MonitorWindow::buildTimeMenu() {
    QMenu* time = viewMenu->addMenu(tr("&Time"));
    time->setObjectName(QStringLiteral("timeMenu"));
    // Each choice is checkable and joins a QActionGroup, exclusive by default, so checking one
    // unchecks the rest of its group.
    const auto choice = [&](QActionGroup* group, const char* name, const QString& text, auto apply) {
        QAction* action = makeAction(group, name, text);
        action->setCheckable(true);
        time->addAction(action);
        connect(action, &QAction::triggered, this, [this, apply] {
            apply();
            // The details pane formats time with the model's format, so the current frame is drawn
            // again after every change.
            showCurrentFrame();
        });
        return action;
    };
    auto* zones = new QActionGroup(this);
    zones->setObjectName(QStringLiteral("timeZoneGroup"));
    actionTimeLocal = choice(zones, "actionTimeLocal", tr("&Local Date and Time"),
                             [this] { frameModel->setTimeZone(TimeZoneChoice::Local); });
    actionTimeUtc = choice(zones, "actionTimeUtc", tr("&UTC Date and Time"),
                           [this] { frameModel->setTimeZone(TimeZoneChoice::Utc); });
    time->addSeparator();
    auto* origins = new QActionGroup(this);
    origins->setObjectName(QStringLiteral("timeOriginGroup"));
    actionTimeClock = choice(origins, "actionTimeClock", tr("&Clock Time"),
                             [this] { frameModel->setTimeOrigin(TimeOrigin::Clock); });
    actionTimeSinceFirst = choice(origins, "actionTimeSinceFirst", tr("Seconds Since the &First Frame"),
                                  [this] { frameModel->setTimeOrigin(TimeOrigin::FirstFrame); });
    actionTimeSinceMark = choice(origins, "actionTimeSinceMark", tr("Seconds Since the &Marked Frame"),
                                 [this] { frameModel->setTimeOrigin(TimeOrigin::MarkedFrame); });
    // The check marks start from the model's format, so the menu agrees with it before the user
    // picks anything.
    const TimeFormat& format = frameModel->timeFormat();
    (format.zone == TimeZoneChoice::Utc ? actionTimeUtc : actionTimeLocal)->setChecked(true);
    // Exactly one of these three is true for any origin; checking it clears the others in the
    // group.
    actionTimeClock->setChecked(format.origin == TimeOrigin::Clock);
    actionTimeSinceFirst->setChecked(format.origin == TimeOrigin::FirstFrame);
    actionTimeSinceMark->setChecked(format.origin == TimeOrigin::MarkedFrame);
    time->addSeparator();
    // Marking sets the frame the "since the marked frame" origin counts from.
    actionMarkFrame = makeAction(this, "actionMarkFrame", tr("M&ark Frame"), QKeySequence(Qt::CTRL | Qt::Key_M));
    actionMarkFrame->setToolTip(tr("Mark the selected frame: the time column can count from it"));
    connect(actionMarkFrame, &QAction::triggered, this, &MonitorWindow::markCurrentFrame);
    time->addAction(actionMarkFrame);
}

void MonitorWindow::buildFilterBar() {
    filterBar = addToolBar(tr("Filters"));
    filterBar->setObjectName(QStringLiteral("filterBar"));
    filterBar->setMovable(false);

    // A drop-down list whose first entry lets everything through.
    const auto filterCombo = [this](const char* name, const QString& all) {
        auto* combo = new QComboBox(filterBar);
        combo->setObjectName(QString::fromLatin1(name));
        // Index 0 is the "all" entry; applyFilter reads any index above 0 as a constraint.
        combo->addItem(all);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        return combo;
    };
    programFilter = filterCombo("programFilter", tr("All programs"));
    portFilter = filterCombo("portFilter", tr("All ports"));
    addressFilter = new QLineEdit(filterBar);
    addressFilter->setObjectName(QStringLiteral("addressFilter"));
    addressFilter->setPlaceholderText(tr("All addresses"));
    // The validator accepts only text matching the filter's address pattern, so readFilterAddress
    // sees no other form.
    addressFilter->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(kFilterAddressPattern)), addressFilter));
    addressFilter->setToolTip(tr("An address in decimal (12) or hexadecimal (0x0C)"));
    addressFilter->setClearButtonEnabled(true);
    // Roughly eighteen average characters wide, which is enough for a hexadecimal address with its
    // prefix.
    addressFilter->setMaximumWidth(fontMetrics().averageCharWidth() * 18);
    errorsOnlyCheck = new QCheckBox(tr("&Errors only"), filterBar);
    errorsOnlyCheck->setObjectName(QStringLiteral("errorsOnlyCheck"));
    statusFilter = filterCombo("statusFilter", tr("All statuses"));
    kindFilter = filterCombo("kindFilter", tr("All kinds"));
    // Each kind's item data is its letter; applyFilter turns the letter back into a kind with
    // kindOfLetter.
    for (const velmarnrd::Kind kind : velmarnrd::kKinds)
        kindFilter->addItem(QString::fromStdString(kindText(kind)), QChar::fromLatin1(velmarnrd::kindLetter(kind)));
    checkFilter = filterCombo("checkFilter", tr("All checks"));
    // The item data is the verification's enum value as an int, cast back in applyFilter.
    checkFilter->addItem(tr("OK"), static_cast<int>(traffic::Verification::Ok));
    checkFilter->addItem(tr("BAD"), static_cast<int>(traffic::Verification::Bad));
    checkFilter->addItem(tr("No whole frame"), static_cast<int>(traffic::Verification::None));

    auto* programLabel = new QLabel(tr("Program:"), filterBar);
    programLabel->setObjectName(QStringLiteral("programLabel"));
    auto* portLabel = new QLabel(tr(" Port:"), filterBar);
    portLabel->setObjectName(QStringLiteral("portLabel"));
    auto* addressLabel = new QLabel(tr(" Address:"), filterBar);
    addressLabel->setObjectName(QStringLiteral("addressLabel"));
    filterBar->addWidget(programLabel);
    filterBar->addWidget(programFilter);
    filterBar->addWidget(portLabel);
    filterBar->addWidget(portFilter);
    filterBar->addWidget(addressLabel);
    filterBar->addWidget(addressFilter);
    // Label, combo and connection for status, kind and check; program and port get theirs further
    // down.
    for (const auto& [name, text, combo] : {std::tuple{"statusLabel", tr(" Status:"), statusFilter},
                                            std::tuple{"kindLabel", tr(" Kind:"), kindFilter},
                                            std::tuple{"checkLabel", tr(" Check:"), checkFilter}}) {
        auto* label = new QLabel(text, filterBar);
        label->setObjectName(QString::fromLatin1(name));
        filterBar->addWidget(label);
        filterBar->addWidget(combo);
        // Any change of choice rebuilds the whole filter from every widget, not just this one.
        connect(combo, &QComboBox::currentIndexChanged, this, &MonitorWindow::applyFilter);
    }
    filterBar->addSeparator();
    filterBar->addWidget(errorsOnlyCheck);
    filterBar->addSeparator();
    // These are the same actions as in the Capture menu, so the toolbar button and the menu share
    // one check state.
    filterBar->addAction(actionPause);
    filterBar->addAction(actionClear);

    connect(programFilter, &QComboBox::currentIndexChanged, this, &MonitorWindow::applyFilter);
    connect(portFilter, &QComboBox::currentIndexChanged, this, &MonitorWindow::applyFilter);
    // Every edit of the address refilters at once, including partial text the validator allows.
    connect(addressFilter, &QLineEdit::textChanged, this, &MonitorWindow::applyFilter);
    connect(errorsOnlyCheck, &QCheckBox::toggled, this, &MonitorWindow::applyFilter);
}

void MonitorWindow::buildTable() {
    mainSplitter = new QSplitter(Qt::Vertical, this);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));

    frameTable = new QTableView(mainSplitter);
    frameTable->setObjectName(QStringLiteral("frameTable"));
    // The table shows the proxy's rows, filtered and maybe sorted. A view row is not a model row,
    // so lookups go through frame numbers.
    frameTable->setModel(frameFilterProxy);
    frameTable->setItemDelegate(new ErrorRowDelegate(frameTable));
    frameTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    frameTable->setSelectionMode(QAbstractItemView::SingleSelection);
    frameTable->setWordWrap(false);
    frameTable->setAlternatingRowColors(true);
    // A click on a column's title sorts the view by it; the frames are in time order.
    frameTable->horizontalHeader()->setSortIndicator(static_cast<int>(Column::Time), Qt::AscendingOrder);
    frameTable->setSortingEnabled(true);
    frameTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows of one fixed height and columns of set widths: nothing is measured as frames arrive.
    QHeaderView* rows = frameTable->verticalHeader();
    rows->setVisible(false);
    // Fixed row heights let the view place rows without asking the delegate for each one's size.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* columns = frameTable->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // The last column takes whatever width is left.
    columns->setStretchLastSection(true);
    const QFontMetrics cells = frameTable->fontMetrics();
    const QFontMetrics titles = columns->fontMetrics();
    // Each width is the larger of its sample and its title plus 16 for padding. Example: a sample
    // 120 px wide and a title 60 px wide give 136.
    for (int c = 0; c < kColumnCount; ++c) {
        const auto column = static_cast<Column>(c);
        const int width = std::max(cells.horizontalAdvance(QString::fromUtf8(columnSample(column))),
                                   titles.horizontalAdvance(QString::fromUtf8(columnTitle(column))));
        frameTable->setColumnWidth(c, width + 16);
    }
    // The slot takes no arguments, so the index values of currentRowChanged are dropped;
    // showCurrentFrame reads the current index itself.
    connect(frameTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MonitorWindow::showCurrentFrame);
    // Right-click lists the table's own actions: go to answer or command, and mark.
    frameTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    frameTable->addActions({actionGoToAnswer, actionGoToCommand, actionMarkFrame});

    // Space pauses where it selects nothing else: in the table and the details, not on a button.
    auto* pauseKey = new QAction(tr("Pause"), mainSplitter);
    pauseKey->setObjectName(QStringLiteral("actionPauseKey"));
    pauseKey->setShortcut(QKeySequence(Qt::Key_Space));
    // The shortcut works only while focus is inside the splitter, so Space still presses a focused
    // button or toggles a check box.
    pauseKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // toggle flips the Pause action, whose toggled signal reaches setPaused.
    connect(pauseKey, &QAction::triggered, actionPause, &QAction::toggle);
    mainSplitter->addAction(pauseKey);

    detailsPane = new FrameDetailsPane(mainSplitter);
    detailsPane->setObjectName(QStringLiteral("detailsPane"));
    detailsPane->fieldsView->setContextMenuPolicy(Qt::ActionsContextMenu);
    detailsPane->fieldsView->addActions({actionGoToAnswer, actionGoToCommand});
    // A point can be plotted only for a frame with an address; the plot is keyed by the record's
    // port and that address.
    connect(detailsPane, &FrameDetailsPane::pointChosen, this, [this](int point) {
        const Frame* frame = currentFrame();
        if (frame != nullptr && frame->address)
            plotDock->showPointPlot(QString::fromStdString(frame->record.port), *frame->address, point);
    });
    mainSplitter->addWidget(frameTable);
    mainSplitter->addWidget(detailsPane);
    // Table and details share the height three to two.
    mainSplitter->setStretchFactor(0, 3);
    mainSplitter->setStretchFactor(1, 2);
    setCentralWidget(mainSplitter);
}

void MonitorWindow::buildStatistics() {
    statisticsDock = new QDockWidget(tr("Statistics by Source, Port and Address"), this);
    statisticsDock->setObjectName(QStringLiteral("statisticsDock"));
    statisticsTable = new QTableView(statisticsDock);
    statisticsTable->setObjectName(QStringLiteral("statisticsTable"));
    statisticsTable->setModel(statisticsModel);
    statisticsTable->verticalHeader()->setVisible(false);
    statisticsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    statisticsTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    statisticsTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Statistics columns follow their contents, unlike the frame table, whose widths are fixed.
    statisticsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    statisticsDock->setWidget(statisticsTable);
    addDockWidget(Qt::BottomDockWidgetArea, statisticsDock);
    // Room for eight rows beneath the titles, and a scroll bar when the columns are wide.
    constexpr int kRowsShown = 8;
    // Header, eight rows, a horizontal scroll bar and the frame on both sides. Example: 24 + 8 ×
    // 22 + 16 + 2 × 1 = 218 px.
    const int tableHeight = statisticsTable->horizontalHeader()->sizeHint().height() +
                            kRowsShown * statisticsTable->verticalHeader()->defaultSectionSize() +
                            statisticsTable->horizontalScrollBar()->sizeHint().height() +
                            2 * statisticsTable->frameWidth();
    // The dock's extra height over its table is its title; this is clamped to 0 in case the hints
    // give less.
    const int titleHeight = statisticsDock->sizeHint().height() - statisticsTable->sizeHint().height();
    resizeDocks({statisticsDock}, {tableHeight + std::max(titleHeight, 0)}, Qt::Vertical);

    // The dock's own show/hide action becomes the View menu entry, so it stays in step with the
    // dock.
    QAction* toggle = statisticsDock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("actionStatistics"));
    viewMenu->addAction(toggle);

    // The plot dock gets the session itself; it starts hidden and is shown from the View menu or a
    // chosen point.
    plotDock = new PlotDock(session, this);
    addDockWidget(Qt::RightDockWidgetArea, plotDock);
    plotDock->hide();
    plotDock->toggleViewAction()->setObjectName(QStringLiteral("actionPlots"));
    viewMenu->addAction(plotDock->toggleViewAction());
}

void MonitorWindow::buildStatusBar() {
    const auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        // Permanent widgets line up on the status bar's right in the order created, and temporary
        // messages use the space to their left.
        statusBar()->addPermanentWidget(l);
        return l;
    };
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    legendLabel = label("legendLabel");
    legendLabel->setTextFormat(Qt::RichText);
    // The legend colours come from the same functions that colour the rows, so the legend matches
    // the table.
    legendLabel->setText(tr("<span style=\"color:%1\">\u25A0 failed</span> <span style=\"color:%2\">\u25A0 time-out or retry</span>")
                             .arg(failureColour().name(), warningColour().name()));
    legendLabel->setToolTip(tr("Red rows failed; amber rows timed out or belong to a retry"));
    sourceLabel = label("sourceLabel");
    framesLabel = label("framesLabel");
    droppedLabel = label("droppedLabel");
    // The capacity is read once here, so the tooltip names the limit this window was built with.
    droppedLabel->setToolTip(tr("Frames this window let go: the oldest when the table holds %L1, and any that came faster than it could take them").arg(frameModel->capacity()));
    senderDroppedLabel = label("senderDroppedLabel");
    senderDroppedLabel->setToolTip(tr("Records the programs could not hand to this window (its queue was full)"));
    rejectedLabel = label("rejectedLabel");
    rejectedLabel->setToolTip(tr("Datagrams refused: from another user, or no records"));
    pausedLabel = label("pausedLabel");
}

bool MonitorWindow::startListening() {
    // A window showing a capture never listens.
    if (showsCapture()) return false;
    QString error;
    const bool ok = session->startListening(error);
    // On failure the reason is kept for the source label. It is cleared on success, so the label
    // shows either "Listening" or why not.
    listenError_ = ok ? QString() : error;
    updateSourceLabel();
    return ok;
}

bool MonitorWindow::startSniffing(const SniffSettings& settings) {
    if (showsCapture()) return false;
    // The settings are kept even when sniffing fails, so the next dialog opens with them for a
    // retry.
    lastSniff_ = settings;
    QString error;
    if (!session->startSniffing(settings, error)) {
        // The reason names the device.
        showMessage(this, tr("Cannot sniff %1").arg(error), QString(), MessageIcon::Warning);
        updateSourceLabel();
        return false;
    }
    updateSourceLabel();
    return true;
}

void MonitorWindow::stopSniffing() {
    // The label is refreshed only when a sniff was actually stopped.
    if (session->stopSniffing()) updateSourceLabel();
}

MonitorWindow* MonitorWindow::openCapture(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    std::string error;
    auto capture = readCaptureFile(path, error);
    // A file that cannot be read changes nothing and gives no window.
    if (!capture) {
        showMessage(this, tr("Cannot read %1: %2").arg(shown, QString::fromStdString(error)), QString(),
                    MessageIcon::Warning);
        return nullptr;
    }
    const QString skipped = skippedLinesText(*capture);
    // Records empty with lines skipped opens nothing. A file with no records and no skipped lines
    // still opens, as an empty capture.
    if (capture->records.empty() && !skipped.isEmpty()) {
        showMessage(this, tr("%1 holds no traffic record. %2 Nothing was opened.").arg(shown, skipped), QString(),
                    MessageIcon::Warning);
        return nullptr;
    }
    MonitorWindow* shows = this;
    // This window is reused only while it is empty and has no source open and no recording.
    // Otherwise a new top-level window shows the capture and deletes itself when closed.
    if (frameModel->size() > 0 || liveSource->isOpen() || sniffSource->isOpen() || session->recording()) {
        shows = new MonitorWindow(frameModel->capacity());
        shows->setAttribute(Qt::WA_DeleteOnClose);
        // It shows time as this window does, and the plots when this one has them open.
        (actionTimeUtc->isChecked() ? shows->actionTimeUtc : shows->actionTimeLocal)->trigger();
        // The new window's own default origin stays unless the since-first origin is on here.
        if (actionTimeSinceFirst->isChecked()) shows->actionTimeSinceFirst->trigger();
        if (!plotDock->isHidden()) shows->plotDock->show();
        shows->show();
    }
    // The count is taken before the records are moved out, for the message below.
    const std::size_t opened = capture->records.size();
    // Clears the counts and statistics of the window being reused, so the capture starts from
    // nothing.
    shows->clearFrames();
    // Done here because append sends no framesAboutToBeShown, so the filter lists would otherwise
    // stay empty.
    shows->noteFilterChoices(capture->records);
    shows->captureName_ = QFileInfo(path).fileName();
    // The statistics name the source "capture" plus the file name; the session counts appended
    // records as saved.
    shows->session->append(std::move(capture->records), "capture " + shows->captureName_.toStdString());
    shows->updateSourceLabel();
    // The count goes with the skipped-lines note. Example: one record gives "Opened 1 frame of …",
    // three give "Opened 3 frames of …".
    if (!skipped.isEmpty())
        showMessage(shows,
                    (opened == 1 ? tr("Opened 1 frame of %1.").arg(shown)
                                 : tr("Opened %L1 frames of %2.").arg(opened).arg(shown)) +
                        QLatin1Char(' ') + skipped,
                    QString(), MessageIcon::Warning);
    return shows;
}

bool MonitorWindow::startRecording(const QString& path) {
    QString error;
    // Short-circuits: a capture window never calls the session and shows no error, since recording
    // is not offered there.
    const bool ok = !showsCapture() && session->startRecording(path, error);
    if (!ok && !showsCapture())
        showMessage(this, tr("Cannot record to %1: %2").arg(QDir::toNativeSeparators(path), error), QString(),
                    MessageIcon::Warning);
    updateSourceLabel();
    return ok;
}

// Saves every held frame, not only those the filter shows, in model order.
bool MonitorWindow::saveCapture(const QString& path) {
    std::vector<const Frame*> frames;
    frames.reserve(frameModel->size());
    for (const Frame& frame : frameModel->frames()) frames.push_back(&frame);
    QString error;
    if (!writeCaptureFile(path, frames, error)) {
        showMessage(this, tr("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), error), QString(),
                    MessageIcon::Warning);
        return false;
    }
    // Only after a successful write, so a failed save leaves the unsaved count as it was.
    session->markSaved();
    statusBar()->showMessage(tr("Saved %Ln frame(s) to %1", nullptr, static_cast<int>(frames.size()))
                                 .arg(QDir::toNativeSeparators(path)),
                             5000);
    return true;
}

// Exports only the rows the filter shows, in the view's current order. The whole text is built in
// memory and written at once.
bool MonitorWindow::saveCsv(const QString& path) {
    std::string text;
    appendCsvRow(text, csvHeader());
    const int rows = frameFilterProxy->rowCount();
    for (int row = 0; row < rows; ++row) {
        // Each view row maps back to its model row, where the frame is held.
        const QModelIndex source = frameFilterProxy->mapToSource(frameFilterProxy->index(row, 0));
        // Times are written in the zone the time column currently uses.
        appendCsvRow(text, csvFields(frameModel->frame(source.row()), frameModel->timeFormat().zone));
    }
    QString error;
    if (!writeWholeFile(path, text, error)) {
        showMessage(this, tr("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), error), QString(),
                    MessageIcon::Warning);
        return false;
    }
    statusBar()->showMessage(tr("Saved %Ln frame(s) to %1", nullptr, rows).arg(QDir::toNativeSeparators(path)), 5000);
    return true;
}

void MonitorWindow::clearFrames() {
    // Also drops the frames' unsaved count; callers ask first through mayDiscardFrames where that
    // matters.
    session->clear();
    // With the capture name gone, the label and title no longer name a capture.
    captureName_.clear();
    detailsPane->showFrame(nullptr, frameModel->timeFormat());
    updateSourceLabel();
}

void MonitorWindow::setPaused(bool paused) {
    session->setPaused(paused);
    // The check changes only when it differs, which ends the loop through toggled when this was
    // called from the action.
    if (actionPause->isChecked() != paused) actionPause->setChecked(paused);
}

void MonitorWindow::applyFilter() {
    // Starts from a default filter each time; only widgets away from their "all" entry add a
    // constraint.
    FrameFilter filter;
    // The program and port items carry their own names as data.
    if (programFilter->currentIndex() > 0) filter.program = programFilter->currentData().toString().toStdString();
    if (portFilter->currentIndex() > 0) filter.port = portFilter->currentData().toString().toStdString();
    filter.address = readFilterAddress(addressFilter->text());
    filter.errorsOnly = errorsOnlyCheck->isChecked();
    if (statusFilter->currentIndex() > 0) filter.status = statusFilter->currentData().toInt();
    if (kindFilter->currentIndex() > 0)
        filter.kind = velmarnrd::kindOfLetter(kindFilter->currentData().toChar().toLatin1());
    if (checkFilter->currentIndex() > 0)
        filter.verification = static_cast<traffic::Verification>(checkFilter->currentData().toInt());
    session->setFilter(std::move(filter));
}

void MonitorWindow::noteFilterChoices(const std::vector<traffic::Record>& records) {
    for (const auto& record : records) {
        const std::string program = programKey(record);
        // The seen sets keep duplicates out of the lists: insert reports whether the value was
        // new.
        if (programsSeen_.insert(program).second)
            programFilter->addItem(QString::fromStdString(program), QString::fromStdString(program));
        if (portsSeen_.insert(record.port).second)
            portFilter->addItem(QString::fromStdString(record.port), QString::fromStdString(record.port));
        // Records without a status add nothing to the status list.
        if (!record.status) continue;
        // In the order of the statuses, after "All statuses".
        const auto [seen, added] = statusesSeen_.insert(*record.status);
        // The set is ordered, so the new status's place in it gives its row. Example: with 3 and 7
        // seen, 5 lands at distance 1 and goes in at index 2, after "All statuses" and status 3.
        if (added)
            statusFilter->insertItem(1 + static_cast<int>(std::distance(statusesSeen_.begin(), seen)),
                                     tr("status %1").arg(*record.status), *record.status);
    }
}

// currentFrame gives null when nothing is selected, and the pane then shows no frame.
void MonitorWindow::showCurrentFrame() { detailsPane->showFrame(currentFrame(), frameModel->timeFormat()); }

void MonitorWindow::markCurrentFrame() {
    // Marks by frame number, not row; the details are redrawn even when nothing is selected.
    if (const Frame* frame = currentFrame()) frameModel->markFrame(frame->number);
    showCurrentFrame();
}

const Frame* MonitorWindow::currentFrame() const {
    // View index to frame number to model row: the frame may be gone (dropped beyond the
    // capacity), giving -1 and null.
    const auto number = frameNumberAt(frameTable->currentIndex());
    const int row = number ? frameModel->rowOfNumber(*number) : -1;
    return row >= 0 ? &frameModel->frame(row) : nullptr;
}

// The row is a view row; the frame is centred after selecting it.
void MonitorWindow::selectShownRow(int row) {
    frameTable->selectRow(row);
    frameTable->scrollTo(frameTable->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
}

// Searches the shown rows in a ring from the current row and checks the current row last.
bool MonitorWindow::findFrame(const FindQuery& query, bool backward) {
    const QAbstractItemModel* shown = frameTable->model();
    const int rows = shown->rowCount();
    const QModelIndex current = frameTable->currentIndex();
    // With no current row, forward starts before row 0 and backward after the last row, so the
    // first step lands on the first or last row.
    const int start = current.isValid() ? current.row() : backward ? rows : -1;
    // With no shown rows the loop does not run and the search returns false.
    for (int step = 1; step <= rows; ++step) {
        // Wraps in both directions. Example: 5 rows, start 3 forward visits 4, 0, 1, 2, 3; start 0
        // backward gives ((−1 % 5) + 5) % 5 = 4.
        const int row = ((start + (backward ? -step : step)) % rows + rows) % rows;
        const auto number = frameNumberAt(shown->index(row, 0));
        const int held = number ? frameModel->rowOfNumber(*number) : -1;
        if (held >= 0 && frameMatches(frameModel->frame(held), query, frameModel->timeFormat())) {
            selectShownRow(row);
            return true;
        }
    }
    return false;
}

void MonitorWindow::findFromBar(bool backward) {
    const auto query = findBar->query();
    // Without a usable query the bar is opened for one instead of searching.
    if (!query) {
        findBar->open();
        return;
    }
    findBar->setResult(findFrame(*query, backward) ? QString() : tr("Not found"));
}

bool MonitorWindow::goToFrame(uint64_t number) {
    const int row = frameModel->rowOfNumber(number);
    // The number is not among the held frames: either dropped or never received.
    if (row < 0) {
        statusBar()->showMessage(tr("Frame %1 is not held").arg(number), 5000);
        return false;
    }
    // The frame is held, but the view may not show it: an invalid index means the filters hide it.
    const QModelIndex shown = viewIndexOf(frameTable->model(), frameModel->index(row, 0));
    if (!shown.isValid()) {
        statusBar()->showMessage(tr("Frame %1 is hidden by the filters").arg(number), 5000);
        return false;
    }
    selectShownRow(shown.row());
    return true;
}

bool MonitorWindow::goToAnswer() { return goToPartner(answerOf, tr("No answer to frame %1 is held")); }

bool MonitorWindow::goToCommand() { return goToPartner(commandOf, tr("No command of frame %1 is held")); }

bool MonitorWindow::goToPartner(PartnerOf partnerOf, const QString& missing) {
    const Frame* frame = currentFrame();
    if (frame == nullptr) return false;
    // partnerOf works on model rows over all held frames, filtered or not; its result is a model
    // row.
    const auto partner = partnerOf(frameModel->frames(), static_cast<std::size_t>(frameModel->rowOfNumber(frame->number)));
    if (!partner) {
        statusBar()->showMessage(missing.arg(frame->number), 5000);
        return false;
    }
    // Goes by number, so a partner hidden by the filters gets the "hidden" message instead of a
    // jump.
    return goToFrame(frameModel->frame(static_cast<int>(*partner)).number);
}

void MonitorWindow::askGoToFrame() {
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("GoToFrameDialog"));
    dialog.setWindowTitle(tr("Go to Frame"));
    dialog.setLabelText(tr("Frame number:"));
    dialog.setInputMode(QInputDialog::IntInput);
    // Frame numbers are 64-bit, but the dialog takes int: the start value is clamped to the int
    // maximum.
    dialog.setIntRange(1, std::numeric_limits<int>::max());
    const Frame* frame = currentFrame();
    dialog.setIntValue(frame != nullptr ? static_cast<int>(std::min<uint64_t>(frame->number, std::numeric_limits<int>::max())) : 1);
    // The dialog runs in its own event loop; batches may arrive before goToFrame looks the number
    // up.
    if (dialog.exec() == QDialog::Accepted) goToFrame(static_cast<uint64_t>(dialog.intValue()));
}

void MonitorWindow::updateStatus() {
    const MonitorSession::Counts counts = session->counts();
    framesLabel->setText(tr("Frames: %L1 shown of %L2").arg(counts.shown).arg(counts.held));
    droppedLabel->setText(tr("Dropped: %L1").arg(counts.dropped));
    senderDroppedLabel->setText(tr("Lost by senders: %L1").arg(counts.lostBySenders));
    rejectedLabel->setText(tr("Rejected: %L1").arg(counts.rejected));
    const bool paused = session->paused();
    // Stays visible after resuming while records were not shown, until a clear resets the count.
    pausedLabel->setVisible(paused || counts.notShownWhilePaused > 0);
    pausedLabel->setText(paused ? tr("Paused: %L1 not shown").arg(counts.notShownWhilePaused)
                                : tr("Not shown while paused: %L1").arg(counts.notShownWhilePaused));
}

void MonitorWindow::updateSourceLabel() {
    QStringList sources;
    // The listen error is shown only when not listening, and "Listening" replaces it once
    // listening starts.
    if (liveSource->isOpen()) sources << tr("Listening");
    else if (!listenError_.isEmpty()) sources << tr("Not listening: %1").arg(listenError_);
    if (sniffSource->isOpen()) sources << tr("Sniffing %1").arg(sniffSource->settings().device);
    if (!captureName_.isEmpty()) sources << tr("Capture %1").arg(captureName_);
    if (session->recording()) sources << tr("Recording to %1").arg(QFileInfo(session->recordingPath()).fileName());
    if (sources.isEmpty()) sources << tr("No source");
    // The parts are joined with a middle dot; with none open the text is "No source".
    sourceLabel->setText(sources.join(QStringLiteral(" \u00B7 ")));
    // Enabling and the title are set here too, so every caller that changes a source gets them
    // right by calling this one method.
    actionStopSniffing->setEnabled(sniffSource->isOpen());
    actionSniff->setEnabled(!showsCapture());
    actionRecord->setEnabled(!showsCapture() && !session->recording());  // one recording at a time
    actionStopRecording->setEnabled(session->recording());
    QString title = tr("VelmarMonitor");
    if (!captureName_.isEmpty()) title = captureName_ + QStringLiteral(" \u2013 ") + title;
    setWindowTitle(title);
}

QString MonitorWindow::captureFilters() {
    // The first entry is the default filter, so a name typed without choosing keeps the JSON-lines
    // form.
    return tr("Captures (*.jsonl);;pcapng captures (*.pcapng);;All files (*)");
}

QString MonitorWindow::captureNamed(const QString& path, const QString& filter) {
    // A name without the pcapng filter's ending gets it in place of the JSON lines' one: the
    // ending chooses the form.
    const QString pcapng = QStringLiteral(".pcapng");
    const QString jsonLines = QStringLiteral(".jsonl");
    if (path.isEmpty() || !filter.contains(QStringLiteral("*.pcapng")) || path.endsWith(pcapng, Qt::CaseInsensitive))
        return path;
    // Example: "run.jsonl" becomes "run.pcapng" and "run" becomes "run.pcapng". The .jsonl check
    // is case-sensitive, so "run.JSONL" becomes "run.JSONL.pcapng".
    return (path.endsWith(jsonLines) ? path.chopped(jsonLines.size()) : path) + pcapng;
}

void MonitorWindow::askOpenCapture() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Capture"), QString(),
                                                      tr("Captures (*.jsonl *.json *.pcapng);;All files (*)"));
    // A cancelled dialog gives an empty path and nothing is opened.
    if (!path.isEmpty()) openCapture(path);
}

void MonitorWindow::askSaveCapture() {
    const QString path = askCaptureName(tr("Save Capture"), QStringLiteral("capture.jsonl"));
    if (!path.isEmpty()) saveCapture(path);
}

void MonitorWindow::askSaveCsv() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save as CSV"), QStringLiteral("frames.csv"),
                                                      tr("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty()) saveCsv(path);
}

void MonitorWindow::askRecord() {
    const QString path = askCaptureName(tr("Record to"), QStringLiteral("recording.jsonl"));
    if (!path.isEmpty()) startRecording(path);
}

QString MonitorWindow::askCaptureName(const QString& title, const QString& suggested) {
    // The dialog asks before replacing the name as typed; a name given the pcapng ending here
    // is another file, and saving or recording truncates it, so that one is asked about too.
    QString filter;
    const QString typed = QFileDialog::getSaveFileName(this, title, suggested, captureFilters(), &filter);
    const QString path = captureNamed(typed, filter);
    // The name is kept when the dialog already asked about it, when the new name does not exist,
    // or when the user agreed to replace it; otherwise it returns empty, which callers treat as
    // cancel.
    if (path == typed || !QFileInfo(path).exists() || mayReplaceCapture(path)) return path;
    return QString();
}

bool MonitorWindow::mayReplaceCapture(const QString& path) {
    const std::unique_ptr<QMessageBox> box = makeMessageBox(
        this, Message{tr("%1 already exists. Do you want to replace it?").arg(QDir::toNativeSeparators(path)),
                      windowTitle(), MessageIcon::Warning});
    box->setObjectName(QStringLiteral("replaceCaptureBox"));
    box->setInformativeText(tr("The name was given the ending .pcapng, for the file type chosen."));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box->button(QMessageBox::Yes)->setText(tr("&Replace"));
    // Cancel is the default and the escape button, so Enter or Esc keeps the existing file.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    return box->exec() == QMessageBox::Yes;
}

// Static, so one call ends the questions for every window.
bool MonitorWindow::endingOnASignal_ = false;

// Once set, no window asks before discarding, whatever the setting.
void MonitorWindow::endWithoutQuestions() { endingOnASignal_ = true; }

bool MonitorWindow::mayDiscardFrames() {
    const uint64_t unsaved = session->unsavedFrames();
    // True at once when nothing is unsaved, the setting is off, or the questions were ended; only
    // then is no box shown.
    if (unsaved == 0 || !askBeforeDiscarding() || endingOnASignal_) return true;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    unsaved == 1 ? tr("1 frame was never saved. Discard it?")
                                 : tr("%L1 frames were never saved. Discard them?").arg(unsaved),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("discardFramesBox"));
    box.setInformativeText(tr("File > Save Capture As... keeps the frames in a file."));
    box.button(QMessageBox::Yes)->setText(tr("&Discard"));
    box.button(QMessageBox::No)->setText(tr("&Keep"));
    // Keep is the default and the escape answer, so Enter or Esc keeps the frames.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open with its frames.
    if (mayDiscardFrames()) event->accept();
    else event->ignore();
}

void MonitorWindow::askSniff() {
    // The dialog opens with the last settings tried, whether that sniff started or not.
    SniffDialog dialog(lastSniff_, this);
    if (dialog.exec() == QDialog::Accepted) startSniffing(dialog.settings());
}

}  // namespace velmar::monitor
