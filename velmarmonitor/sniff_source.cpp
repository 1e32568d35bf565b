#include "sniff_source.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "line_sniffer.h"

namespace velmar::monitor {
namespace {

// Bytes read in one go at most, before the frames are handed over.
constexpr std::size_t kBytesPerTurn = 256 * 1024;

}  // namespace

SniffSource::SniffSource(QObject* parent) : QObject(parent), sniffer_(std::make_unique<LineSniffer>()) {}

SniffSource::~SniffSource() {
    // Ends the thread; nothing is handed over to a window that goes too.
    if (thread_.joinable()) {
        stop_.stop();
        thread_.join();
    }
}

bool SniffSource::open(const SniffSettings& settings, QString& error) {
    close();
    std::string reason;
    if (!sniffer_->open(settings.device.toStdString(), settings.baud, settings.format, settings.gapMs, reason)) {
        error = QString::fromStdString(reason);
        return false;
    }
    if (!stop_.open(reason)) {
        error = settings.device + QStringLiteral(": ") + QString::fromStdString(reason);
        std::vector<traffic::Record> none;
        sniffer_->close(none);
        return false;
    }
    settings_ = settings;
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
        ended_ = 0;
        endReason_.clear();
    }
    ++reading_;
    thread_ = std::thread(&SniffSource::run, this, reading_);
    return true;
}

void SniffSource::close() {
    if (!isOpen()) return;
    join();
    std::vector<traffic::Record> last;
    sniffer_->close(last);  // nothing when the line had ended
    if (!last.empty()) emit recordsArrived(last);
}

void SniffSource::join() {
    if (!thread_.joinable()) return;
    stop_.stop();
    thread_.join();
    stop_.clear();
    // What it decoded comes before anything after it; a line that ended as it was closed
    // needs no word.
    std::vector<traffic::Record> records;
    {
        std::lock_guard lock(mutex_);
        records.swap(waiting_);
        ended_ = 0;
    }
    if (!records.empty()) emit recordsArrived(records);
}

void SniffSource::run(unsigned reading) {
    std::vector<traffic::Record> read;
    for (;;) {
        pollfd fds[2] = {{sniffer_->fd(), POLLIN, 0}, {stop_.readFd(), POLLIN, 0}};
        std::string error;
        bool ended = false;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            error = settings_.device.toStdString() + ": " + std::strerror(errno);
            sniffer_->close(read);
            ended = true;
        } else if (fds[1].revents != 0) {
            return;
        } else {
            ended = sniffer_->readWaiting(read, kBytesPerTurn, error) != LineSniffer::State::Open;
        }
        if (read.empty() && !ended) continue;
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            waiting_.insert(waiting_.end(), std::make_move_iterator(read.begin()),
                            std::make_move_iterator(read.end()));
            if (ended) {
                ended_ = reading;
                endReason_ = error;
            }
            post = !deliveryPosted_;
            deliveryPosted_ = true;
        }
        read.clear();
        if (post) QMetaObject::invokeMethod(this, &SniffSource::deliver, Qt::QueuedConnection);
        if (ended) return;
    }
}

void SniffSource::deliver() {
    std::vector<traffic::Record> records;
    unsigned ended = 0;
    std::string reason;
    {
        std::lock_guard lock(mutex_);
        records.swap(waiting_);
        deliveryPosted_ = false;
        ended = ended_;
        reason = endReason_;
        ended_ = 0;
    }
    if (!records.empty()) emit recordsArrived(records);
    // Only the reading that ended is over: one opened since (by a receiver of the records,
    // say) goes on.
    if (ended == 0 || ended != reading_ || !thread_.joinable()) return;
    thread_.join();
    emit stopped(QString::fromStdString(reason));
}

}  // namespace velmar::monitor
