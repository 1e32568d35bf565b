// Traffic records as pcapng blocks (docs/traffic-records.md, "Captures in pcapng"): a section
// header, an interface description for each (port, device) pair in the order of first use,
// and an enhanced packet block for each record, all little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "traffic_record.h"

namespace velmar::traffic {

class PcapngWriter {
public:
    // Appends the section header that a capture begins with.
    void start(std::string& out);
    // Appends the record's packet block, after the interface description it needs when its
    // port and device are new. False, with the reason naming the record (its number in the
    // capture and its time), when pcapng cannot hold it: a time before 1970, names longer
    // than the velmar header holds (65535 bytes with its numbers), more than 34 values;
    // nothing is appended then.
    bool append(std::string& out, const Record& record, std::string& error);

private:
    std::map<std::pair<std::string, std::string>, uint32_t> interfaces_;
    uint64_t records_ = 0;
};

}  // namespace velmar::traffic
