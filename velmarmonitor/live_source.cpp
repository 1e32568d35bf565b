#include "live_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::monitor {
namespace {

// Datagrams read before the records are handed on.
constexpr std::size_t kDatagramsPerTurn = 64;

}  // namespace

LiveSource::LiveSource(QObject* parent) : QObject(parent) {}

LiveSource::~LiveSource() { close(); }

bool LiveSource::open(QString& error) {
    close();
    std::string reason;
    if (!listener_.open(reason)) {
        error = QString::fromStdString(reason);
        return false;
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        listener_.close();
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
        counts_ = {};
    }
    thread_ = std::thread(&LiveSource::run, this);
    return true;
}

void LiveSource::close() {
    if (thread_.joinable()) {
        const char stop = 1;
        while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    listener_.close();
}

LiveSource::Counts LiveSource::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void LiveSource::run() {
    std::vector<traffic::Record> read;
    for (;;) {
        pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        read.clear();
        if (listener_.receive(read, kDatagramsPerTurn) == 0) continue;
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            const std::size_t room = kMostWaiting - std::min(waiting_.size(), kMostWaiting);
            const std::size_t taken = std::min(room, read.size());
            waiting_.insert(waiting_.end(), std::make_move_iterator(read.begin()),
                            std::make_move_iterator(read.begin() + static_cast<std::ptrdiff_t>(taken)));
            counts_.overflowed += read.size() - taken;
            counts_.listener = listener_.counts();
            post = !deliveryPosted_;
            deliveryPosted_ = true;
        }
        if (post) QMetaObject::invokeMethod(this, &LiveSource::deliver, Qt::QueuedConnection);
    }
}

void LiveSource::deliver() {
    std::vector<traffic::Record> records;
    {
        std::lock_guard lock(mutex_);
        records.swap(waiting_);
        deliveryPosted_ = false;
    }
    emit recordsArrived(records);
}

}  // namespace velmar::monitor
