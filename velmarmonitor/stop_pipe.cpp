/*
 * A pipe for waking a polling thread: stop() writes one byte, clear() drains every byte, and the
 * destructor closes both ends.
 */
#include "stop_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::monitor {

StopPipe::~StopPipe() {
    for (int& fd : fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool StopPipe::open(std::string& error) {
    if (fds_[0] >= 0) return true;
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) == 0) return true;
    error = std::strerror(errno);
    return false;
}

void StopPipe::stop() {
    const char stop = 1;
    while (::write(fds_[1], &stop, 1) < 0 && errno == EINTR) {
    }
}

void StopPipe::clear() {
    char said[16];
    // Non-blocking, so the loop ends once the pipe is empty.
    while (::read(fds_[0], said, sizeof said) > 0) {
    }
}

}  // namespace velmar::monitor
