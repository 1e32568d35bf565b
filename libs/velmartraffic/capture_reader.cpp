/*
 * Reads a capture file in 64 KiB pieces and hands out its records one at a time. open must come
 * first: it reads the first piece and uses its first bytes to pick pcapng or JSON lines. next then
 * either splits lines out of pending_ or asks the pcapng reader for a record, calling readPiece
 * whenever more bytes are needed. The first failure is kept and repeated by every later next, and
 * once the end is reached every later next returns End.
 */
#include "capture_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "record_reader.h"

namespace velmar::traffic {
namespace {

// Bytes read from a capture at a time.
constexpr std::size_t kPieceBytes = 1 << 16;

}  // namespace

CaptureReader::~CaptureReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool CaptureReader::open(const std::string& path, std::string& error) {
    path_ = path;
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // pcapng by its first bytes, whatever the file's name; JSON lines otherwise. What is read
    // of them goes on to the reader: a pipe cannot be read again.
    piece_.resize(kPieceBytes);
    // This first piece is not read again, so whichever path is chosen receives it.
    const long n = readPiece();
    if (n < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string_view head(piece_.data(), static_cast<std::size_t>(n));
    pcapng_ = startsAsPcapng(head);
    if (pcapng_)
        pcapngReader_.feed(head);
    else
        pending_.assign(head);
    return true;
}

// Fills piece_ with repeated reads, so a pipe that gives 4096 bytes at a time takes 16 reads for
// one piece. An interrupted read is retried. Once the end is seen, drained_ makes every later call
// return 0 without reading. It returns -1 on a failed read and leaves errno as the read set it.
long CaptureReader::readPiece() {
    if (drained_) return 0;
    // A full piece, or what is left at the end (a pipe gives less at a time).
    std::size_t got = 0;
    while (got < piece_.size()) {
        const ssize_t n = ::read(fd_, piece_.data() + got, piece_.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            drained_ = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) drained_ = true;
    return static_cast<long>(got);
}

// Keeps the step together with its message, so later calls to next give exactly the same status
// and text.
CaptureReader::Step CaptureReader::fail(Step step, std::string& error, std::string why) {
    failure_.emplace(step, std::move(why));
    error = failure_->second;
    return step;
}

CaptureReader::Step CaptureReader::next(Record& record, std::string& error) {
    if (failure_) {
        error = failure_->second;
        return failure_->first;
    }
    if (ended_) return Step::End;
    if (fd_ < 0) return fail(Step::Failed, error, "no capture is open");
    const Step step = pcapng_ ? nextOfPcapng(record, error) : nextOfLines(record, error);
    if (step == Step::End) ended_ = true;
    return step;
}

CaptureReader::Step CaptureReader::nextOfLines(Record& record, std::string& error) {
    for (;;) {
        // pending_ holds bytes not yet used, starting at pendingAt_. When no line feed is found
        // and input remains, the used prefix is dropped and one more piece is appended. Example:
        // with "a\nb" and input drained, the first call gives "a" and sets pendingAt_ to 2. The
        // second call finds no line feed, is at the end, and gives "b", setting pendingAt_ to 3.
        // The third call returns End.
        const std::size_t end = pending_.find('\n', pendingAt_);
        const bool atEnd = end == std::string::npos && drained_;
        if (end == std::string::npos && !atEnd) {
            pending_.erase(0, pendingAt_);
            pendingAt_ = 0;
            const long n = readPiece();
            if (n < 0) return fail(Step::Failed, error, "cannot read " + path_);
            pending_.append(piece_.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (atEnd && pendingAt_ >= pending_.size()) return Step::End;
        // The last line may lack its line feed.
        const std::size_t stop = atEnd ? pending_.size() : end;
        std::string_view line = std::string_view(pending_).substr(pendingAt_, stop - pendingAt_);
        pendingAt_ = atEnd ? pending_.size() : end + 1;
        // Blank lines are counted too, so the number in a message is the line's place in the file.
        ++line_;
        // Blank lines are passed over, and a line may end in CR LF.
        if (isBlankLine(line)) continue;
        if (line.back() == '\r') line.remove_suffix(1);
        std::string why;
        std::optional<Record> read = readRecord(line, why);
        if (!read) return fail(Step::Refused, error, path_ + " line " + std::to_string(line_) + ": " + why);
        record = std::move(*read);
        return Step::Record;
    }
}

CaptureReader::Step CaptureReader::nextOfPcapng(Record& record, std::string& error) {
    for (;;) {
        std::string why;
        switch (pcapngReader_.next(record, why)) {
        case PcapngReader::Step::Record: return Step::Record;
        case PcapngReader::Step::Refused:
            return fail(Step::Refused, error, path_ + ": packet " + std::to_string(pcapngReader_.packet()) + ": " + why);
        // A broken or cut-short pcapng block counts as a bad record, not a failed read.
        case PcapngReader::Step::Failed: return fail(Step::Refused, error, path_ + ": " + why);
        case PcapngReader::Step::More: break;
        }
        const long n = readPiece();
        if (n < 0) return fail(Step::Failed, error, path_ + ": cannot be read");
        // No more input. finish refuses a block that was cut short, and otherwise the capture
        // ends.
        if (n == 0) {
            if (!pcapngReader_.finish(why)) return fail(Step::Refused, error, path_ + ": " + why);
            return Step::End;
        }
        pcapngReader_.feed(std::string_view(piece_.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace velmar::traffic
