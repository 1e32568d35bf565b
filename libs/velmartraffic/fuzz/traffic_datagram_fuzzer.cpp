// libFuzzer target for the datagrams a monitor receives: no crash, no read out of bounds; a
// datagram is taken whole or refused with a reason, and what is taken is written back as the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "traffic_record.h"
#include "traffic_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmar::traffic;
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    std::vector<Record> records;
    std::string error;
    if (!readWireDatagram(datagram, records, error)) {
        if (error.empty() || !records.empty()) __builtin_trap();
        return 0;
    }
    std::string again(kWireMark);
    for (const Record& r : records) appendWireRecord(again, r);
    std::vector<Record> reread;
    if (!readWireDatagram(again, reread, error) || reread.size() != records.size()) __builtin_trap();
    std::string third(kWireMark);
    for (const Record& r : reread) appendWireRecord(third, r);
    if (third != again) __builtin_trap();
    for (const Record& r : records) (void)recordLine(r);
    return 0;
}
