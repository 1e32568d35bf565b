// Traffic records back from pcapng blocks (docs/traffic-records.md, "Captures in pcapng"),
// fed piece by piece as a file or a pipe gives them. Sections of either byte order follow one
// another; blocks of other types are passed over. A packet that is no velmar record is told by
// its number (packet(): 1, 2, ... through the whole capture, as Wireshark counts frames); a
// fault in the blocks themselves by the block's number and the byte it starts at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "traffic_record.h"

namespace velmar::traffic {

// Whether a capture's first bytes (at least 4) are pcapng's: a section header block's type.
bool startsAsPcapng(std::string_view firstBytes);

class PcapngReader {
public:
    enum class Step {
        Record,   // `record` holds the next one
        More,     // what was fed is used up: feed more, or call finish() at the end
        Refused,  // packet() is no velmar record (`error` says why); reading may go on
        Failed,   // the blocks cannot be read on (`error` says where); every later call fails too
    };

    // Adds the next bytes of the capture.
    void feed(std::string_view bytes);
    Step next(Record& record, std::string& error);
    // At the capture's end, once next() asks for more: false, with the reason, when the
    // capture ends inside a block (or holds no section header at all).
    bool finish(std::string& error) const;
    // The number of the latest packet met.
    uint64_t packet() const { return packets_; }

private:
    struct Interface {
        uint16_t linkType = 0;
        uint64_t unitsPerSecond = 1'000'000;
        int64_t offsetSeconds = 0;
    };
    Step fail(std::string& error, const std::string& why);
    Step readSection(std::string_view block, std::string& error);
    Step readInterface(std::string_view block, std::string& error);
    Step readPacket(std::string_view block, Record& record, std::string& error);
    uint16_t u16(std::string_view bytes, std::size_t at) const;
    uint32_t u32(std::string_view bytes, std::size_t at) const;

    std::string buffer_;
    std::size_t at_ = 0;         // the next block's start in buffer_
    uint64_t consumed_ = 0;      // bytes of the capture before buffer_
    uint64_t blocks_ = 0;        // blocks read
    uint64_t packets_ = 0;       // packets met
    bool bigEndian_ = false;     // the current section's byte order
    bool inSection_ = false;
    bool failed_ = false;
    std::vector<Interface> interfaces_;  // of the current section
};

}  // namespace velmar::traffic
