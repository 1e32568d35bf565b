// The traffic window: the frames of the live traffic, of a sniffed line or of a capture in a
// table, the selected frame's fields and bytes, statistics by address, filters, and captures
// saved and opened. The window shows a MonitorSession: the frames, the statistics, the
// sources, the pause and the counts are the session's.
#pragma once

#include <QMainWindow>

#include <cstddef>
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
class FrameDetailsPane;
class FrameFilterProxy;
class FrameTableModel;
class LiveSource;
class MonitorSession;
class SniffSource;

class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MonitorWindow(std::size_t capacity = 100'000, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // Listens to the live traffic; on failure the status bar says why.
    bool startListening();
    // Sniffs a device (stopping a sniff in progress); a message box says why it cannot.
    bool startSniffing(const SniffSettings& settings);
    void stopSniffing();
    // Replaces the frames with a capture's; a message box names a bad line and nothing loads.
    bool openCapture(const QString& path);
    // Every frame held, whatever the filters.
    bool saveCapture(const QString& path);
    // The frames the table shows, as filtered.
    bool saveCsv(const QString& path);

    void clearFrames();
    void setPaused(bool paused);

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
    QToolBar* filterBar = nullptr;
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
    QMenu* viewMenu = nullptr;

    QAction* actionOpenCapture = nullptr;
    QAction* actionSaveCapture = nullptr;
    QAction* actionSaveCsv = nullptr;
    QAction* actionSniff = nullptr;
    QAction* actionStopSniffing = nullptr;
    QAction* actionQuit = nullptr;
    QAction* actionPause = nullptr;
    QAction* actionClear = nullptr;
    QAction* actionAutoScroll = nullptr;
    QAction* actionFitColumns = nullptr;

private:
    void buildActions();
    void buildMenus();
    void buildFilterBar();
    void buildTable();
    void buildStatistics();
    void buildStatusBar();

    void applyFilter();
    void noteFilterChoices(const std::vector<traffic::Record>& records);
    void showCurrentFrame();
    void updateStatus();
    void updateSourceLabel();

    void askOpenCapture();
    void askSaveCapture();
    void askSaveCsv();
    void askSniff();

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
