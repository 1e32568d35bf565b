#include "monitor_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

#include <algorithm>
#include <tuple>

#include "address_statistics_model.h"
#include "capture_file.h"
#include "csv_writer.h"
#include "error_row_delegate.h"
#include "frame_csv.h"
#include "frame_details_pane.h"
#include "frame_fields.h"
#include "frame_filter.h"
#include "frame_table_model.h"
#include "frame_text.h"
#include "live_source.h"
#include "message_box.h"
#include "monitor_session.h"
#include "program_icon.h"
#include "sniff_dialog.h"
#include "sniff_source.h"

namespace velmar::monitor {
namespace {

// A column's widest usual text, which sets its width once: columns are never fitted to their
// contents as frames arrive.
const char* columnSample(Column column) {
    switch (column) {
    case Column::Time: return "00:00:00.000000";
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
    case Column::Bytes: return "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    }
    return "";
}

QAction* makeAction(QObject* parent, const char* name, const QString& text,
                    const QKeySequence& shortcut = QKeySequence()) {
    auto* action = new QAction(text, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

}  // namespace

MonitorWindow::MonitorWindow(std::size_t capacity, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MonitorWindow"));
    setWindowTitle(tr("VelmarMonitor"));
    setWindowIcon(programIcon("velmarmonitor"));

    session = new MonitorSession(capacity, this);
    session->setObjectName(QStringLiteral("session"));
    frameModel = session->frameModel();
    frameFilterProxy = session->frameFilterProxy();
    statisticsModel = session->statisticsModel();
    liveSource = session->liveSource();
    sniffSource = session->sniffSource();
    // The session has put what the sniff delivered into the table by now.
    connect(sniffSource, &SniffSource::stopped, this, [this](const QString& reason) {
        updateSourceLabel();
        statusBar()->showMessage(tr("Sniffing stopped: %1").arg(reason));
    });

    buildActions();
    buildMenus();
    buildFilterBar();
    buildTable();
    buildStatistics();
    buildStatusBar();
    resize(1280, 800);
    updateSourceLabel();
    updateStatus();

    connect(session, &MonitorSession::framesAboutToBeShown, this,
            [this](const std::vector<traffic::Record>& records) {
                noteFilterChoices(records);
                QScrollBar* scroll = frameTable->verticalScrollBar();
                followBatch_ = actionAutoScroll->isChecked() && scroll->value() >= scroll->maximum();
            });
    connect(session, &MonitorSession::framesShown, this, [this] {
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
    actionQuit = makeAction(this, "actionQuit", tr("&Quit"), QKeySequence::Quit);
    actionPause = makeAction(this, "actionPause", tr("&Pause"), QKeySequence(Qt::CTRL | Qt::Key_E));
    actionPause->setCheckable(true);
    actionPause->setToolTip(tr("Pause: frames are counted in the statistics, but not shown or kept"));
    actionClear = makeAction(this, "actionClear", tr("&Clear"), QKeySequence(Qt::CTRL | Qt::Key_L));
    actionAutoScroll = makeAction(this, "actionAutoScroll", tr("&Follow New Frames"));
    actionAutoScroll->setCheckable(true);
    actionAutoScroll->setChecked(true);
    actionFitColumns = makeAction(this, "actionFitColumns", tr("&Fit Columns to Contents"));

    connect(actionOpenCapture, &QAction::triggered, this, &MonitorWindow::askOpenCapture);
    connect(actionSaveCapture, &QAction::triggered, this, &MonitorWindow::askSaveCapture);
    connect(actionSaveCsv, &QAction::triggered, this, &MonitorWindow::askSaveCsv);
    connect(actionSniff, &QAction::triggered, this, &MonitorWindow::askSniff);
    connect(actionStopSniffing, &QAction::triggered, this, &MonitorWindow::stopSniffing);
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);
    connect(actionPause, &QAction::toggled, this, &MonitorWindow::setPaused);
    connect(actionClear, &QAction::triggered, this, &MonitorWindow::clearFrames);
    connect(actionFitColumns, &QAction::triggered, this, [this] { frameTable->resizeColumnsToContents(); });
}

void MonitorWindow::buildMenus() {
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(actionOpenCapture);
    file->addAction(actionSaveCapture);
    file->addAction(actionSaveCsv);
    file->addSeparator();
    file->addAction(actionSniff);
    file->addAction(actionStopSniffing);
    file->addSeparator();
    file->addAction(actionQuit);

    QMenu* capture = menuBar()->addMenu(tr("&Capture"));
    capture->setObjectName(QStringLiteral("captureMenu"));
    capture->addAction(actionPause);
    capture->addAction(actionClear);

    viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    viewMenu->addAction(actionAutoScroll);
    viewMenu->addAction(actionFitColumns);
}

void MonitorWindow::buildFilterBar() {
    filterBar = addToolBar(tr("Filters"));
    filterBar->setObjectName(QStringLiteral("filterBar"));
    filterBar->setMovable(false);

    // A drop-down list whose first entry lets everything through.
    const auto filterCombo = [this](const char* name, const QString& all) {
        auto* combo = new QComboBox(filterBar);
        combo->setObjectName(QString::fromLatin1(name));
        combo->addItem(all);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        return combo;
    };
    programFilter = filterCombo("programFilter", tr("All programs"));
    portFilter = filterCombo("portFilter", tr("All ports"));
    addressFilter = new QLineEdit(filterBar);
    addressFilter->setObjectName(QStringLiteral("addressFilter"));
    addressFilter->setPlaceholderText(tr("All addresses"));
    addressFilter->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(kFilterAddressPattern)), addressFilter));
    addressFilter->setToolTip(tr("An address in decimal (12) or hexadecimal (0x0C)"));
    addressFilter->setClearButtonEnabled(true);
    addressFilter->setMaximumWidth(fontMetrics().averageCharWidth() * 18);
    errorsOnlyCheck = new QCheckBox(tr("&Errors only"), filterBar);
    errorsOnlyCheck->setObjectName(QStringLiteral("errorsOnlyCheck"));
    statusFilter = filterCombo("statusFilter", tr("All statuses"));
    kindFilter = filterCombo("kindFilter", tr("All kinds"));
    for (const velmarnrd::Kind kind : velmarnrd::kKinds)
        kindFilter->addItem(QString::fromStdString(kindText(kind)), QChar::fromLatin1(velmarnrd::kindLetter(kind)));
    checkFilter = filterCombo("checkFilter", tr("All checks"));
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
    for (const auto& [name, text, combo] : {std::tuple{"statusLabel", tr(" Status:"), statusFilter},
                                            std::tuple{"kindLabel", tr(" Kind:"), kindFilter},
                                            std::tuple{"checkLabel", tr(" Check:"), checkFilter}}) {
        auto* label = new QLabel(text, filterBar);
        label->setObjectName(QString::fromLatin1(name));
        filterBar->addWidget(label);
        filterBar->addWidget(combo);
        connect(combo, &QComboBox::currentIndexChanged, this, &MonitorWindow::applyFilter);
    }
    filterBar->addSeparator();
    filterBar->addWidget(errorsOnlyCheck);
    filterBar->addSeparator();
    filterBar->addAction(actionPause);
    filterBar->addAction(actionClear);

    connect(programFilter, &QComboBox::currentIndexChanged, this, &MonitorWindow::applyFilter);
    connect(portFilter, &QComboBox::currentIndexChanged, this, &MonitorWindow::applyFilter);
    connect(addressFilter, &QLineEdit::textChanged, this, &MonitorWindow::applyFilter);
    connect(errorsOnlyCheck, &QCheckBox::toggled, this, &MonitorWindow::applyFilter);
}

void MonitorWindow::buildTable() {
    mainSplitter = new QSplitter(Qt::Vertical, this);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));

    frameTable = new QTableView(mainSplitter);
    frameTable->setObjectName(QStringLiteral("frameTable"));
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
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* columns = frameTable->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    const QFontMetrics cells = frameTable->fontMetrics();
    const QFontMetrics titles = columns->fontMetrics();
    for (int c = 0; c < kColumnCount; ++c) {
        const auto column = static_cast<Column>(c);
        const int width = std::max(cells.horizontalAdvance(QString::fromUtf8(columnSample(column))),
                                   titles.horizontalAdvance(QString::fromUtf8(columnTitle(column))));
        frameTable->setColumnWidth(c, width + 16);
    }
    connect(frameTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MonitorWindow::showCurrentFrame);

    detailsPane = new FrameDetailsPane(mainSplitter);
    detailsPane->setObjectName(QStringLiteral("detailsPane"));
    mainSplitter->addWidget(frameTable);
    mainSplitter->addWidget(detailsPane);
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
    statisticsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    statisticsDock->setWidget(statisticsTable);
    addDockWidget(Qt::BottomDockWidgetArea, statisticsDock);
    // Room for eight rows beneath the titles, and a scroll bar when the columns are wide.
    constexpr int kRowsShown = 8;
    const int tableHeight = statisticsTable->horizontalHeader()->sizeHint().height() +
                            kRowsShown * statisticsTable->verticalHeader()->defaultSectionSize() +
                            statisticsTable->horizontalScrollBar()->sizeHint().height() +
                            2 * statisticsTable->frameWidth();
    const int titleHeight = statisticsDock->sizeHint().height() - statisticsTable->sizeHint().height();
    resizeDocks({statisticsDock}, {tableHeight + std::max(titleHeight, 0)}, Qt::Vertical);

    QAction* toggle = statisticsDock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("actionStatistics"));
    viewMenu->addAction(toggle);
}

void MonitorWindow::buildStatusBar() {
    const auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        statusBar()->addPermanentWidget(l);
        return l;
    };
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    sourceLabel = label("sourceLabel");
    framesLabel = label("framesLabel");
    droppedLabel = label("droppedLabel");
    droppedLabel->setToolTip(tr("Frames this window let go: the oldest when the table holds %L1, and any that came faster than it could take them").arg(frameModel->capacity()));
    senderDroppedLabel = label("senderDroppedLabel");
    senderDroppedLabel->setToolTip(tr("Records the programs could not hand to this window (its queue was full)"));
    rejectedLabel = label("rejectedLabel");
    rejectedLabel->setToolTip(tr("Datagrams refused: from another user, or no records"));
    pausedLabel = label("pausedLabel");
}

bool MonitorWindow::startListening() {
    QString error;
    const bool ok = session->startListening(error);
    listenError_ = ok ? QString() : error;
    updateSourceLabel();
    return ok;
}

bool MonitorWindow::startSniffing(const SniffSettings& settings) {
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
    if (session->stopSniffing()) updateSourceLabel();
}

bool MonitorWindow::openCapture(const QString& path) {
    CaptureError error;
    auto records = readCaptureFile(path, error);
    if (!records) {
        const QString reason = QString::fromStdString(error.reason);
        showMessage(this,
                    error.line > 0 ? tr("%1, line %2 is not a traffic record: %3. Nothing was opened.")
                                         .arg(QDir::toNativeSeparators(path))
                                         .arg(error.line)
                                         .arg(reason)
                                   : tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), reason),
                    QString(), MessageIcon::Warning);
        return false;
    }
    clearFrames();
    noteFilterChoices(*records);
    captureName_ = QFileInfo(path).fileName();
    session->append(std::move(*records), "capture " + captureName_.toStdString());
    updateSourceLabel();
    return true;
}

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
    statusBar()->showMessage(tr("Saved %Ln frame(s) to %1", nullptr, static_cast<int>(frames.size()))
                                 .arg(QDir::toNativeSeparators(path)),
                             5000);
    return true;
}

bool MonitorWindow::saveCsv(const QString& path) {
    std::string text;
    appendCsvRow(text, csvHeader());
    const int rows = frameFilterProxy->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex source = frameFilterProxy->mapToSource(frameFilterProxy->index(row, 0));
        appendCsvRow(text, csvFields(frameModel->frame(source.row())));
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
    session->clear();
    captureName_.clear();
    detailsPane->showFrame(nullptr);
    updateSourceLabel();
}

void MonitorWindow::setPaused(bool paused) {
    session->setPaused(paused);
    if (actionPause->isChecked() != paused) actionPause->setChecked(paused);
}

void MonitorWindow::applyFilter() {
    FrameFilter filter;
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
        if (programsSeen_.insert(program).second)
            programFilter->addItem(QString::fromStdString(program), QString::fromStdString(program));
        if (portsSeen_.insert(record.port).second)
            portFilter->addItem(QString::fromStdString(record.port), QString::fromStdString(record.port));
        if (!record.status) continue;
        // In the order of the statuses, after "All statuses".
        const auto [seen, added] = statusesSeen_.insert(*record.status);
        if (added)
            statusFilter->insertItem(1 + static_cast<int>(std::distance(statusesSeen_.begin(), seen)),
                                     tr("status %1").arg(*record.status), *record.status);
    }
}

void MonitorWindow::showCurrentFrame() {
    const QModelIndex current = frameTable->currentIndex();
    if (!current.isValid()) {
        detailsPane->showFrame(nullptr);
        return;
    }
    const QModelIndex source = frameFilterProxy->mapToSource(current);
    detailsPane->showFrame(source.isValid() ? &frameModel->frame(source.row()) : nullptr);
}

void MonitorWindow::updateStatus() {
    const MonitorSession::Counts counts = session->counts();
    framesLabel->setText(tr("Frames: %L1 shown of %L2").arg(counts.shown).arg(counts.held));
    droppedLabel->setText(tr("Dropped: %L1").arg(counts.dropped));
    senderDroppedLabel->setText(tr("Lost by senders: %L1").arg(counts.lostBySenders));
    rejectedLabel->setText(tr("Rejected: %L1").arg(counts.rejected));
    const bool paused = session->paused();
    pausedLabel->setVisible(paused || counts.notShownWhilePaused > 0);
    pausedLabel->setText(paused ? tr("Paused: %L1 not shown").arg(counts.notShownWhilePaused)
                                : tr("Not shown while paused: %L1").arg(counts.notShownWhilePaused));
}

void MonitorWindow::updateSourceLabel() {
    QStringList sources;
    if (liveSource->isOpen()) sources << tr("Listening");
    else if (!listenError_.isEmpty()) sources << tr("Not listening: %1").arg(listenError_);
    if (sniffSource->isOpen()) sources << tr("Sniffing %1").arg(sniffSource->settings().device);
    if (!captureName_.isEmpty()) sources << tr("Capture %1").arg(captureName_);
    if (sources.isEmpty()) sources << tr("No source");
    sourceLabel->setText(sources.join(QStringLiteral(" \u00B7 ")));
    actionStopSniffing->setEnabled(sniffSource->isOpen());
    QString title = tr("VelmarMonitor");
    if (!captureName_.isEmpty()) title = captureName_ + QStringLiteral(" \u2013 ") + title;
    setWindowTitle(title);
}

void MonitorWindow::askOpenCapture() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Capture"), QString(),
                                                      tr("Captures (*.jsonl *.json);;All files (*)"));
    if (!path.isEmpty()) openCapture(path);
}

void MonitorWindow::askSaveCapture() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Capture"), QStringLiteral("capture.jsonl"),
                                                      tr("Captures (*.jsonl);;All files (*)"));
    if (!path.isEmpty()) saveCapture(path);
}

void MonitorWindow::askSaveCsv() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save as CSV"), QStringLiteral("frames.csv"),
                                                      tr("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty()) saveCsv(path);
}

void MonitorWindow::askSniff() {
    SniffDialog dialog(lastSniff_, this);
    if (dialog.exec() == QDialog::Accepted) startSniffing(dialog.settings());
}

}  // namespace velmar::monitor
