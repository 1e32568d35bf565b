// Traffic records as a pcapng capture in the form our dissector reads (docs/wireshark.md):
// a section, one interface per port and device, and a packet per record holding the
// record's header and the frame's bytes. For the dissector's tests, which need captures
// of every kind of record.
#pragma once

#include <string>
#include <vector>

#include "traffic_record.h"

namespace velmar::wireshark::test {

// The capture's bytes.
std::string pcapngCapture(const std::vector<traffic::Record>& records);

// A packet's data for `record`: its header, then the frame's bytes.
std::string recordPacket(const traffic::Record& record);

// A capture of packets given as they are (which need not be records), each received on
// one port.
std::string pcapngCapture(const std::vector<std::string>& packets);

}  // namespace velmar::wireshark::test
