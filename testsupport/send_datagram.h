// Sends one datagram to a local datagram socket, as any program of this user could: for tests
// of what a monitor takes from the traffic folder.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmar::test {

// Sends `data` to the socket at `path`: 0 when it went, else the error number.
inline int sendDatagram(const std::string& path, const std::string& data) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const ssize_t n =
        ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    return error;
}

}  // namespace velmar::test
