// libFuzzer target for reading traffic records, as a capture file may hold anything: no
// crash, no read out of bounds; a line that is no record says why, and a record that reads
// is written as a line that reads back as the same record and the same line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record_reader.h"
#include "traffic_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto record = velmar::traffic::readRecord(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!record) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const std::string line = velmar::traffic::recordLine(*record);
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) __builtin_trap();
    const auto again = velmar::traffic::readRecord(std::string_view(line).substr(0, line.size() - 1), error);
    if (!again) __builtin_trap();
    if (velmar::traffic::recordLine(*again) != line) __builtin_trap();
    return 0;
}
