/*
 * Owns the frame table model, a filter proxy over it, the per-address statistics, the live source
 * and the sniff source, all parented to the session. Records from either source go to the recorder
 * at once, then gather in received_ with a run-length list of their sources, and are flushed into
 * statistics and table when kLargestBatch is reached or when the single-shot timer fires kBatchMs
 * after a batch began. Pausing, recording, clearing and stopping the sniff flush first, so each
 * change takes effect between batches. Counts give the live source's figures relative to
 * countsBase_, taken when listening starts and on clear.
 */
#include "monitor_session.h"

#include <iterator>
#include <utility>

#include "address_statistics_model.h"
#include "frame_filter.h"
#include "sniff_source.h"

namespace velmar::monitor {

MonitorSession::MonitorSession(std::size_t capacity, QObject* parent)
    : QObject(parent),
      frames_(new FrameTableModel(capacity, this)),
      filtered_(new FrameFilterProxy(this)),
      statistics_(new AddressStatisticsModel(this)),
      live_(new LiveSource(this)),
      sniff_(new SniffSource(this)) {
    frames_->setObjectName(QStringLiteral("frameModel"));
    filtered_->setObjectName(QStringLiteral("frameFilterProxy"));
    filtered_->setSourceModel(frames_);
    statistics_->setObjectName(QStringLiteral("statisticsModel"));
    live_->setObjectName(QStringLiteral("liveSource"));
    sniff_->setObjectName(QStringLiteral("sniffSource"));
    // Each record's source name goes to the statistics with it: the live one, or "sniff " and the
    // device.
    connect(live_, &LiveSource::recordsArrived, this,
            [this](std::vector<traffic::Record>& records) { receive(records, kLiveSource); });
    connect(sniff_, &SniffSource::recordsArrived, this, [this](std::vector<traffic::Record>& records) {
        receive(records, "sniff " + sniff_->settings().device.toStdString());
    });
    // A stopped sniff flushes, so its last records show without waiting for the timer.
    connect(sniff_, &SniffSource::stopped, this, &MonitorSession::flush);

    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kBatchMs);
    connect(&flushTimer_, &QTimer::timeout, this, &MonitorSession::flush);
}

MonitorSession::~MonitorSession() = default;

bool MonitorSession::startListening(QString& error) {
    const bool ok = live_->open(error);
    // The base is taken whether or not open succeeded.
    countsBase_ = live_->counts();
    emit changed();
    return ok;
}

bool MonitorSession::startSniffing(const SniffSettings& settings, QString& error) {
    stopSniffing();
    return sniff_->open(settings, error);
}

bool MonitorSession::stopSniffing() {
    if (!sniff_->isOpen()) return false;
    sniff_->close();
    flush();
    return true;
}

void MonitorSession::receive(std::vector<traffic::Record>& records, const std::string& source) {
    std::string error;
    // Records reach the file before batching and whatever the pause; a failed write is reported,
    // and the records are kept all the same.
    if (recorder_.isOpen() && !records.empty() && !recorder_.write(records, error))
        emit recordingFailed(QString::fromStdString(error));
    // An empty batch still reaches the timer below, so a counts-only change ends in a changed
    // signal from flush.
    if (records.empty()) {
        // Nothing but the counts changed.
    } else if (!receivedSources_.empty() && receivedSources_.back().first == source) {
        receivedSources_.back().second += records.size();
    } else {
        receivedSources_.emplace_back(source, records.size());
    }
    if (received_.empty()) {
        received_ = std::move(records);
    } else {
        received_.insert(received_.end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
    }
    records.clear();
    // A running timer is not restarted, so a batch waits at most kBatchMs from its first record.
    if (received_.size() >= kLargestBatch) flush();
    else if (!flushTimer_.isActive()) flushTimer_.start();
}

void MonitorSession::flush() {
    flushTimer_.stop();
    if (!received_.empty()) {
        receivedCount_ += received_.size();
        std::size_t next = 0;
        // The runs' counts add up to received_.size(), so `next` walks every record once with its
        // source.
        for (const auto& [source, count] : receivedSources_) {
            for (const std::size_t end = next + count; next < end; ++next)
                statistics_->statistics().add(received_[next], source);
        }
        receivedSources_.clear();
        statistics_->refresh();
        // While paused, records go into the statistics and the received count but not the table.
        if (paused_) {
            notShownWhilePaused_ += received_.size();
        } else {
            emit framesAboutToBeShown(received_);
            // A batch of 100 whose last frame is number 350 marks frames 251 to 350, saved when a
            // recording is open.
            const uint64_t count = received_.size();
            frames_->append(std::move(received_));
            const uint64_t last = frames_->frames().back().number;
            unsaved_.arrived(last - count + 1, last, recorder_.isOpen());
            emit framesShown();
        }
        // The vector was moved from when shown; clearing leaves it empty in either case.
        received_.clear();
    }
    emit changed();
}

// Goes straight into statistics and table: no recording, batching, pause or unsaved marking.
void MonitorSession::append(std::vector<traffic::Record> records, const std::string& source) {
    receivedCount_ += records.size();
    for (const auto& record : records) statistics_->statistics().add(record, source);
    frames_->append(std::move(records));
    statistics_->refresh();
    emit changed();
}

void MonitorSession::clear() {
    // Flushed first so waiting records do not show up after the clear.
    flush();
    frames_->clear();
    unsaved_.clear();
    statistics_->statistics().clear();
    statistics_->refresh();
    receivedCount_ = 0;
    notShownWhilePaused_ = 0;
    // The live source's counts become the new zero for dropped, lost and rejected frames.
    countsBase_ = live_->counts();
    emit changed();
}

bool MonitorSession::startRecording(const QString& path, QString& error) {
    flush();  // what came before is not in the file
    std::string reason;
    const std::string name = path.toStdString();
    const bool ok = recorder_.open(name, traffic::captureFormFor(name), reason);
    if (!ok) error = QString::fromStdString(reason);
    emit changed();
    return ok;
}

void MonitorSession::stopRecording() {
    flush();  // what the file holds counts as saved
    recorder_.close();
    emit changed();
}

uint64_t MonitorSession::unsavedFrames() const {
    const std::deque<Frame>& held = frames_->frames();
    // Only frames between the first and last number still held count, so frames dropped from the
    // front no longer count as unsaved.
    return held.empty() ? 0 : unsaved_.count(held.front().number, held.back().number);
}

void MonitorSession::setPaused(bool paused) {
    // The same state again neither flushes nor signals.
    if (paused == paused_) return;
    flush();  // what came before the pause is shown
    paused_ = paused;
    emit changed();
}

void MonitorSession::setFilter(FrameFilter filter) {
    statistics_->statistics().setFilter(filter);
    statistics_->refresh();
    filtered_->setFilter(std::move(filter));
    emit changed();
}

MonitorSession::Counts MonitorSession::counts() const {
    const LiveSource::Counts live = live_->counts();
    Counts counts;
    counts.held = frames_->size();
    counts.shown = filtered_->rowCount();
    counts.received = receivedCount_;
    // Frames dropped by the table plus records overflowed in the live source since the base; the
    // two counts below also subtract the base.
    counts.dropped = frames_->droppedCount() + live.overflowed - countsBase_.overflowed;
    counts.lostBySenders = live.listener.dropped - countsBase_.listener.dropped;
    counts.rejected = live.listener.rejected + live.listener.unreadable - countsBase_.listener.rejected -
                      countsBase_.listener.unreadable;
    counts.notShownWhilePaused = notShownWhilePaused_;
    return counts;
}

}  // namespace velmar::monitor
