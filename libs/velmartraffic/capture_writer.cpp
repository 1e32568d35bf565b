#include "capture_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace velmar::traffic {

CaptureForm captureFormFor(std::string_view path, bool pcapng) {
    constexpr std::string_view kSuffix = ".pcapng";
    const bool named = path.size() >= kSuffix.size() &&
                       std::equal(kSuffix.begin(), kSuffix.end(), path.end() - kSuffix.size(), [](char a, char b) {
                           return a == std::tolower(static_cast<unsigned char>(b));
                       });
    return pcapng || named ? CaptureForm::Pcapng : CaptureForm::JsonLines;
}

void CaptureEncoder::start(std::string& out) {
    if (form_ == CaptureForm::Pcapng) pcapng_.start(out);
}

bool CaptureEncoder::append(std::string& out, const Record& record, std::string& error) {
    if (form_ == CaptureForm::Pcapng) return pcapng_.append(out, record, error);
    appendRecordLine(out, record);
    return true;
}

namespace {

// How often a FIFO with no reader is opened again, while the stop is watched all along.
constexpr int kReaderLookMs = 50;

bool isFifo(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// `path` opened for writing, or -1 with errno. A FIFO is opened once it has a reader; with
// `stopFd`, the wait for that reader ends, with ECANCELED, as soon as `stopFd` is readable.
int openForWriting(const std::string& path, int stopFd) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (stopFd < 0) return ::open(path.c_str(), kFlags, 0666);
    for (;;) {
        const int fd = ::open(path.c_str(), kFlags | O_NONBLOCK, 0666);
        if (fd >= 0) {
            // Writes then wait for room, as to any file.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
            const int failure = errno;
            ::close(fd);
            errno = failure;
            return -1;
        }
        // ENXIO: a FIFO with no reader yet (or a device that is not there).
        if (errno != ENXIO || !isFifo(path)) return -1;
        pollfd stop{stopFd, POLLIN, 0};
        const int ready = ::poll(&stop, 1, kReaderLookMs);
        if (ready > 0) {
            errno = ECANCELED;
            return -1;
        }
        if (ready < 0 && errno != EINTR) return -1;
    }
}

}  // namespace

CaptureWriter::~CaptureWriter() { close(); }

bool CaptureWriter::open(const std::string& path, CaptureForm form, std::string& error, int stopFd) {
    close();
    const int fd = openForWriting(path, stopFd);
    if (fd < 0) {
        error = errno == ECANCELED ? "stopped while no one read it" : std::strerror(errno);
        return false;
    }
    fd_ = fd;
    path_ = path;
    encoder_ = CaptureEncoder(form);
    bytes_.clear();
    encoder_.start(bytes_);
    return writeOut(error);
}

void CaptureWriter::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool CaptureWriter::write(const std::vector<Record>& records, std::string& error) {
    if (fd_ < 0) {
        error = "not recording";
        return false;
    }
    bytes_.clear();
    std::string refused;
    for (const Record& record : records)
        if (!encoder_.append(bytes_, record, refused)) break;
    // What came before a record that cannot be written is still written.
    if (!writeOut(error)) return false;
    if (refused.empty()) return true;
    error = refused;
    close();
    return false;
}

bool CaptureWriter::writeOut(std::string& error) {
    const char* at = bytes_.data();
    std::size_t left = bytes_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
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

}  // namespace velmar::traffic
