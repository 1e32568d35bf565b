#include "capture_writer.h"

#include <fcntl.h>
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

CaptureWriter::~CaptureWriter() { close(); }

bool CaptureWriter::open(const std::string& path, CaptureForm form, std::string& error) {
    close();
    const bool standardOutput = path == "-";
    const int fd = standardOutput ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    fd_ = fd;
    ownsFd_ = !standardOutput;
    path_ = path;
    encoder_ = CaptureEncoder(form);
    bytes_.clear();
    encoder_.start(bytes_);
    return writeOut(error);
}

void CaptureWriter::close() {
    if (fd_ < 0) return;
    if (ownsFd_) ::close(fd_);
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
