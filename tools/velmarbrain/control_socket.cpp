#include "control_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control_requests.h"
#include "local_socket.h"

namespace velmarbrain {
namespace {

constexpr std::size_t kMaxClients = 32;
// A client is read from only while less than this waits to be sent to it.
constexpr std::size_t kOutputHigh = 1024 * 1024;

// Makes the listening socket `fd` at `path` with mode 600 and never wider at that path: bound
// in a private folder made beside it (mode 700), narrowed, then moved to `path`, which must be
// free. 0, or the error number.
int bindAt(int fd, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
    std::string made = folder + "/.velmarbrain-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) return errno;
    std::string bound = made + "/s";
    sockaddr_un address{};
    int error = 0;
    // A long folder's socket is reached through the folder's descriptor instead.
    const int folderFd = ::open(made.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!velmar::traffic::socketAddress(bound, address) && folderFd >= 0)
        velmar::traffic::socketAddress("/proc/self/fd/" + std::to_string(folderFd) + "/s", address);
    if (folderFd < 0 || address.sun_path[0] == '\0') error = folderFd < 0 ? errno : ENAMETOOLONG;
    if (error == 0) error = velmar::traffic::bindPrivate(fd, address);
    if (error == 0 && ::renameat2(AT_FDCWD, bound.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // A file system that cannot rename without replacing takes a hard link, which never
        // replaces either.
        if (error == EINVAL || error == ENOSYS) error = ::link(bound.c_str(), path.c_str()) == 0 ? 0 : errno;
        ::unlink(bound.c_str());
    }
    if (folderFd >= 0) ::close(folderFd);
    ::rmdir(made.c_str());
    return error;
}

}  // namespace

bool ControlSocket::open(const std::string& path, std::string& error) {
    close();
    sockaddr_un address{};
    if (!velmar::traffic::socketAddress(path, address)) {
        error = path.empty() ? "the path is empty" : "the path is longer than a socket's path may be";
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!velmar::traffic::isOurSocket(path)) {
            error = "something that is not a socket of this user is there; it is left as it is";
            return false;
        }
        if (velmar::traffic::streamListening(address)) {
            error = "another program listens there";
            return false;
        }
        ::unlink(path.c_str());  // a socket of ours left by a brain that ended
    }
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Closed to others from the moment it is at `path`.
    const int bindError = bindAt(listen_, path);
    if (bindError == EEXIST) {
        error = "something else was made there meanwhile; it is left as it is";
        ::close(listen_);
        listen_ = -1;
        return false;
    }
    if (bindError != 0 || ::listen(listen_, 16) != 0 || ::lstat(path.c_str(), &info) != 0) {
        error = std::strerror(bindError != 0 ? bindError : errno);
        if (bindError == 0) ::unlink(path.c_str());
        ::close(listen_);
        listen_ = -1;
        return false;
    }
    path_ = path;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return true;
}

void ControlSocket::close() {
    for (Client& c : clients_) ::close(c.fd);
    clients_.clear();
    if (listen_ < 0) return;
    ::close(listen_);
    listen_ = -1;
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) ::unlink(path_.c_str());
    path_.clear();
}

void ControlSocket::addPollFds(std::vector<pollfd>& fds) const {
    if (listen_ < 0) return;
    fds.push_back({listen_, static_cast<short>(clients_.size() < kMaxClients ? POLLIN : 0), 0});
    for (const Client& c : clients_) {
        short events = 0;
        if (!c.ending && c.out.size() < kOutputHigh) events |= POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
    }
}

void ControlSocket::serve(const std::vector<pollfd>& fds, std::size_t first, const Handler& handler) {
    if (listen_ < 0 || first >= fds.size()) return;
    // The entries follow the order addPollFds() gave them: the listener, then each client.
    const std::size_t known = std::min(clients_.size(), fds.size() - first - 1);
    for (std::size_t i = 0; i < known; ++i) {
        Client& c = clients_[i];
        const short revents = fds[first + 1 + i].revents;
        if (revents & (POLLIN | POLLHUP | POLLERR)) read(c);
        // Lines held back while answers piled up are answered as those go.
        do {
            answerLines(c, handler);
            write(c);
        } while (c.out.empty() && c.in.find('\n') != std::string::npos);
    }
    const auto done = [](const Client& c) { return c.ending && c.out.empty(); };
    for (const Client& c : clients_)
        if (done(c)) ::close(c.fd);
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), done), clients_.end());
    if (fds[first].revents & POLLIN) accept();
}

void ControlSocket::accept() {
    while (clients_.size() < kMaxClients) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // none waiting (or it went before it was taken)
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            ++refused_;
            ::close(fd);
            continue;
        }
        clients_.push_back({fd, {}, {}, false});
    }
}

void ControlSocket::read(Client& c) {
    if (c.ending) return;
    char chunk[16384];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
        c.in.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The client has ended (or its connection broke): what it sent whole is still answered.
        c.ending = true;
        if (n < 0) c.out.clear();
    }
}

void ControlSocket::answerLines(Client& c, const Handler& handler) {
    std::size_t start = 0;
    while (c.out.size() < kOutputHigh) {
        const std::size_t end = c.in.find('\n', start);
        const std::size_t length = (end == std::string::npos ? c.in.size() : end) - start;
        if (length > kMaxRequestBytes) {
            c.out += overlongRequestAnswer();
            c.in.clear();
            c.ending = true;
            return;
        }
        if (end == std::string::npos) break;
        std::string_view line(c.in.data() + start, length);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // a blank line
        c.out += handler(line);
    }
    c.in.erase(0, start);
    // A client that ended is owed no answer to a line it never finished.
    if (c.ending && c.in.find('\n') == std::string::npos) c.in.clear();
}

void ControlSocket::write(Client& c) {
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                c.out.clear();  // the client is gone
                c.ending = true;
            }
            return;
        }
    }
}

}  // namespace velmarbrain
