/*
 * Appends record batches to a capture file through a raw descriptor. `open` creates or truncates
 * the file, closing any earlier one; `write` turns a batch into lines, then writes until every
 * byte went, closing the recording on failure so `isOpen` then reports false.
 */
#include "capture_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::monitor {

CaptureRecorder::~CaptureRecorder() { close(); }

bool CaptureRecorder::open(const std::string& path, std::string& error) {
    close();
    // O_TRUNC starts the file anew, O_CLOEXEC keeps the descriptor from child programs, and the
    // umask trims 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void CaptureRecorder::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool CaptureRecorder::write(const std::vector<traffic::Record>& records, std::string& error) {
    if (fd_ < 0) {
        error = "not recording";
        return false;
    }
    lines_.clear();
    for (const traffic::Record& record : records) traffic::appendRecordLine(lines_, record);
    const char* at = lines_.data();
    std::size_t left = lines_.size();
    // Writes may be short; the loop goes on from where the last one stopped.
    while (left > 0) {
        const ssize_t n = ::write(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing could be written";
            close();
            return false;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace velmar::monitor
