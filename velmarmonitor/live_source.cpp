#include "live_source.h"

#include <poll.h>

#include <cerrno>
#include <deque>
#include <string>

namespace velmar::monitor {
namespace {

// Datagrams taken off the socket and not yet read, at most; beyond, they wait in the socket.
constexpr std::size_t kMostPending = 1024;
// Records handed to the window at least this often while a long burst is read.
constexpr std::size_t kRecordsPerHandOver = 4096;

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
    if (!stop_.open(reason)) {
        error = QString::fromStdString(reason);
        listener_.close();
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
        counts_ = {};
    }
    stopping_ = false;
    thread_ = std::thread(&LiveSource::run, this);
    return true;
}

void LiveSource::close() {
    if (thread_.joinable()) {
        stopping_ = true;  // also while datagrams keep coming faster than they are read
        stop_.stop();
        thread_.join();
        stop_.clear();
    }
    listener_.close();
}

LiveSource::Counts LiveSource::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void LiveSource::run() {
    std::deque<std::string> pending;
    std::vector<std::string> taken;
    std::vector<traffic::Record> read;
    for (;;) {
        pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {stop_.readFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        // The socket keeps only a few datagrams (net.unix.max_dgram_qlen, often 10), and a
        // sender's burst comes faster than records are read: the datagrams are taken off the
        // socket as they are, and the socket is emptied again after each one read.
        for (;;) {
            if (pending.size() < kMostPending) {
                taken.clear();
                listener_.takeDatagrams(taken, kMostPending - pending.size());
                for (std::string& datagram : taken) pending.push_back(std::move(datagram));
            }
            if (pending.empty() || stopping_) break;
            listener_.readDatagram(pending.front(), read);
            pending.pop_front();
            if (read.size() >= kRecordsPerHandOver) handOver(read);
        }
        handOver(read);
        if (stopping_) return;
    }
}

void LiveSource::handOver(std::vector<traffic::Record>& read) {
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
    read.clear();
    if (post) QMetaObject::invokeMethod(this, &LiveSource::deliver, Qt::QueuedConnection);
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
