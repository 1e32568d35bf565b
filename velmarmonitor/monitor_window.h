// The traffic window: the frames of the live traffic, of a sniffed line or of a capture in a
// table, the selected frame's fields and bytes, statistics by address, filters, and captures
// saved and opened. The window shows a MonitorSession: the frames, the statistics, the
// sources, the pause and the counts are the session's.
#pragma once

#include <QMainWindow>

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sniff_settings.h"
#include "traffic_record.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTableView;
class QToolBar;

namespace velmar::monitor {

class AddressStatisticsModel;
class FindBar;
class FrameDetailsPane;
class FrameFilterProxy;
class FrameTableModel;
class LiveSource;
class MonitorSession;
class PlotDock;
class SniffSource;
struct FindQuery;
struct Frame;

class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MonitorWindow(std::size_t capacity = 100'000, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // From now on, closing a window never asks about frames never saved (the program ends on
    // a signal, and nobody can answer).
    static void endWithoutQuestions();
    // The save dialogs' filters for captures, and the name chosen with the ending of the
    // filter chosen (.pcapng).
    static QString captureFilters();
    static QString captureNamed(const QString& path, const QString& filter);

    // Listens to the live traffic; on failure the status bar says why.
    bool startListening();
    // Sniffs a device (stopping a sniff in progress); a message box says why it cannot.
    bool startSniffing(const SniffSettings& settings);
    void stopSniffing();
    // Shows a capture's good lines, and tells the lines skipped in a message box: in this
    // window when it holds no frame and takes none (neither listening nor sniffing), else in
    // a new window of its own. A window showing a capture never takes live frames. The window
    // that shows it, or null (with a message) when the file cannot be read or holds no record.
    MonitorWindow* openCapture(const QString& path);
    bool showsCapture() const { return !captureName_.isEmpty(); }
    // Writes every frame from now on to the capture file at `path` as it comes; a message box
    // says why it cannot.
    bool startRecording(const QString& path);
    // Every frame held, whatever the filters.
    bool saveCapture(const QString& path);
    // The frames the table shows, as filtered.
    bool saveCsv(const QString& path);

    void clearFrames();
    void setPaused(bool paused);

    // Selects the next frame shown after the selected one (or before it) that holds what the
    // query asks for, going round past the end; false when none does.
    bool findFrame(const FindQuery& query, bool backward = false);
    // Selects the frame with that number; false, saying why in the status bar, when the table
    // does not show it.
    bool goToFrame(uint64_t number);
    // From the selected command to its answer, and from an answer to its command.
    bool goToAnswer();
    bool goToCommand();

    MonitorSession* session = nullptr;
    // The session's models and sources.
    FrameTableModel* frameModel = nullptr;
    FrameFilterProxy* frameFilterProxy = nullptr;
    AddressStatisticsModel* statisticsModel = nullptr;
    LiveSource* liveSource = nullptr;
    SniffSource* sniffSource = nullptr;

    QSplitter* mainSplitter = nullptr;
    QTableView* frameTable = nullptr;
    FrameDetailsPane* detailsPane = nullptr;
    QDockWidget* statisticsDock = nullptr;
    QTableView* statisticsTable = nullptr;
    PlotDock* plotDock = nullptr;
    QToolBar* filterBar = nullptr;
    FindBar* findBar = nullptr;
    QComboBox* programFilter = nullptr;
    QComboBox* portFilter = nullptr;
    QLineEdit* addressFilter = nullptr;
    QCheckBox* errorsOnlyCheck = nullptr;
    QComboBox* statusFilter = nullptr;
    QComboBox* kindFilter = nullptr;
    QComboBox* checkFilter = nullptr;
    QLabel* sourceLabel = nullptr;
    QLabel* framesLabel = nullptr;
    QLabel* droppedLabel = nullptr;
    QLabel* senderDroppedLabel = nullptr;
    QLabel* rejectedLabel = nullptr;
    QLabel* pausedLabel = nullptr;
    QLabel* legendLabel = nullptr;
    QMenu* viewMenu = nullptr;

    QAction* actionOpenCapture = nullptr;
    QAction* actionSaveCapture = nullptr;
    QAction* actionSaveCsv = nullptr;
    QAction* actionSniff = nullptr;
    QAction* actionStopSniffing = nullptr;
    QAction* actionRecord = nullptr;
    QAction* actionStopRecording = nullptr;
    QAction* actionAskBeforeDiscarding = nullptr;
    QAction* actionQuit = nullptr;
    QAction* actionPause = nullptr;
    QAction* actionClear = nullptr;
    QAction* actionAutoScroll = nullptr;
    QAction* actionFitColumns = nullptr;
    // View > Time: the zone, and what the time column counts from.
    QAction* actionTimeUtc = nullptr;
    QAction* actionTimeLocal = nullptr;
    QAction* actionTimeClock = nullptr;
    QAction* actionTimeSinceFirst = nullptr;
    QAction* actionTimeSinceMark = nullptr;
    QAction* actionMarkFrame = nullptr;
    QAction* actionFind = nullptr;
    QAction* actionFindNext = nullptr;
    QAction* actionFindPrevious = nullptr;
    QAction* actionGoToFrame = nullptr;
    QAction* actionGoToAnswer = nullptr;
    QAction* actionGoToCommand = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildTimeMenu();
    void buildGoMenu();
    void buildFilterBar();
    void buildTable();
    void buildStatistics();
    void buildStatusBar();

    void applyFilter();
    void noteFilterChoices(const std::vector<traffic::Record>& records);
    void showCurrentFrame();
    void markCurrentFrame();
    // The frame the table's current row shows, whatever proxies the table has.
    const Frame* currentFrame() const;
    void selectShownRow(int row);
    void findFromBar(bool backward);
    void askGoToFrame();
    // Goes to the frame `partnerOf` pairs with the selected one, or says `missing` (%1 the
    // selected frame's number).
    using PartnerOf = std::optional<std::size_t> (*)(const std::deque<Frame>&, std::size_t);
    bool goToPartner(PartnerOf partnerOf, const QString& missing);
    void updateStatus();
    void updateSourceLabel();

    void askOpenCapture();
    void askSaveCapture();
    void askSaveCsv();
    void askSniff();
    void askRecord();
    // A capture's name asked in a save dialog titled `title`, with the pcapng filter's ending
    // put on it; empty when the user cancels.
    QString askCaptureName(const QString& title, const QString& suggested);
    // Whether the user lets the capture at `path` be replaced.
    bool mayReplaceCapture(const QString& path);
    // True when no frame would be lost unsaved, or the user says to discard them.
    bool mayDiscardFrames();
    static bool endingOnASignal_;

    // Whether the batch being shown scrolls the table to its end.
    bool followBatch_ = false;
    std::set<std::string> programsSeen_;
    std::set<std::string> portsSeen_;
    std::set<int> statusesSeen_;
    QString listenError_;
    QString captureName_;
    SniffSettings lastSniff_;
};

}  // namespace velmar::monitor
