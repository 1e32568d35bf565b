#include "traffic_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "traffic_folder.h"
#include "traffic_wire.h"

namespace velmar::traffic {
namespace {

constexpr std::size_t kDatagramBytes = 64 * 1024;
// Room for bursts: about a second of a busy line's records while a monitor draws.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

std::string socketName() {
    static std::atomic<unsigned> serial{0};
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
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "the socket's path is too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    ::unlink(path.c_str());  // left by an earlier process with our process id
    // Made closed to others from the start, not narrowed after the bind.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(bindError);
        ::close(fd);
        return false;
    }
    socket_ = fd;
    path_ = path;
    buffer_.resize(kDatagramBytes);
    return true;
}

void TrafficListener::close() {
    if (socket_ < 0) return;
    ::close(socket_);
    ::unlink(path_.c_str());
    socket_ = -1;
    path_.clear();
}

bool TrafficListener::wait(int timeoutMs) const {
    if (socket_ < 0) return false;
    pollfd p{socket_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

std::size_t TrafficListener::receive(std::vector<Record>& out, std::size_t limit) {
    std::size_t datagrams = 0;
    while (datagrams < limit) {
        const std::optional<std::size_t> n = takeOne(buffer_.data(), buffer_.size());
        if (!n) break;
        ++datagrams;
        if (*n != kRejected) readDatagram(std::string_view(buffer_.data(), *n), out);
    }
    return datagrams;
}

std::size_t TrafficListener::takeDatagrams(std::vector<std::string>& out, std::size_t limit) {
    std::size_t taken = 0;
    while (taken < limit) {
        const std::optional<std::size_t> n = takeOne(buffer_.data(), buffer_.size());
        if (!n) break;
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
                fromUs = sender.uid == ::geteuid();
            }
        }
        if (!fromUs || (message.msg_flags & MSG_TRUNC) != 0) {
            ++counts_.rejected;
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
    for (std::size_t i = before; i < out.size(); ++i) counts_.dropped += out[i].dropped;
}

}  // namespace velmar::traffic
