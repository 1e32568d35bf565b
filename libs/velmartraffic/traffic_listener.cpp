/*
 * Opens a datagram socket in the traffic folder with a count file beside it, then receives records
 * from processes of this user and counts what was refused or missed. openIn() builds both, with an
 * epoll (poll_) that becomes readable for the socket or for an inotify watch on the count file;
 * close() removes both. Each receive path first reads the count file into untold_, then takes
 * datagrams through takeOne(), which refuses those without this user's credentials or cut short.
 * readDatagram() parses one and hands untold_ to its first record.
 */
#include "traffic_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "local_socket.h"
#include "traffic_folder.h"
#include "traffic_wire.h"

namespace velmar::traffic {
namespace {

// Room for bursts: about a second of a busy line's records while a monitor draws.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

std::string socketName() {
    static std::atomic<unsigned> serial{0};
    // The process id plus a per-process serial keeps names apart across processes and among
    // several listeners of one process: "4242-0.sock", then "4242-1.sock".
    return std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".sock";
}

}  // namespace

TrafficListener::~TrafficListener() { close(); }

bool TrafficListener::open(std::string& error) {
    const auto folder = makeTrafficFolder(error);
    return folder && openIn(*folder, error);
}

bool TrafficListener::openIn(const std::string& folder, std::string& error) {
    close();
    const std::string path = folder + "/" + socketName();
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        error = "the socket's path is too long: " + path;
        return false;
    }
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    // SO_PASSCRED makes the kernel attach each sender's credentials, which takeOne() checks.
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);

    // The count file is there before a sender can find the socket. Both are left by an
    // earlier process with our process id, if they are there; both are closed to others.
    countPath_ = countFilePath(path);
    // Set before anything can fail, so that the close() in fail() below removes whatever of the
    // socket and count file was made.
    path_ = path;
    ::unlink(countPath_.c_str());
    ::unlink(path.c_str());
    const auto fail = [&](const char* reason) {
        error = "cannot listen at " + path + ": " + reason;
        close();
        return false;
    };
    // O_CREAT with O_EXCL and O_NOFOLLOW makes a fresh file, never an existing one or a link;
    // read-only, it is read from its start as senders append.
    countFile_ = ::open(countPath_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    countWatch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    poll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (countFile_ < 0 || countWatch_ < 0 || poll_ < 0 ||
        ::inotify_add_watch(countWatch_, countPath_.c_str(), IN_MODIFY) < 0)
        return fail(std::strerror(errno));
    // One epoll holds both, so fd() and wait() see a datagram or a count-file write alike.
    for (const int fd : {socket_, countWatch_}) {
        epoll_event readable{};
        readable.events = EPOLLIN;
        readable.data.fd = fd;
        if (::epoll_ctl(poll_, EPOLL_CTL_ADD, fd, &readable) != 0) return fail(std::strerror(errno));
    }
    // The folder is closed to others: the socket is narrowed to 600 right after the bind.
    if (const int bindError = bindPrivate(socket_, address); bindError != 0) return fail(std::strerror(bindError));
    // A datagram longer than this arrives with MSG_TRUNC and is counted unreadable.
    buffer_.resize(kMaxDatagramBytes);
    return true;
}

void TrafficListener::close() {
    // A negative socket_ means closed or never opened, so a second close() does nothing.
    if (socket_ < 0) return;
    for (int* fd : {&socket_, &countFile_, &countWatch_, &poll_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    ::unlink(path_.c_str());
    ::unlink(countPath_.c_str());
    path_.clear();
    countPath_.clear();
    countText_.clear();
}

TrafficListener::Counts TrafficListener::counts() const {
    Counts counts = counts_;
    // Adds untold_ without taking it; takeUntold() or the next record moves it into counts_.
    counts.dropped += untold_;
    return counts;
}

// Reads the file first so what was told just now is taken too; untold_ is then zero, so no later
// record carries it again.
uint64_t TrafficListener::takeUntold() {
    readCountFile();
    const uint64_t untold = untold_;
    counts_.dropped += untold;
    untold_ = 0;
    return untold;
}

bool TrafficListener::wait(int timeoutMs) const {
    if (poll_ < 0) return false;
    pollfd p{poll_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

void TrafficListener::readCountFile() {
    if (countWatch_ < 0) return;
    // The watch only wakes the poll: its events are emptied, then the file is read as it is.
    alignas(inotify_event) char events[4096];
    // The watch is non-blocking: reading stops once its events are gone.
    while (::read(countWatch_, events, sizeof events) > 0) {
    }
    char text[4096];
    // countFile_ keeps its offset, so each call reads only what was appended since the last.
    for (;;) {
        const ssize_t n = ::read(countFile_, text, sizeof text);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        countText_.append(text, static_cast<std::size_t>(n));
    }
    // Lines "<pid> <count>"; a line that is not is passed over.
    std::size_t start = 0;
    // Only complete lines are parsed; start ends after the last newline and the rest stays for
    // later. E.g. "12 5\n34 7\n56" adds 12 to untold_ and keeps "56".
    for (std::size_t end; (end = countText_.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(countText_.data() + start, end - start);
        const std::size_t blank = line.find(' ');
        uint64_t count = 0;
        if (blank == std::string_view::npos) continue;
        const char* first = line.data() + blank + 1;
        const char* last = line.data() + line.size();
        // The count must reach the line's end: "12 5x" adds nothing.
        const auto [at, failed] = std::from_chars(first, last, count);
        if (failed == std::errc() && at == last) untold_ += count;
    }
    countText_.erase(0, start);
}

std::size_t TrafficListener::receive(std::vector<Record>& out, std::size_t limit) {
    readCountFile();
    std::size_t datagrams = 0;
    // Refused datagrams count toward limit here, unlike in takeDatagrams().
    while (datagrams < limit) {
        const std::optional<std::size_t> n = takeOne(buffer_.data(), buffer_.size());
        if (!n) break;
        ++datagrams;
        if (*n != kRejected) readDatagram(std::string_view(buffer_.data(), *n), out);
    }
    return datagrams;
}

std::size_t TrafficListener::takeDatagrams(std::vector<std::string>& out, std::size_t limit) {
    readCountFile();
    std::size_t taken = 0;
    while (taken < limit) {
        const std::optional<std::size_t> n = takeOne(buffer_.data(), buffer_.size());
        if (!n) break;
        // Skipped without counting, so the loop runs until the socket is empty or limit datagrams
        // are taken.
        if (*n == kRejected) continue;
        out.emplace_back(buffer_.data(), *n);
        ++taken;
    }
    return taken;
}

std::optional<std::size_t> TrafficListener::takeOne(char* buffer, std::size_t size) {
    while (socket_ >= 0) {
        iovec data{buffer, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bool fromUs = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred sender{};
                std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
                // A datagram with no credentials message leaves fromUs false and is refused.
                fromUs = sender.uid == ::geteuid();
            }
        }
        if (!fromUs) {
            ++counts_.rejected;
            return kRejected;
        }
        // Longer than a datagram of records may be: no records, whatever it holds.
        if ((message.msg_flags & MSG_TRUNC) != 0) {
            ++counts_.unreadable;
            return kRejected;
        }
        return static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

void TrafficListener::readDatagram(std::string_view datagram, std::vector<Record>& out) {
    const std::size_t before = out.size();
    std::string error;
    if (!readWireDatagram(datagram, out, error)) {
        ++counts_.unreadable;
        return;
    }
    // Only when this datagram gave records; otherwise untold_ waits. E.g. untold_ 3 and two
    // records with dropped 0: the first gets 3.
    if (untold_ > 0 && out.size() > before) {
        out[before].dropped += untold_;
        untold_ = 0;
    }
    // Counted after the hand-over, so counts_.dropped now holds what untold_ held, and counts() no
    // longer adds it.
    for (std::size_t i = before; i < out.size(); ++i) counts_.dropped += out[i].dropped;
}

}  // namespace velmar::traffic
