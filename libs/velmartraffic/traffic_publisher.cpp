#include "traffic_publisher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include "local_socket.h"
#include "traffic_folder.h"
#include "traffic_wire.h"

namespace velmar::traffic {
namespace {

// A listing is read again at least this often, in case a change kept the folder's time.
constexpr int64_t kRelistNs = 1'000'000'000;
// The folder is looked at no more often than this: a monitor that starts gets the traffic
// from this long after.
constexpr int64_t kLookNs = 20'000'000;
// How long the sending thread gathers records into one batch; also how often it offers a
// monitor again what its socket did not take.
constexpr auto kBatchTime = std::chrono::milliseconds(10);
// Records waiting to be sent: once this many wait, new ones are dropped and counted.
constexpr std::size_t kMaxQueued = 16384;
// Records waiting for one monitor: once this many wait, that monitor misses new ones. Records
// go in whole datagrams, so a queue not yet full takes one more, whatever it holds.
constexpr uint64_t kMaxWaitingRecords = 16384;
// A datagram holds at most about this many bytes of records.
constexpr std::size_t kDatagramBytes = 32 * 1024;
// How long a program that ends gives the monitors to take what waits for them.
constexpr int kEndWaitMs = 100;

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return nanoseconds(now);
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A socket of ours connected to the monitor at `path`, or -1 when none listens there.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    if (!socketAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a send failed because the monitor is no more (rather than busy).
bool monitorGone(int error) {
    return error == ECONNREFUSED || error == ENOENT || error == ENOTSOCK || error == ECONNRESET ||
           error == EPIPE || error == ENOTCONN || error == EBADF;
}

// Whether a send failed only because the monitor's socket is full now.
bool monitorBusy(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == ENOMEM; }

// Adds "<pid> <count>" to the count file of the monitor at `socketPath`, if it has one.
void tellCountFile(const std::string& socketPath, uint64_t count) {
    const int fd = ::open(countFilePath(socketPath).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const std::string line = std::to_string(::getpid()) + ' ' + std::to_string(count) + '\n';
    // One short write to a file opened for appending: lines of several programs never mix.
    while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

TrafficPublisher& TrafficPublisher::instance() {
    // Never destroyed: a program's last sends may come from static destructors.
    static auto* publisher = new TrafficPublisher;
    return *publisher;
}

TrafficPublisher::TrafficPublisher() = default;

TrafficPublisher::~TrafficPublisher() {
    finish(kEndWaitMs);
    for (Monitor& monitor : monitors_) forget(monitor);
}

bool TrafficPublisher::listening() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = monotonicNs();
    if (now - lookedAtNs_ >= kLookNs || lookedAtNs_ == 0) {
        lookedAtNs_ = now;
        refresh();
    }
    return !monitors_.empty();
}

uint64_t TrafficPublisher::dropped() {
    uint64_t queueDropped = 0;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queueDropped = queueDroppedInAll_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return droppedInAll_ + queueDropped;
}

void TrafficPublisher::post(std::vector<Record>& records) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    if (finished_) {
        // Records of the program's last moments (its static objects going): sent at once, and
        // what the monitors cannot take now is told.
        for (Record& r : records) queue_.push_back(std::move(r));
        sendQueued(lock);
        return;
    }
    if (queue_.size() >= kMaxQueued) {
        queueDropped_ += records.size();
        queueDroppedInAll_ += records.size();
        return;
    }
    for (Record& r : records) queue_.push_back(std::move(r));
    if (!started_) {
        started_ = true;
        // The thread lives as long as the process; what is queued at its end goes out then.
        std::thread([this] { run(); }).detach();
        std::atexit([] { instance().finish(kEndWaitMs); });
    }
    if (sleeping_) {
        sleeping_ = false;
        queued_.notify_one();
    }
}

void TrafficPublisher::run() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        // Gathers for a batch's time unwoken; with nothing come and nothing waiting for a
        // monitor, sleeps until a sender wakes it.
        queued_.wait_for(lock, kBatchTime);
        // Says so each time it sleeps: a wake whose records a flush() took meanwhile finds
        // nothing, and the next sender must wake it again.
        while (queue_.empty() && !waiting_) {
            sleeping_ = true;
            queued_.wait(lock);
        }
        sleeping_ = false;
        sendQueued(lock);
    }
}

void TrafficPublisher::flush() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    sendQueued(lock);
}

void TrafficPublisher::sendQueued(std::unique_lock<std::mutex>& queueLock) {
    // Batches go out one at a time and in order; the queue is free while one is sent.
    queueLock.unlock();
    std::lock_guard<std::mutex> sending(sendMutex_);
    queueLock.lock();
    std::vector<Record> batch;
    batch.swap(queue_);
    uint64_t missed = queueDropped_;
    queueDropped_ = 0;
    queueLock.unlock();

    if (batch.empty() && waiting_) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Monitor& monitor : monitors_) sendWaiting(monitor);
        forgetGone();
        waiting_ = anyWaiting();
    }
    std::string datagram(kWireMark);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].dropped += missed;
        missed = 0;
        appendWireRecord(datagram, batch[i]);
        if (datagram.size() >= kDatagramBytes || i + 1 == batch.size()) {
            publish(datagram);
            datagram.assign(kWireMark);
        }
    }
    if (finished_) {
        // The program is ending (its last handlers run): nothing goes later.
        std::lock_guard<std::mutex> lock(mutex_);
        tellWhatIsLeft();
    }
    queueLock.lock();
    // What a monitor's socket did not take goes later, also when no sender comes to wake the
    // thread (a flush() from a sender's thread left it waiting).
    if (waiting_ && sleeping_) {
        sleeping_ = false;
        queued_.notify_one();
    }
}

void TrafficPublisher::finish(int waitMs) {
    flush();
    std::lock_guard<std::mutex> sending(sendMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::vector<pollfd> writable;
        for (Monitor& monitor : monitors_) {
            if (!monitor.gone && !sendWaiting(monitor)) writable.push_back({monitor.socket, POLLOUT, 0});
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (writable.empty() || left.count() <= 0) break;
        lock.unlock();
        ::poll(writable.data(), writable.size(), static_cast<int>(std::min<int64_t>(left.count(), 10)));
        lock.lock();
    }
    tellWhatIsLeft();
    finished_ = true;
}

void TrafficPublisher::tellWhatIsLeft() {
    // What is left is never sent: each monitor's count file tells it.
    for (Monitor& monitor : monitors_) {
        uint64_t untold = monitor.dropped;
        for (const std::string& datagram : monitor.waiting)
            untold += wireRecordCount(datagram) + droppedBefore(datagram);
        if (untold > 0 && !monitor.gone) tellCountFile(monitor.path, untold);
        droppedInAll_ += monitor.waitingRecords;
        monitor.waiting.clear();
        monitor.waitingRecords = 0;
        monitor.dropped = 0;
    }
    waiting_ = false;
}

bool TrafficPublisher::sendWaiting(Monitor& monitor) {
    while (!monitor.waiting.empty() && !monitor.gone) {
        const std::string& datagram = monitor.waiting.front();
        const uint64_t records = wireRecordCount(datagram);
        if (::send(monitor.socket, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            if (errno == EINTR) continue;
            if (monitorBusy(errno)) return false;
            if (monitorGone(errno)) {
                monitor.gone = true;
                return false;
            }
            // A datagram the socket never takes (too long for it, say): missed, not in the way.
            monitor.dropped += records + droppedBefore(datagram);
            droppedInAll_ += records;
        }
        monitor.waitingRecords -= records;
        monitor.waiting.pop_front();
    }
    return monitor.waiting.empty();
}

void TrafficPublisher::give(Monitor& monitor, const std::string& datagram, uint64_t records) {
    // What it missed just before this datagram travels in its first record.
    const std::string* giving = &datagram;
    std::string patched;
    if (monitor.dropped > 0) {
        patched = datagram;
        if (addDropped(patched, monitor.dropped)) giving = &patched;
    }
    if (sendWaiting(monitor)) {
        for (;;) {
            if (::send(monitor.socket, giving->data(), giving->size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
                monitor.dropped = 0;
                return;
            }
            if (errno != EINTR) break;
        }
        if (monitorGone(errno)) monitor.gone = true;
        else if (!monitorBusy(errno)) {
            // One the socket never takes: missed, and told with the next.
            monitor.dropped += records;
            droppedInAll_ += records;
            return;
        }
    }
    if (monitor.gone) return;
    if (monitor.waitingRecords >= kMaxWaitingRecords) {
        monitor.dropped += records;
        droppedInAll_ += records;
        return;
    }
    monitor.waiting.push_back(giving == &patched ? std::move(patched) : datagram);
    monitor.waitingRecords += records;
    monitor.dropped = 0;
    waiting_ = true;
}

bool TrafficPublisher::anyWaiting() {
    return std::any_of(monitors_.begin(), monitors_.end(),
                       [](const Monitor& m) { return !m.gone && !m.waiting.empty(); });
}

void TrafficPublisher::forgetGone() {
    for (Monitor& monitor : monitors_) {
        if (monitor.gone) forget(monitor);
    }
    monitors_.erase(std::remove_if(monitors_.begin(), monitors_.end(), [](const Monitor& m) { return m.gone; }),
                    monitors_.end());
}

void TrafficPublisher::forget(Monitor& monitor) {
    if (monitor.socket >= 0) ::close(monitor.socket);
    monitor.socket = -1;
}

void TrafficPublisher::refresh() {
    const std::string folder = trafficFolderPath();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        for (Monitor& monitor : monitors_) forget(monitor);
        monitors_.clear();
        known_ = false;
        return;
    }
    const int64_t now = monotonicNs();
    if (known_ && folder == folder_ && info.st_ino == inode_ && nanoseconds(info.st_mtim) == modifiedNs_ &&
        now - listedAtNs_ < kRelistNs)
        return;

    std::vector<Monitor> listed;
    if (isPrivateTrafficFolder(folder)) {
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (!endsWith(entry->d_name, kSocketSuffix)) continue;
                const std::string path = folder + '/' + entry->d_name;
                // A monitor seen before keeps its socket, its queue and its count of missed records.
                const auto known = std::find_if(monitors_.begin(), monitors_.end(),
                                                [&path](const Monitor& m) { return m.path == path && !m.gone; });
                if (known != monitors_.end()) {
                    listed.push_back(std::move(*known));
                    known->socket = -1;
                    continue;
                }
                if (!isOurSocket(path)) continue;
                const int socket = connectTo(path);
                if (socket < 0) continue;  // left behind by a monitor that ended
                listed.push_back(Monitor{path, socket, {}, 0, 0, false});
            }
            ::closedir(dir);
        }
    }
    for (Monitor& monitor : monitors_) forget(monitor);
    monitors_ = std::move(listed);
    waiting_ = anyWaiting();
    folder_ = folder;
    inode_ = info.st_ino;
    modifiedNs_ = nanoseconds(info.st_mtim);
    listedAtNs_ = now;
    known_ = true;
}

void TrafficPublisher::publish(const std::string& datagram) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (monitors_.empty()) return;
    const uint64_t records = wireRecordCount(datagram);
    for (Monitor& monitor : monitors_) give(monitor, datagram, records);
    forgetGone();
}

}  // namespace velmar::traffic
