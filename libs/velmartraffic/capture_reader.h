// Reading a capture back, a record at a time: JSON lines or pcapng, told apart by its first
// bytes whatever the file's name (docs/traffic-records.md). The file is read piece by piece
// as it comes, so a pipe works too and a long capture never sits in memory whole. A record
// that cannot be read ends the reading, with a reason that names the file and the line or
// packet, as `velmar trace -r` tells it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pcapng_reader.h"
#include "traffic_record.h"

namespace velmar::traffic {

class CaptureReader {
public:
    CaptureReader() = default;
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // After Refused or Failed, `error` says why, and every later call gives the same.
    enum class Step {
        Record,   // `record` holds the next one
        End,      // the capture ended well
        Refused,  // what the capture holds is no record: a line, a packet, broken blocks, cut short
        Failed,   // the file could not be read on
    };

    // Opens the capture at `path` and reads its first piece to know its form: false, with the
    // reason ("cannot read PATH: the system's words"), when it cannot.
    bool open(const std::string& path, std::string& error);
    Step next(Record& record, std::string& error);

private:
    // Reads the next piece into piece_: its size, 0 at the end, or -1 when reading failed.
    long readPiece();
    Step fail(Step step, std::string& error, std::string why);
    Step nextOfLines(Record& record, std::string& error);
    Step nextOfPcapng(Record& record, std::string& error);

    std::string path_;
    int fd_ = -1;  // not passed on to programs started meanwhile
    std::vector<char> piece_;
    bool pcapng_ = false;
    std::optional<std::pair<Step, std::string>> failure_;  // once refused or failed, for every later call
    bool ended_ = false;
    bool drained_ = false;  // the file gave all it holds
    // JSON lines: what is read and not yet used (the unfinished last line from pendingAt_ on),
    // and the number of the last line taken.
    std::string pending_;
    std::size_t pendingAt_ = 0;
    uint64_t line_ = 0;
    PcapngReader pcapngReader_;
};

}  // namespace velmar::traffic
