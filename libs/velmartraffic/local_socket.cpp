/*
 * Helpers for Unix-domain sockets: building an address from a path, checking that a path is a
 * socket owned by the effective user, binding with owner-only permissions, and probing whether a
 * stream listener answers.
 */
#include "local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::traffic {

bool socketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // Refused: an empty path, a path with an embedded NUL, or one too long to fit with its
    // terminating NUL in sun_path.
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool isOurSocket(const std::string& path) {
    struct stat info {};
    // lstat, so a symbolic link is judged itself and not what it points to.
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

int bindPrivate(int fd, const sockaddr_un& address) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return errno;
    // Returns 0 or the errno. If chmod fails, the socket file just bound is removed, so no file
    // with wider permissions remains.
    if (::chmod(address.sun_path, 0600) != 0) {
        const int error = errno;
        ::unlink(address.sun_path);
        return error;
    }
    return 0;
}

bool streamListening(const sockaddr_un& address) {
    // A non-blocking probe, so connect never waits on a full listener queue.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR) result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A local connect either completes at once or finds the listener's queue full (EAGAIN).
    const bool live = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return live;
}

}  // namespace velmar::traffic
