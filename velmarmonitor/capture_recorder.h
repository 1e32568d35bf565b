// A recording: records written to a capture file as they come, in the lines `velmar trace -w`
// writes. Each batch goes to the system with one write, no buffer of ours in between, so a
// monitor killed at any instant leaves a file that holds every batch it was handed before
// (its last line perhaps cut short). No Qt.
#pragma once

#include <string>
#include <vector>

#include "traffic_record.h"

namespace velmar::monitor {

class CaptureRecorder {
public:
    CaptureRecorder() = default;
    ~CaptureRecorder();
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Starts the file at `path` anew (stopping a recording in progress): false with the reason
    // when it cannot be written.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Writes the records' lines: false with the reason (the disk is full, say) when they could
    // not all be written; the recording is then closed.
    bool write(const std::vector<traffic::Record>& records, std::string& error);

private:
    int fd_ = -1;
    std::string path_;
    std::string lines_;  // kept between writes for its capacity
};

}  // namespace velmar::monitor
