// What the traffic window shows, without widgets: the frames held and the filter over them,
// the statistics (which follow the filter), the sources that deliver records, and the counts
// of the status bar. A window shows this state; it keeps none of its own.
//
// Records arrive in batches: what the sources deliver is gathered for a short while and then
// put into the table at once. While paused, records are counted (statistics and the paused
// count) but neither shown nor kept. Qt Core only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capture_writer.h"
#include "frame_filter.h"
#include "frame_table_model.h"
#include "live_source.h"
#include "sniff_settings.h"
#include "traffic_record.h"
#include "unsaved_frames.h"

namespace velmar::monitor {

class AddressStatisticsModel;
class SniffSource;

class MonitorSession : public QObject {
    Q_OBJECT
public:
    // Records gathered before they go into the table: long enough that a busy line costs few
    // table updates, short enough to look live.
    static constexpr int kBatchMs = 50;
    // A batch this big goes in at once.
    static constexpr std::size_t kLargestBatch = 20'000;

    explicit MonitorSession(std::size_t capacity = FrameTableModel::kDefaultCapacity, QObject* parent = nullptr);
    ~MonitorSession() override;

    FrameTableModel* frameModel() const { return frames_; }
    // The frames the filter lets through, in their order.
    FrameFilterProxy* frameFilterProxy() const { return filtered_; }
    AddressStatisticsModel* statisticsModel() const { return statistics_; }
    LiveSource* liveSource() const { return live_; }
    SniffSource* sniffSource() const { return sniff_; }

    // Listens to the live traffic: false with the reason when it cannot. The live source's
    // counts start again from here.
    bool startListening(QString& error);
    // Sniffs a device, stopping a sniff in progress: false with the reason when it cannot.
    bool startSniffing(const SniffSettings& settings, QString& error);
    // Stops a sniff in progress and puts what it delivered into the table; false when there
    // was none.
    bool stopSniffing();

    // The statistics' name for the live traffic.
    static constexpr const char* kLiveSource = "live";

    // Takes records as a source delivers them (moves from the vector); they reach the table
    // with the next batch. `source` names where they came from, for the statistics.
    void receive(std::vector<traffic::Record>& records, const std::string& source = kLiveSource);
    // Puts what was received into the table now (or only counts it, while paused).
    void flush();
    // Puts records into the table at once, paused or not: a capture's, say. They count as
    // saved (they are in their file).
    void append(std::vector<traffic::Record> records, const std::string& source = "capture");
    // Drops every frame, the statistics and the counts.
    void clear();

    // Writes every record received from now on to the capture file at `path` as it comes,
    // paused or not: false with the reason when the file cannot be written.
    bool startRecording(const QString& path, QString& error);
    void stopRecording();
    bool recording() const { return recorder_.isOpen(); }
    QString recordingPath() const { return QString::fromStdString(recorder_.path()); }

    // Frames held that were never saved: neither in a capture saved since they came nor
    // recorded.
    uint64_t unsavedFrames() const;
    // Every frame held is in a capture just saved.
    void markSaved() { unsaved_.clear(); }

    bool paused() const { return paused_; }
    void setPaused(bool paused);
    void setFilter(FrameFilter filter);

    struct Counts {
        std::size_t held = 0;  // frames in the table
        int shown = 0;         // of those, the ones the filter lets through
        uint64_t received = 0;  // records batched or appended, shown or not (not those still waiting)
        uint64_t dropped = 0;   // let go: the oldest beyond the capacity, and the live source's overflow
        uint64_t lostBySenders = 0;  // records the programs could not hand over
        uint64_t rejected = 0;       // datagrams refused by the live source: another user's, or no records
        uint64_t notShownWhilePaused = 0;
    };
    // Since the last clear.
    Counts counts() const;

signals:
    // A batch is about to go into the table (not sent for records taken while paused, nor for
    // append()).
    void framesAboutToBeShown(const std::vector<velmar::traffic::Record>& records);
    // The batch announced by framesAboutToBeShown is in the table.
    void framesShown();
    // The counts, the pause or the filter may have changed.
    void changed();
    // The recording stopped because its file could not be written.
    void recordingFailed(const QString& reason);

private:
    FrameTableModel* frames_;
    FrameFilterProxy* filtered_;
    AddressStatisticsModel* statistics_;
    LiveSource* live_;
    SniffSource* sniff_;

    QTimer flushTimer_;
    std::vector<traffic::Record> received_;
    // The sources of what was received, in runs: each source with its count of records.
    std::vector<std::pair<std::string, std::size_t>> receivedSources_;
    bool paused_ = false;
    uint64_t receivedCount_ = 0;
    uint64_t notShownWhilePaused_ = 0;
    // The live source's counts when the frames were last cleared.
    LiveSource::Counts countsBase_;
    traffic::CaptureWriter recorder_;  // the recording, in the form its name asks for
    UnsavedFrames unsaved_;
};

}  // namespace velmar::monitor
