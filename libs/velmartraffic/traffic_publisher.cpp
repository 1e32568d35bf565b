#include "traffic_publisher.h"

#include <dirent.h>
#include <fcntl.h>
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

#include "traffic_folder.h"
#include "traffic_wire.h"

namespace velmar::traffic {
namespace {

// A listing is read again at least this often, in case a change kept the folder's time.
constexpr int64_t kRelistNs = 1'000'000'000;
// The folder is looked at no more often than this: a monitor that starts gets the traffic
// from this long after.
constexpr int64_t kLookNs = 20'000'000;
// How long the sending thread gathers records into one batch.
constexpr auto kBatchTime = std::chrono::milliseconds(10);
// Records waiting at most; beyond, new ones are dropped and counted.
constexpr std::size_t kMaxQueued = 16384;
// A datagram holds at most about this many bytes of records.
constexpr std::size_t kDatagramBytes = 32 * 1024;
constexpr std::string_view kSocketSuffix = ".sock";

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return nanoseconds(now);
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A socket in the folder that belongs to this user (the folder is ours and closed to
// others, so this only guards against a mistake).
bool isOurSocket(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

TrafficPublisher& TrafficPublisher::instance() {
    // Never destroyed: a program's last sends may come from static destructors.
    static auto* publisher = new TrafficPublisher;
    return *publisher;
}

TrafficPublisher::TrafficPublisher() = default;

TrafficPublisher::~TrafficPublisher() {
    flush();
    if (socket_ >= 0) ::close(socket_);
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
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.size() + records.size() > kMaxQueued) {
        queueDropped_ += records.size();
        queueDroppedInAll_ += records.size();
        return;
    }
    for (Record& r : records) queue_.push_back(std::move(r));
    if (!started_) {
        started_ = true;
        // The thread lives as long as the process; what is queued at its end goes out then.
        std::thread([this] { run(); }).detach();
        std::atexit([] { instance().flush(); });
    }
    if (sleeping_) {
        sleeping_ = false;
        queued_.notify_one();
    }
}

void TrafficPublisher::run() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        // Gathers for a batch's time unwoken; with nothing come, sleeps until a sender wakes it.
        queued_.wait_for(lock, kBatchTime);
        if (queue_.empty()) {
            sleeping_ = true;
            queued_.wait(lock, [this] { return !queue_.empty(); });
        }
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
    queueLock.lock();
}

void TrafficPublisher::refresh() {
    const std::string folder = trafficFolderPath();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        monitors_.clear();
        known_ = false;
        return;
    }
    const int64_t now = monotonicNs();
    if (known_ && folder == folder_ && info.st_ino == inode_ && nanoseconds(info.st_mtim) == modifiedNs_ &&
        now - listedAtNs_ < kRelistNs)
        return;

    std::vector<Monitor> listed;
    if (isPrivateFolder(folder)) {
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (!endsWith(entry->d_name, kSocketSuffix)) continue;
                const std::string path = folder + '/' + entry->d_name;
                if (!isOurSocket(path)) continue;
                // A monitor seen before keeps its count of missed records.
                const auto known = std::find_if(monitors_.begin(), monitors_.end(),
                                                [&path](const Monitor& m) { return m.path == path; });
                listed.push_back(known != monitors_.end() ? *known : Monitor{path});
                listed.back().gone = false;
            }
            ::closedir(dir);
        }
    }
    monitors_ = std::move(listed);
    folder_ = folder;
    inode_ = info.st_ino;
    modifiedNs_ = nanoseconds(info.st_mtim);
    listedAtNs_ = now;
    known_ = true;
}

void TrafficPublisher::publish(const std::string& datagram) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (monitors_.empty()) return;
    if (socket_ < 0) {
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket_ < 0) return;
    }
    const uint64_t records = wireRecordCount(datagram);
    for (Monitor& monitor : monitors_) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (monitor.path.size() >= sizeof address.sun_path) continue;
        std::memcpy(address.sun_path, monitor.path.c_str(), monitor.path.size() + 1);

        // The first record tells what this monitor missed before it, besides what it says.
        const std::string* sending = &datagram;
        std::string patched;
        if (monitor.dropped > 0) {
            patched = datagram;
            if (addDropped(patched, monitor.dropped)) sending = &patched;
        }
        const ssize_t sent = ::sendto(socket_, sending->data(), sending->size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0) {
            monitor.dropped = 0;
        } else if (errno == ECONNREFUSED || errno == ENOENT || errno == ENOTSOCK) {
            monitor.gone = true;  // its program has ended; the next listing drops it
        } else {
            monitor.dropped += records;  // its queue is full (EAGAIN), or the system has no room
            droppedInAll_ += records;
        }
    }
    monitors_.erase(std::remove_if(monitors_.begin(), monitors_.end(), [](const Monitor& m) { return m.gone; }),
                    monitors_.end());
}

}  // namespace velmar::traffic
