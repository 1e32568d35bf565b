// Writing a capture: records in one of its two forms (docs/traffic-records.md), JSON lines or
// pcapng, to a file or a FIFO. Each batch goes to the system in whole
// blocks before write() returns, with no buffer of ours left over, so a reader on a pipe sees
// it at once and a writer stopped between batches leaves a whole file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pcapng_writer.h"
#include "traffic_record.h"

namespace velmar::traffic {

enum class CaptureForm { JsonLines, Pcapng };

// The form of a capture named `path`: pcapng when its name ends in ".pcapng" (any case) or
// when `pcapng` asks for it, JSON lines otherwise.
CaptureForm captureFormFor(std::string_view path, bool pcapng = false);

// Records as a capture's bytes.
class CaptureEncoder {
public:
    explicit CaptureEncoder(CaptureForm form) : form_(form) {}
    // What the capture begins with: pcapng's section header; nothing for JSON lines.
    void start(std::string& out);
    // Appends the record: false, with the reason naming it, when the form cannot hold it.
    bool append(std::string& out, const Record& record, std::string& error);

private:
    CaptureForm form_;
    PcapngWriter pcapng_;
};

class CaptureWriter {
public:
    CaptureWriter() = default;
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Starts the capture at `path` anew, stopping one in progress: false with the system's
    // reason when it cannot be written. A FIFO is written once a reader opened it; while that
    // is waited for, `stopFd` (when not -1) becoming readable gives up (false).
    bool open(const std::string& path, CaptureForm form, std::string& error, int stopFd = -1);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Writes the records: false with the reason (the disk is full; a record the form cannot
    // hold, after those before it) when they could not all be written; the capture is then
    // closed.
    bool write(const std::vector<Record>& records, std::string& error);

private:
    bool writeOut(std::string& error);

    int fd_ = -1;
    std::string path_;
    CaptureEncoder encoder_{CaptureForm::JsonLines};
    std::string bytes_;  // kept between writes for its capacity
};

}  // namespace velmar::traffic
